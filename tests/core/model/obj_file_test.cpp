// OBJ files into meshes and models, and back out; the assimp command, when
// installed, checks that what we write is readable with the same counts.

#include "model_test_utils.hpp"

#include "core/model/ObjFile.hpp"
#include "core/utils/Exception.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

using namespace Lamvex;
using namespace model_test;

namespace {

void write_text(const std::string &path, const std::string &text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

std::string read_all(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A tetrahedron facing outwards; `faces` replaces its face lines.
const char *const k_tetra_vertices = "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\n";
const char *const k_tetra_faces = "f 1 3 2\nf 1 2 4\nf 1 4 3\nf 2 3 4\n";

struct Loaded
{
    TriangleMesh mesh;
    ObjInfo info;
};

Loaded load_text(const TempDir &dir, const std::string &obj, const std::string &mtl = {})
{
    if (!mtl.empty())
        write_text(dir.file("m.mtl"), mtl);
    write_text(dir.file("t.obj"), obj);
    Loaded out;
    load_obj(dir.file("t.obj"), out.mesh, out.info);
    return out;
}

std::string load_error(const std::string &obj)
{
    TempDir dir;
    try {
        load_text(dir, obj);
    } catch (const RuntimeError &e) {
        return e.what();
    }
    return "no error";
}

} // namespace

TEST(ObjFile, QuadsSplitAlongTheirFirstDiagonal)
{
    TempDir dir;
    // A unit cube of six quads.
    const Loaded l = load_text(dir, "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 0 1\nv 1 0 1\nv 1 1 1\nv 0 1 1\n"
                                    "f 1 4 3 2\nf 5 6 7 8\nf 1 2 6 5\nf 2 3 7 6\nf 3 4 8 7\nf 4 1 5 8\n");
    ASSERT_EQ(l.mesh.facets_count(), 12u);
    EXPECT_EQ(l.mesh.its.indices[0], Vector3i(0, 3, 2));
    EXPECT_EQ(l.mesh.its.indices[1], Vector3i(0, 2, 1));
    EXPECT_NEAR(its_volume(l.mesh.its), 1.f, 1e-6f);
    EXPECT_TRUE(l.info.face_colors.empty());
    EXPECT_TRUE(l.info.vertex_colors.empty());
}

TEST(ObjFile, BadFilesGiveClearErrors)
{
    struct Case
    {
        std::string obj;
        const char *message;
    } cases[] = {
        {std::string(k_tetra_vertices) + "f 1 2 3 4 1\n", "polygons with more than 4 vertices"},
        {std::string(k_tetra_vertices) + "f 1 2\n", "polygons with less than 3 vertices"},
        {std::string(k_tetra_vertices) + "f 1 2 5\n", "invalid vertex index"},
        {std::string(k_tetra_vertices) + "f 1 2 -9\n", "invalid vertex index"},
        {std::string(k_tetra_vertices) + "f /1 2 3\n", "invalid vertex index"},
        {std::string(k_tetra_vertices), "empty"},
        {"", "empty"},
        {"v nan 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", "vertex 1 is not a finite point"},
        {"v 0 0 0\nv 1e39 0 0\nv 0 1 0\nf 1 2 3\n", "vertex 2 is not a finite point"},
    };
    for (const Case &c : cases) {
        const std::string message = load_error(c.obj);
        EXPECT_NE(message.find("Loading OBJ file failed: "), std::string::npos) << message;
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
        EXPECT_NE(message.find("t.obj)"), std::string::npos) << message;
    }
}

TEST(ObjFile, FailedLoadLeavesTheMeshAsItWas)
{
    TempDir dir;
    write_text(dir.file("bad.obj"), std::string(k_tetra_vertices) + "f 1 2 7\n");
    TriangleMesh mesh(its_make_cube(1., 1., 1.));
    ObjInfo info;
    EXPECT_THROW(load_obj(dir.file("bad.obj"), mesh, info), RuntimeError);
    EXPECT_EQ(mesh.facets_count(), 12u);
    EXPECT_THROW(load_obj(dir.file("none.obj"), mesh, info), FileIOError);
}

TEST(ObjFile, InwardFacingMeshesAreFlipped)
{
    TempDir dir;
    const Loaded l = load_text(dir, std::string(k_tetra_vertices) + "f 1 2 3\nf 1 4 2\nf 1 3 4\nf 2 4 3\n");
    EXPECT_GT(its_volume(l.mesh.its), 0.f);
}

TEST(ObjFile, VertexColoursAreClamped)
{
    TempDir dir;
    const Loaded l = load_text(dir, "v 0 0 0 1 2 3\nv 1 0 0 0.5 2 -1\nv 0 1 0\nv 0 0 1\n" + std::string(k_tetra_faces));
    ASSERT_EQ(l.info.vertex_colors.size(), 4u);
    EXPECT_EQ(l.info.vertex_colors[1], (RgbaColor{0.5f, 1.f, 0.f, 1.f}));
    EXPECT_EQ(l.info.vertex_colors[2], (RgbaColor{0.f, 0.f, 0.f, 0.f}));
}

TEST(ObjFile, MaterialColoursTexturesAndRanges)
{
    TempDir dir;
    const std::string mtl = "newmtl soft\nKa 0.2 0.2 0.2\nKd 0.5 0.6 0.7\nTr 0.5\n"
                            "newmtl loud\nKa 0.2 0.2 0.2\nKd 0.9 0.5 0.5\nmap_Kd loud.png\n";
    const Loaded l = load_text(dir,
                               "mtllib m.mtl\nmtllib missing.mtl\n" + std::string(k_tetra_vertices) +
                                   "vt 0.25 0.5\nf 1 3 2\nusemtl soft\nf 1/1 2/1 4/1\nusemtl loud\nf 1 4 3\n"
                                   "usemtl nowhere\nf 2 3 4\n",
                               mtl);
    EXPECT_EQ(l.mesh.facets_count(), 4u);
    EXPECT_FALSE(l.info.is_single_material);
    // The first triangle comes before any material, the last names an unknown one.
    ASSERT_EQ(l.info.face_colors.size(), 2u);
    for (int i = 0; i < 3; ++i)
        EXPECT_FLOAT_EQ(l.info.face_colors[0][size_t(i)], 0.7f + 0.1f * float(i));
    EXPECT_FLOAT_EQ(l.info.face_colors[0][3], 0.5f);
    EXPECT_EQ(l.info.face_colors[1], (RgbaColor{0.9f, 0.5f, 0.5f, 1.f}));
    EXPECT_TRUE(l.info.has_texture);
    EXPECT_EQ(l.info.texture_names.count("loud.png"), 1u);
    ASSERT_EQ(l.info.face_textures.count(2), 1u);
    EXPECT_EQ(l.info.face_textures.at(2), "loud.png");
    ASSERT_EQ(l.info.face_uvs.size(), 2u);
    EXPECT_EQ(l.info.face_uvs[0][2], (ObjUv{0.25f, 0.5f}));
    EXPECT_EQ(l.info.face_uvs[1][0], (ObjUv{0.f, 0.f}));
}

TEST(ObjFile, OneMaterialColoursEveryTriangle)
{
    TempDir dir;
    const Loaded l = load_text(dir, "mtllib m.mtl\n" + std::string(k_tetra_vertices) + "usemtl a\n" + k_tetra_faces,
                               "newmtl a\nKd 1 0 0\n");
    EXPECT_TRUE(l.info.is_single_material);
    EXPECT_EQ(l.info.face_colors.size(), 4u);
}

TEST(ObjFile, LoadIntoModelNamesTheObjectAfterTheFile)
{
    TempDir dir;
    write_text(dir.file("tetra.obj"), std::string(k_tetra_vertices) + k_tetra_faces);
    Model model;
    ObjInfo info;
    ModelObject *o = load_obj(dir.file("tetra.obj"), model, info);
    ASSERT_EQ(model.objects.size(), 1u);
    EXPECT_EQ(o->name, "tetra.obj");
    EXPECT_EQ(load_obj(dir.file("tetra.obj"), model, info, "named")->name, "named");

    const Model read = Model::read_from_file(dir.file("tetra.obj"));
    ASSERT_EQ(read.objects.size(), 1u);
    EXPECT_EQ(read.objects[0]->instances.size(), 1u);
    EXPECT_EQ(read.objects[0]->volumes[0]->mesh().facets_count(), 4u);
}

TEST(ObjFile, ReadFromFilePaintsMappedColours)
{
    TempDir dir;
    write_text(dir.file("c.obj"),
               "v 0 0 0 1 0 0\nv 1 0 0 0 1 0\nv 0 1 0 0 1 0\nv 0 0 1 0 1 0\n" + std::string(k_tetra_faces));
    size_t colours = 0;
    const Model model = Model::read_from_file(dir.file("c.obj"), LoadFlags::AddDefaultInstances, {},
                                              [&colours](const std::vector<RgbaColor> &in, bool single,
                                                         std::vector<unsigned char> &filaments, unsigned char &first) {
                                                  EXPECT_FALSE(single);
                                                  colours = in.size();
                                                  for (const RgbaColor &c : in)
                                                      filaments.push_back(c[0] > 0.5f ? 2 : 1);
                                                  first = 1;
                                              });
    EXPECT_EQ(colours, 4u);
    EXPECT_TRUE(model.objects[0]->volumes[0]->paint_color.has_facets(2));
}

TEST(ObjFile, StoreWritesPlainVerticesAndTriangles)
{
    TempDir dir;
    TriangleMesh mesh(std::vector<Vector3f>{{1.f, 2.f, 3.f}, {4.f, 5.f, 6.f}, {7.f, 8.f, 10.f}},
                      std::vector<Vector3i>{{0, 1, 2}});
    ASSERT_TRUE(store_obj(dir.file("m.obj"), mesh));
    EXPECT_EQ(read_all(dir.file("m.obj")), "v 1.000000 2.000000 3.000000\nv 4.000000 5.000000 6.000000\n"
                                           "v 7.000000 8.000000 10.000000\nf 1 2 3\n");
    EXPECT_FALSE(store_obj(dir.file("no/such/folder/m.obj"), mesh));
}

TEST(ObjFile, StoredModelReadsBackWithTheSameMesh)
{
    TempDir dir;
    Model model;
    add_box_object(model, 2., 3., 4.);
    ASSERT_TRUE(store_obj(dir.file("box.obj"), model));
    TriangleMesh back;
    ObjInfo info;
    load_obj(dir.file("box.obj"), back, info);
    EXPECT_EQ(back.facets_count(), 12u);
    EXPECT_NEAR(back.volume(), 24.f, 1e-4f);
    ASSERT_TRUE(store_obj(dir.file("object.obj"), *model.objects[0]));
    load_obj(dir.file("object.obj"), back, info);
    EXPECT_EQ(back.facets_count(), 12u);
}

// The assimp command reads our files independently; its face count and box
// must match what we wrote.
TEST(ObjFile, AssimpReadsWhatWeWrite)
{
    if (std::system("command -v assimp >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "the assimp command is not installed";
    TempDir dir;
    const TriangleMesh sphere(its_make_sphere(5., 0.3));
    ASSERT_TRUE(store_obj(dir.file("s.obj"), sphere));
    const std::string command = "assimp info '" + dir.file("s.obj") + "' > '" + dir.file("info.txt") + "' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::istringstream report(read_all(dir.file("info.txt")));
    std::string line;
    long faces = -1;
    float min_z = 0.f, max_z = 0.f;
    while (std::getline(report, line)) {
        if (line.rfind("Faces:", 0) == 0)
            faces = std::atol(line.c_str() + 6);
        float x = 0.f, y = 0.f, z = 0.f;
        if (std::sscanf(line.c_str(), "Minimum point (%f %f %f)", &x, &y, &z) == 3)
            min_z = z;
        if (std::sscanf(line.c_str(), "Maximum point (%f %f %f)", &x, &y, &z) == 3)
            max_z = z;
    }
    EXPECT_EQ(faces, long(sphere.facets_count()));
    EXPECT_NEAR(min_z, sphere.bounding_box().min.z(), 1e-4);
    EXPECT_NEAR(max_z, sphere.bounding_box().max.z(), 1e-4);
}
