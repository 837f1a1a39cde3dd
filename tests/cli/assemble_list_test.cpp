// Assemble lists read and turned into a model, without running the program.
#include "cli/AssembleList.hpp"
#include "core/mesh/TriangleMesh.hpp"
#include "core/model/ObjFile.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

using namespace Lamvex;

namespace {

int build(const std::string &list, Model &model, std::vector<AssemblePlate> &plates)
{
    if (int code = load_assemble_plate_list(list, plates); code != 0)
        return code;
    return construct_assemble_list(plates, model);
}

} // namespace

// Clones move on from their first copy; one-entry lists serve every copy;
// names keep the suffix's dot; filaments are counted per plate; assemble
// indices fuse copies within one plate only.
TEST(AssembleList, CopiesArePlacedNamedAndFusedPerPlate)
{
    TempDir dir;
    ASSERT_TRUE(store_obj(dir.file("bracket.obj"), TriangleMesh(its_make_cube(10., 10., 10.))));
    const std::string path = dir.file("bracket.obj");
    const std::string list = dir.file("list.json");
    std::ofstream(list) << R"({"plates":[
        {"plate_name":"one","need_arrange":false,"objects":[
            {"path":")" << path
                        << R"(","count":2,"filaments":[1,3],"pos_x":[0,50],"pos_y":[5]},
            {"path":")" << path
                        << R"(","count":2,"filaments":[1],"assemble_index":[1]}],
         "assembled_params":[{"assemble_index":1,"print_params":{"wall_loops":"5"}},
                             {"assemble_index":1,"print_params":{"wall_loops":"7"}},
                             {"assemble_index":4,"print_params":{"wall_loops":"9"}}]},
        {"plate_name":"two","need_arrange":true,"objects":[
            {"path":")" << path
                        << R"(","count":1,"filaments":[2],"assemble_index":[1],"unknown":1}]}]})";
    Model model;
    std::vector<AssemblePlate> plates;
    ASSERT_EQ(build(list, model, plates), 0);
    ASSERT_EQ(plates.size(), 2u);
    EXPECT_FALSE(plates[0].need_arrange);
    EXPECT_TRUE(plates[1].need_arrange);
    EXPECT_EQ(plates[0].filaments_count, 2);
    EXPECT_EQ(plates[1].filaments_count, 1);

    std::vector<std::string> names;
    for (const ModelObject *object : model.objects)
        names.push_back(object->name);
    EXPECT_EQ(names, (std::vector<std::string>{"bracket._1", "bracket._2", "assemble_1", "assemble_1"}));
    ASSERT_EQ(plates[0].loaded_objects.size(), 3u);
    ASSERT_EQ(plates[1].loaded_objects.size(), 1u);

    // The clone: its own x (50) and the shared y (5) on top of the first copy's.
    const BoundingBox3d first = model.objects[0]->full_raw_mesh_bounding_box();
    const BoundingBox3d clone = model.objects[1]->full_raw_mesh_bounding_box();
    EXPECT_NEAR(clone.min.x() - first.min.x(), 50., 1e-6);
    EXPECT_NEAR(clone.min.y() - first.min.y(), 5., 1e-6);
    EXPECT_EQ(model.objects[0]->config.int_value("extruder"), 1);
    EXPECT_EQ(model.objects[1]->config.int_value("extruder"), 3);

    // Two copies fused, each volume with its own filament; the first entry
    // of a repeated assembled index wins, an unused index changes nothing.
    const ModelObject &fused = *model.objects[2];
    EXPECT_EQ(fused.volumes.size(), 2u);
    for (const ModelVolume *volume : fused.volumes)
        EXPECT_EQ(volume->config.int_value("extruder"), 1);
    EXPECT_EQ(fused.config.int_value("wall_loops"), 5);
    EXPECT_EQ(model.objects[3]->volumes.front()->config.int_value("extruder"), 2);
    EXPECT_FALSE(model.objects[3]->config.has("wall_loops"));
    EXPECT_TRUE(plates[0].objects.empty()); // released once built
}

TEST(AssembleList, ThirtySixPlatesAreReadAndHeightRangesKeptAsGiven)
{
    TempDir dir;
    std::string plates_json;
    for (int i = 0; i < 36; ++i)
        plates_json += std::string(i == 0 ? "" : ",") +
                       R"({"plate_name":"p","need_arrange":true,"objects":[{"path":"a.stl","count":1,"filaments":[1],
                           "height_ranges":[{"min_z":5,"max_z":2,"range_params":{"wall_loops":"4"}}]}]})";
    const std::string list = dir.file("list.json");
    std::ofstream(list) << R"({"plates":[)" << plates_json << "]}";
    std::vector<AssemblePlate> plates;
    ASSERT_EQ(load_assemble_plate_list(list, plates), 0);
    ASSERT_EQ(plates.size(), 36u);
    ASSERT_EQ(plates[35].objects.front().height_ranges.size(), 1u);
    EXPECT_FLOAT_EQ(plates[35].objects.front().height_ranges.front().min_z, 5.f); // bounds not compared
    EXPECT_EQ(load_assemble_plate_list(dir.file("missing.json"), plates), -3);
}
