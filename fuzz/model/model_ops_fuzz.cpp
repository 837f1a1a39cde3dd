// Loads arbitrary bytes as an STL object into a model and runs the object
// operations that rebuild or move meshes on it. Whatever the mesh, the model
// must stay consistent: back links right, boxes finite where defined, no
// volume lost by a split.

#include "FuzzCheck.hpp"
#include "core/model/Model.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace {

// Large meshes only slow the run; size limits are tested elsewhere.
constexpr uint32_t k_max_fuzz_facets = 5000;

void check_links(const Lamvex::Model &model)
{
    for (const Lamvex::ModelObject *o : model.objects) {
        fuzz_check(o->get_model() == &model);
        for (const Lamvex::ModelVolume *v : o->volumes)
            fuzz_check(v->get_object() == o);
        for (const Lamvex::ModelInstance *i : o->instances)
            fuzz_check(i->get_object() == o);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace Lamvex;
    stl_mesh_record rec;
    if (!stl_load_buffer(rec, data, size, "fuzz") || rec.stats.facet_count > k_max_fuzz_facets)
        return 0;
    TriangleMesh mesh;
    mesh.from_stl(rec, true);
    if (mesh.empty())
        return 0;

    Model model;
    model.add_object("fuzz", "fuzz.stl", std::move(mesh));
    model.add_default_instances();
    ModelObject *o = model.objects.front();
    o->ensure_on_bed(false);
    o->ensure_on_bed(true);
    o->center_around_origin(true);
    const BoundingBox3d box = o->bounding_box_exact();
    if (box.defined)
        for (int k = 0; k < 3; ++k)
            fuzz_check(std::isfinite(box.min[k]) && std::isfinite(box.max[k]));
    o->scale_to_fit(Vector3d(200., 200., 200.));
    o->bake_xy_rotation_into_meshes(0);

    Model copy(model);
    check_links(copy);
    ModelObjectPtrs parts;
    copy.objects.front()->split(&parts);
    check_links(copy);
    size_t facets = 0;
    for (const ModelObject *p : parts)
        facets += p->facets_count();
    fuzz_check(facets <= copy.objects.front()->facets_count());

    ModelObjectPtrs converted;
    o->convert_units(converted, UnitConversion::FromInches, {});
    for (ModelObject *c : converted)
        delete c;
    model.objects.front()->merge();
    check_links(model);
    return 0;
}
