// Feeds text to the slicing-cache loader as the cache file of a one-object
// print: it must either load the layers or refuse the document with a
// SlicingCacheError, never crash. A loaded object must write a document that
// loads again to the same document.

#include "FuzzCheck.hpp"
#include "core/geometry/Point.hpp"
#include "core/mesh/TriangleMesh.hpp"
#include "core/model/Model.hpp"
#include "core/print/Print.hpp"
#include "core/print/PrintApply.hpp"
#include "core/print/SlicingCache.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace {

using json = nlohmann::json;

// Edge of the test cube (mm) and where it stands on the bed.
constexpr double k_cube_mm = 10.;
constexpr double k_cube_position_mm = 100.;

struct Fixture
{
    Lamvex::Model model;
    Lamvex::Print print;
    Fixture()
    {
        using namespace Lamvex;
        ModelObject *o =
            model.add_object("cube", "cube.stl", TriangleMesh(its_make_cube(k_cube_mm, k_cube_mm, k_cube_mm)));
        o->add_instance()->set_offset(Vector3d(k_cube_position_mm, k_cube_position_mm, 0.));
        apply_model_to_print(print, model, DynamicPrintConfig::from_full_defaults());
    }
};

Fixture &fixture()
{
    static Fixture f;
    return f;
}

// The fuzzer cannot guess the object's id or its region hash; fill them in
// so that its inputs reach the layers.
void patch_identities(json &doc, const Lamvex::PrintObject &object)
{
    if (!doc.is_object())
        return;
    doc["identify_id"] = Lamvex::cache_identify_id(object);
    const auto layers = doc.find("layers");
    if (layers == doc.end() || !layers->is_array())
        return;
    for (json &layer : *layers) {
        if (!layer.is_object() || !layer.contains("layer_regions") || !layer["layer_regions"].is_array())
            continue;
        json &regions = layer["layer_regions"];
        for (size_t k = 0; k < regions.size() && k < object.num_regions(); ++k)
            if (regions[k].is_object())
                regions[k]["config_hash"] = Lamvex::region_config_hash(object.region(k).config());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace Lamvex;
    json doc;
    try {
        doc = json::parse(reinterpret_cast<const char *>(data), reinterpret_cast<const char *>(data) + size);
    } catch (const json::exception &) {
        return 0;
    }
    PrintObject &object = *fixture().print.get_object(0);
    patch_identities(doc, object);
    try {
        load_object_from_cache_json(object, doc, "fuzz.json");
    } catch (const SlicingCacheError &) {
        return 0;
    }
    const json written = object_to_cache_json(object);
    load_object_from_cache_json(object, written, "written.json");
    fuzz_check(object_to_cache_json(object) == written);
    return 0;
}
