#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <tbb/global_control.h>
#include <tbb/info.h>
#include <nlohmann/json.hpp>

#include "core/config/CliResultCodes.hpp"
#include "core/model/Model.hpp"
#include "core/print/Print.hpp"
#include "core/print/PrintApply.hpp"
#include "core/print/SlicingCache.hpp"
#include "core/slicing/ExtrusionEntity.hpp"
#include "core/utils/AtomicFile.hpp"
#include "support/Files.hpp"
#include "support/TempDir.hpp"

using namespace Lamvex;
using json = nlohmann::json;

namespace {

// One sliced sample object and its exported cache, shared by the tests.
class SlicingCacheTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_model = new Model();
        const std::string stl = std::string(std::getenv("LAMVEX_SOURCE_DIR")) + "/samples/block_with_hole.stl";
        ASSERT_TRUE(load_stl(stl, *s_model));
        s_model->objects.front()->add_instance()->set_offset(Vector3d(90., 90., 0.));
        s_sliced = new Print();
        apply_model_to_print(*s_sliced, *s_model, DynamicPrintConfig::from_full_defaults());
        s_sliced->process();
    }
    static void TearDownTestSuite()
    {
        delete s_sliced;
        delete s_model;
    }

    // A print applied from the same model and settings, not processed.
    std::unique_ptr<Print> fresh_print() const
    {
        auto print = std::make_unique<Print>();
        apply_model_to_print(*print, *s_model, DynamicPrintConfig::from_full_defaults());
        return print;
    }

    static Model *s_model;
    static Print *s_sliced;
    TempDir m_dir;
};

Model *SlicingCacheTest::s_model = nullptr;
Print *SlicingCacheTest::s_sliced = nullptr;

// Everything of an extrusion tree that reaches the G-code, as text.
void describe(const ExtrusionEntity &e, std::string &out)
{
    if (const auto *c = dynamic_cast<const ExtrusionEntityCollection *>(&e)) {
        out += "c" + std::to_string(c->no_sort) + "[";
        for (const ExtrusionEntity *m : c->entities)
            describe(*m, out);
        out += "]";
        return;
    }
    out += (e.is_loop() ? "loop" : "entity") + std::to_string(int(e.role())) + ":" + std::to_string(e.can_reverse()) +
           ":" + std::to_string(e.min_mm3_per_mm()) + "(";
    for (const Polyline &p : e.to_polylines())
        for (const Point &pt : p.points)
            out += std::to_string(pt.x) + "," + std::to_string(pt.y) + " ";
    out += ")";
}

std::string describe(const ExtrusionEntityCollection &c)
{
    std::string out;
    describe(c, out);
    return out;
}

bool same_surfaces(const Surfaces &a, const Surfaces &b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!(a[i].expolygon == b[i].expolygon) || a[i].surface_type != b[i].surface_type ||
            a[i].thickness != b[i].thickness || a[i].bridge_angle != b[i].bridge_angle ||
            a[i].thickness_layers != b[i].thickness_layers || a[i].extra_perimeters != b[i].extra_perimeters)
            return false;
    return true;
}

} // namespace

TEST_F(SlicingCacheTest, LoadedLayersEqualTheSlicedOnes)
{
    const std::string dir = m_dir.file("cache");
    export_slicing_cache(*s_sliced, dir, true);
    auto loaded = fresh_print();
    load_slicing_cache(*loaded, dir);
    const PrintObject &a = *s_sliced->get_object(0);
    const PrintObject &b = *loaded->get_object(0);
    ASSERT_GT(a.layer_count(), 0u);
    ASSERT_EQ(a.layer_count(), b.layer_count());
    EXPECT_TRUE(b.is_step_done(posSlice) && b.is_step_done(posInfill) && b.is_step_done(posSimplifyInfillPaths));
    for (size_t i = 0; i < a.layer_count(); ++i) {
        const Layer &la = *a.get_layer(i);
        const Layer &lb = *b.get_layer(i);
        SCOPED_TRACE("layer " + std::to_string(i));
        EXPECT_EQ(la.print_z, lb.print_z);
        EXPECT_EQ(la.height, lb.height);
        EXPECT_EQ(la.id(), lb.id());
        EXPECT_EQ(lb.lower_layer, i > 0 ? b.get_layer(i - 1) : nullptr);
        EXPECT_TRUE(la.sliced_polygons == lb.sliced_polygons);
        ASSERT_EQ(la.region_count(), lb.region_count());
        for (size_t k = 0; k < la.region_count(); ++k) {
            const LayerRegion &ra = *la.get_region(k);
            const LayerRegion &rb = *lb.get_region(k);
            EXPECT_EQ(&rb.region(), &b.region(k));
            EXPECT_TRUE(same_surfaces(ra.slices, rb.slices));
            EXPECT_TRUE(same_surfaces(ra.fill_surfaces, rb.fill_surfaces));
            EXPECT_TRUE(ra.raw_slices == rb.raw_slices);
            EXPECT_TRUE(ra.fill_expolygons == rb.fill_expolygons);
            EXPECT_EQ(describe(ra.perimeters), describe(rb.perimeters));
            EXPECT_EQ(describe(ra.fills), describe(rb.fills));
            EXPECT_EQ(describe(ra.thin_fills), describe(rb.thin_fills));
        }
    }
}

TEST_F(SlicingCacheTest, IndentedAndPlainFilesHoldTheSameDocument)
{
    export_slicing_cache(*s_sliced, m_dir.file("indented"), true);
    export_slicing_cache(*s_sliced, m_dir.file("plain"), false);
    const std::string name = boost::filesystem::path(cache_file_path("", *s_sliced->get_object(0))).filename().string();
    const std::string indented = read_file(m_dir.file("indented") + "/" + name);
    const std::string plain = read_file(m_dir.file("plain") + "/" + name);
    EXPECT_EQ(indented.rfind("{\n    \"", 0), 0u);
    EXPECT_EQ(plain.rfind("{\n\"", 0), 0u);
    EXPECT_EQ(json::parse(indented), json::parse(plain));
}

// Broken, truncated, hostile or stale files: a clear error with its result
// code, and the print keeps no layer of any object.
TEST_F(SlicingCacheTest, BrokenDocumentsAreRefused)
{
    const std::string source = m_dir.file("source");
    export_slicing_cache(*s_sliced, source, false);
    const std::string name = boost::filesystem::path(cache_file_path("", *s_sliced->get_object(0))).filename().string();
    const std::string text = read_file(source + "/" + name);
    const json doc = json::parse(text);
    ASSERT_FALSE(doc["layers"].empty());

    // A path of the first layer's walls, wherever it sits in the tree.
    const auto first_path = [](json &d) -> json & {
        json *e = &d["layers"][0]["layer_regions"][0]["perimeters"];
        while ((*e)["entity_type"] == "collection")
            e = &(*e)["entities"][0];
        return (*e)["paths"][0];
    };
    struct Case
    {
        const char *name;
        std::function<void(json &)> edit; // on the document
        std::string raw;                  // or the whole file
        int code;
        const char *message; // part of the error text
    };
    json deep = json{{"entity_type", "collection"}, {"no_sort", false}, {"entities", json::array()}};
    for (int i = 0; i < slicing_cache_max_nesting + 5; ++i)
        deep = json{{"entity_type", "collection"}, {"no_sort", false}, {"entities", json::array({deep})}};
    // clang-format off
    const std::vector<Case> cases = {
        {"truncated", nullptr, text.substr(0, text.size() / 2), CLI_IMPORT_CACHE_LOAD_FAILED, "parse error"},
        {"empty file", nullptr, " ", CLI_IMPORT_CACHE_LOAD_FAILED, "parse error"},
        {"not an object", nullptr, "[1, 2]", CLI_IMPORT_CACHE_LOAD_FAILED, "not a JSON object"},
        {"wrong version", [](json &d) { d["version"] = slicing_cache_version + 1; }, "", CLI_IMPORT_CACHE_LOAD_FAILED, "version"},
        {"no version", [](json &d) { d.erase("version"); }, "", CLI_IMPORT_CACHE_LOAD_FAILED, "\"version\" is missing"},
        {"other unit", [](json &d) { d["scale_unit_mm"] = 1e-4; }, "", CLI_IMPORT_CACHE_LOAD_FAILED, "coordinate unit"},
        {"other object", [](json &d) { d["identify_id"] = d["identify_id"].get<uint64_t>() + 1; }, "", CLI_IMPORT_CACHE_LOAD_FAILED, "belongs to object"},
        {"region count", [](json &d) { d["layers"][0]["layer_regions"].push_back(d["layers"][0]["layer_regions"][0]); }, "", CLI_IMPORT_CACHE_DATA_CAN_NOT_USE, "regions"},
        {"other settings", [](json &d) { d["layers"][0]["layer_regions"][0]["config_hash"] = 12345; }, "", CLI_IMPORT_CACHE_DATA_CAN_NOT_USE, "other settings"},
        {"negative count", [](json &d) { d["layers"][0]["layer_regions"][0]["slices"][0]["thickness_layers"] = -1; }, "", CLI_IMPORT_CACHE_LOAD_FAILED, "thickness_layers"},
        {"huge count", [](json &d) { d["layers"][0]["layer_regions"][0]["slices"][0]["thickness_layers"] = 1u << 20; }, "", CLI_IMPORT_CACHE_LOAD_FAILED, "thickness_layers"},
        {"negative layer id", [](json &d) { d["layers"][0]["layer_id"] = -3; }, "", CLI_IMPORT_CACHE_LOAD_FAILED, "layer_id"},
        {"huge fitting index", [&](json &d) { first_path(d)["polyline"]["arc_fitting"] = json::array({json{{"start_index", 0}, {"end_index", uint64_t(1) << 63}, {"path_type", 1}}}); }, "", CLI_IMPORT_CACHE_LOAD_FAILED, "end_index"},
        {"gapped fitting", [&](json &d) { first_path(d)["polyline"]["arc_fitting"] = json::array({json{{"start_index", 1}, {"end_index", 1}, {"path_type", 1}}}); }, "", CLI_IMPORT_CACHE_LOAD_FAILED, "arc-fitting"},
        {"huge coordinate", [&](json &d) { first_path(d)["polyline"]["points"][0] = int64_t(1) << 62; }, "", CLI_IMPORT_CACHE_LOAD_FAILED, "coordinate"},
        {"one-point path", [&](json &d) { first_path(d)["polyline"]["points"] = json::array({1, 2}); }, "", CLI_IMPORT_CACHE_LOAD_FAILED, "fewer than two points"},
        {"unknown role", [&](json &d) { first_path(d)["role"] = 200; }, "", CLI_IMPORT_CACHE_LOAD_FAILED, "role"},
        {"text for a number", [&](json &d) { first_path(d)["width"] = "wide"; }, "", CLI_IMPORT_CACHE_LOAD_FAILED, "\"width\" is not a number"},
        {"unknown entity", [&](json &d) { d["layers"][0]["layer_regions"][0]["fills"]["entities"] = json::array({json{{"entity_type", "spiral"}}}); }, "", CLI_IMPORT_CACHE_LOAD_FAILED, "unknown extrusion entity type \"spiral\""},
        {"deep nesting", [&](json &d) { d["layers"][0]["layer_regions"][0]["fills"]["entities"] = json::array({deep}); }, "", CLI_IMPORT_CACHE_LOAD_FAILED, "nested"},
        {"degenerate hole", [](json &d) { d["layers"][0]["sliced_polygons"][0]["holes"].push_back(nullptr); }, "", CLI_IMPORT_CACHE_LOAD_FAILED, "fewer than three points"},
        {"box count", [](json &d) { d["layers"][0]["sliced_bboxes"].push_back(json::array({0, 0, 1, 1})); }, "", CLI_IMPORT_CACHE_LOAD_FAILED, "slice boxes"},
        {"falling layers", [](json &d) { d["layers"][1]["print_z"] = 0.; }, "", CLI_IMPORT_CACHE_LOAD_FAILED, "not increasing"},
        {"bad volume index", [](json &d) { d["first_layer_groups"] = json::array({json{{"group_id", 0}, {"volume_ids", json::array({1})}, {"slices", json::array()}}}); }, "", CLI_IMPORT_CACHE_LOAD_FAILED, "volume"},
    };
    // clang-format on
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = m_dir.file(std::string("case_") + std::to_string(&c - cases.data()));
        boost::filesystem::create_directory(dir);
        std::string content = c.raw;
        if (c.edit) {
            json edited = doc;
            c.edit(edited);
            content = edited.dump();
        }
        write_file_atomically(dir + "/" + name, content);
        auto print = fresh_print();
        try {
            load_slicing_cache(*print, dir);
            ADD_FAILURE() << "loaded";
        } catch (const SlicingCacheError &e) {
            EXPECT_EQ(e.result_code(), c.code);
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
        }
        EXPECT_EQ(print->get_object(0)->layer_count(), 0u);
        EXPECT_FALSE(print->get_object(0)->is_step_done(posSlice));
        EXPECT_EQ(load_cached_data(*print, dir), c.code);
    }
}

TEST_F(SlicingCacheTest, MissingFolderIsNotFound)
{
    auto print = fresh_print();
    EXPECT_EQ(load_cached_data(*print, m_dir.file("nowhere")), CLI_IMPORT_CACHE_NOT_FOUND);
}

TEST_F(SlicingCacheTest, FolderWithoutTheObjectsFileLeavesItToSlicing)
{
    boost::filesystem::create_directory(m_dir.file("empty"));
    auto print = fresh_print();
    EXPECT_EQ(load_cached_data(*print, m_dir.file("empty")), 0);
    EXPECT_EQ(print->get_object(0)->layer_count(), 0u);
    EXPECT_FALSE(print->get_object(0)->is_step_done(posSlice));
}

TEST_F(SlicingCacheTest, ExportIntoMissingParentCreatesNothing)
{
    const std::string dir = m_dir.file("no/such/parent");
    EXPECT_EQ(export_cached_data(*s_sliced, dir, false), CLI_EXPORT_CACHE_DIRECTORY_CREATE_FAILED);
    EXPECT_FALSE(boost::filesystem::exists(m_dir.file("no")));
}

// Regression: a failed export must not delete a folder or files that were
// there before it; it takes back only what it made.
TEST_F(SlicingCacheTest, FailedExportKeepsWhatWasThereBefore)
{
    const std::string dir = m_dir.file("kept");
    boost::filesystem::create_directory(dir);
    write_file_atomically(dir + "/notes.txt", "mine");
    // A folder where the object's file should go makes the write fail.
    boost::filesystem::create_directory(cache_file_path(dir, *s_sliced->get_object(0)));
    EXPECT_EQ(export_cached_data(*s_sliced, dir, false), CLI_EXPORT_CACHE_WRITE_FAILED);
    EXPECT_EQ(read_file(dir + "/notes.txt"), "mine");
    EXPECT_TRUE(boost::filesystem::is_directory(cache_file_path(dir, *s_sliced->get_object(0))));
}

TEST_F(SlicingCacheTest, ExportKeepsForeignFilesAndReplacesItsOwn)
{
    const std::string dir = m_dir.file("reused");
    boost::filesystem::create_directory(dir);
    write_file_atomically(dir + "/notes.txt", "mine");
    write_file_atomically(cache_file_path(dir, *s_sliced->get_object(0)), "stale");
    EXPECT_EQ(export_cached_data(*s_sliced, dir, false), 0);
    EXPECT_EQ(read_file(dir + "/notes.txt"), "mine");
    auto print = fresh_print();
    EXPECT_EQ(load_cached_data(*print, dir), 0);
    EXPECT_EQ(print->get_object(0)->layer_count(), s_sliced->get_object(0)->layer_count());
}

// Support layers come back with their heights, ids and support extrusions.
TEST_F(SlicingCacheTest, SupportLayersComeBack)
{
    const std::string source = m_dir.file("source");
    export_slicing_cache(*s_sliced, source, false);
    const std::string path = cache_file_path(source, *s_sliced->get_object(0));
    json doc = json::parse(read_file(path));
    json support = doc["layers"][0];
    support["layer_regions"] = json::array();
    support["interface_id"] = 0;
    support["support_type"] = 0;
    support["support_islands"] = json::array();
    support["support_fills"] = doc["layers"][0]["layer_regions"][0]["perimeters"];
    doc["support_layers"] = json::array({support});
    write_file_atomically(path, doc.dump());

    auto print = fresh_print();
    load_slicing_cache(*print, source);
    const PrintObject &object = *print->get_object(0);
    ASSERT_EQ(object.support_layer_count(), 1u);
    const SupportLayer &layer = *object.get_support_layer(0);
    EXPECT_EQ(layer.print_z, s_sliced->get_object(0)->get_layer(0)->print_z);
    EXPECT_EQ(describe(layer.support_fills),
              describe(s_sliced->get_object(0)->get_layer(0)->get_region(0)->perimeters));
    EXPECT_TRUE(layer.sliced_polygons == s_sliced->get_object(0)->get_layer(0)->sliced_polygons);
}

// The file is the same whatever the number of worker threads that built it.
TEST_F(SlicingCacheTest, SameFileOnOneAndAllThreads)
{
    std::string texts[2];
    for (int k = 0; k < 2; ++k) {
        const size_t threads = k == 0 ? 1 : tbb::info::default_concurrency();
        tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
        const std::string dir = m_dir.file("threads" + std::to_string(k));
        export_slicing_cache(*s_sliced, dir, false);
        texts[k] = read_file(cache_file_path(dir, *s_sliced->get_object(0)));
    }
    EXPECT_FALSE(texts[0].empty());
    EXPECT_TRUE(texts[0] == texts[1]);
}
