#include <gtest/gtest.h>
#include <array>
#include <limits>
#include <map>

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Polygon_mesh_processing/corefinement.h>
#include <CGAL/Polygon_mesh_processing/measure.h>
#include <CGAL/Polygon_mesh_processing/self_intersections.h>
#include <CGAL/Surface_mesh.h>

#include <tbb/task_arena.h>
#include <unistd.h>

#include "core/clipping/ClipperUtils.hpp"
#include "core/model/Model.hpp"
#include "core/slicing/ObjectSlicing.hpp"
#include "core/utils/Exception.hpp"

using namespace Lamvex;

namespace {

using K = CGAL::Exact_predicates_inexact_constructions_kernel;
using SM = CGAL::Surface_mesh<K::Point_3>;
namespace PMP = CGAL::Polygon_mesh_processing;

SM to_cgal(const indexed_triangle_set &its, const Affine3d &t)
{
    SM sm;
    std::vector<SM::Vertex_index> vs;
    for (const Vector3f &v : its.vertices) {
        const Vector3d p = t * v.cast<double>();
        vs.push_back(sm.add_vertex(K::Point_3(p.x(), p.y(), p.z())));
    }
    for (const Vector3i &f : its.indices)
        sm.add_face(vs[size_t(f[0])], vs[size_t(f[1])], vs[size_t(f[2])]);
    return sm;
}

std::string openscad_file(const char *name)
{
    for (const char *d : {"/usr/share/openscad/testdata", "/usr/share/openscad-testing-data/testdata"}) {
        const std::string path = std::string(d) + "/" + name;
        if (::access(path.c_str(), R_OK) == 0)
            return path;
    }
    return {};
}

indexed_triangle_set cube_at(double x, double y, double z, double sx, double sy, double sz)
{
    indexed_triangle_set c = its_make_cube(sx, sy, sz);
    for (Vector3f &v : c.vertices)
        v += Vector3f(float(x), float(y), float(z));
    return c;
}

// An object of volumes in the slicing frame (bottom at z = 0) and its slicing set-up.
struct Slicer
{
    PrintConfig print;
    PrintObjectConfig object;
    PrintRegionConfig region;
    Model model;
    ModelObject *obj = nullptr;
    ObjectSlicingParams params;
    PrintObjectRegions plan;
    std::vector<const PrintRegion *> region_ptrs;

    Slicer()
    {
        print.nozzle_diameter.values = {0.4};
        print.filament_diameter.values = {1.75};
        print.initial_layer_print_height.value = 0.2;
        object.layer_height.value = 0.1;
        object.elefant_foot_compensation.value = 0;
        object.xy_contour_compensation.value = 0;
        object.xy_hole_compensation.value = 0;
        object.precise_z_height.value = false;
        obj = model.add_object();
        obj->add_instance();
    }
    ModelVolume *add(const indexed_triangle_set &its, VolumeKind kind = VolumeKind::NormalPart)
    {
        return obj->add_volume(TriangleMesh(its), kind, false);
    }
    double height() const
    {
        double top = 0;
        for (const ModelVolume *v : obj->volumes)
            if (v->is_model_part())
                top = std::max(top, v->mesh().transformed_bounding_box(v->get_transformation()).max.z());
        return top;
    }
    ObjectSlicingResult run(int threads = 0)
    {
        params = make_object_slicing_params(print, object, height(), {1});
        plan = build_object_regions(*obj, region);
        region_ptrs = plan.region_pointers();
        ObjectSlicingInput in;
        in.model_object = obj;
        in.regions = &plan;
        in.slicing_params = &params;
        in.context.object_config = &object;
        in.context.print_config = &print;
        in.context.regions = &region_ptrs;
        if (threads <= 0)
            return slice_object(in);
        tbb::task_arena arena(threads);
        return arena.execute([&] { return slice_object(in); });
    }
};

// Σ area × height of one region (-1: all), mm³.
double sliced_volume(const ObjectSlicingResult &r, int region = -1)
{
    double v = 0;
    for (const auto &layer : r.layers)
        for (size_t k = 0; k < layer->region_count(); ++k)
            if (region < 0 || size_t(region) == k)
                for (const Surface &s : layer->get_region(k)->slices)
                    v += s.expolygon.area() * SCALE_UNIT_MM() * SCALE_UNIT_MM() * layer->height;
    return v;
}

double volume_of(SM sm) { return PMP::volume(sm); }
double intersection_volume(SM a, SM b)
{
    SM out;
    EXPECT_TRUE(PMP::corefine_and_compute_intersection(a, b, out));
    return PMP::volume(out);
}
double union_volume(SM a, SM b)
{
    SM out;
    EXPECT_TRUE(PMP::corefine_and_compute_union(a, b, out));
    return PMP::volume(out);
}

// The slicing's midpoint rule and first-layer repair stay within this share of the volume.
constexpr double volume_rel_tolerance = 0.015;

void expect_volume(double sliced, double exact)
{
    EXPECT_NEAR(sliced, exact, volume_rel_tolerance * std::abs(exact) + 1e-3)
        << "sliced " << sliced << " exact " << exact;
}

void expect_layers_well_formed(const ObjectSlicingResult &r, const ObjectSlicingParams &p)
{
    ASSERT_FALSE(r.layers.empty());
    for (size_t i = 0; i < r.layers.size(); ++i) {
        const Layer &l = *r.layers[i];
        EXPECT_EQ(l.lower_layer, i > 0 ? r.layers[i - 1].get() : nullptr);
        EXPECT_EQ(l.upper_layer, i + 1 < r.layers.size() ? r.layers[i + 1].get() : nullptr);
        EXPECT_EQ(l.id(), i);
        EXPECT_GT(l.height, 0);
        const double below = i > 0 ? r.layers[i - 1]->print_z : p.z_object_bottom;
        EXPECT_NEAR(l.print_z - l.height, below, 1e-9);
        EXPECT_EQ(l.sliced_bboxes.size(), l.sliced_polygons.size());
        for (size_t k = 0; k < l.region_count(); ++k)
            EXPECT_EQ(l.get_region(k)->raw_slices.size(), l.get_region(k)->slices.size());
    }
    EXPECT_LE(std::abs(r.layers.back()->print_z - p.z_object_top), 0.5 * p.max_layer_height + 1e-9);
}

} // namespace

TEST(RegionPlan, OneRegionPerConfigurationModifiersUnderTheirParents)
{
    Slicer s;
    ModelVolume *a = s.add(cube_at(0, 0, 0, 10, 10, 10));
    ModelVolume *b = s.add(cube_at(20, 0, 0, 10, 10, 10));
    s.add(cube_at(2, 2, 2, 4, 4, 4), VolumeKind::NegativePart);
    ModelVolume *m = s.add(cube_at(5, 2, 2, 20, 4, 4), VolumeKind::ModifierPart);
    s.add(cube_at(50, 50, 0, 1, 1, 1), VolumeKind::SupportBlocker);
    m->config.set_key_value("sparse_infill_density", new ConfigOptionPercent(50));
    b->config.set("wall_loops", 5);
    const PrintObjectRegions plan = build_object_regions(*s.obj, s.region);
    ASSERT_EQ(plan.layer_ranges.size(), 1u);
    const ObjectRegionRange &r = plan.layer_ranges.front();
    // a, b, the negative volume, the modifier under a and under b; no blocker.
    ASSERT_EQ(r.volume_regions.size(), 5u);
    EXPECT_EQ(r.volume_ids.size(), 4u);
    EXPECT_EQ(r.volume_regions[0].model_volume, a);
    EXPECT_EQ(r.volume_regions[2].region, nullptr);
    EXPECT_EQ(r.volume_regions[3].parent, 0);
    EXPECT_EQ(r.volume_regions[4].parent, 1);
    // a, b (5 walls), modifier over a, modifier over b.
    ASSERT_EQ(plan.all_regions.size(), 4u);
    for (size_t k = 0; k < plan.all_regions.size(); ++k)
        EXPECT_EQ(plan.all_regions[k]->print_region_id(), int(k));
    EXPECT_EQ(plan.all_regions[3]->config().wall_loops.value, 5);
    EXPECT_DOUBLE_EQ(plan.all_regions[3]->config().sparse_infill_density.value, 50);
    // Equal configurations share a region.
    b->config.erase("wall_loops");
    EXPECT_EQ(build_object_regions(*s.obj, s.region).all_regions.size(), 2u);
}

// Layer ranges become spans from 0 upward without gaps or overlaps.
TEST(RegionPlan, LayerRangesBecomeGaplessSpans)
{
    const double top = std::numeric_limits<double>::max();
    struct Row
    {
        const char *name;
        std::vector<std::pair<double, double>> ranges;
        std::vector<std::array<double, 3>> spans; // low, high, index of the range or -1 for none
    };
    // clang-format off
    const std::vector<Row> rows = {
        {"no ranges", {}, {{0., top, -1}}},
        {"overlap starts where the earlier ends", {{2., 5.}, {4., 8.}},
         {{0., 2., -1}, {2., 5., 0}, {5., 8., 1}, {8., top, -1}}},
        {"from the bottom", {{-1., 3.}}, {{0., 3., 0}, {3., top, -1}}},
        {"thinner than the tolerance", {{1., 1.00005}}, {{0., top, -1}}},
    };
    // clang-format on
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        std::map<std::pair<double, double>, ModelConfig> ranges;
        for (const auto &r : row.ranges)
            ranges.emplace(r, ModelConfig());
        std::vector<const ModelConfig *> configs;
        for (const auto &r : ranges)
            configs.push_back(&r.second);
        const std::vector<LayerRangeSpan> spans = layer_range_list(ranges);
        ASSERT_EQ(spans.size(), row.spans.size());
        for (size_t i = 0; i < spans.size(); ++i) {
            EXPECT_EQ(spans[i].low, row.spans[i][0]) << i;
            EXPECT_EQ(spans[i].high, row.spans[i][1]) << i;
            const int index = int(row.spans[i][2]);
            EXPECT_EQ(spans[i].options, index < 0 ? nullptr : configs[size_t(index)]) << i;
        }
    }
}

TEST(ObjectSlicing, CubeLayersAndVolume)
{
    Slicer s;
    s.add(cube_at(0, 0, 0, 10, 10, 10));
    const ObjectSlicingResult r = s.run();
    expect_layers_well_formed(r, s.params);
    EXPECT_NEAR(r.layers.back()->print_z, 10., 1e-6);
    expect_volume(sliced_volume(r), 1000.);
    ASSERT_EQ(r.first_layer_groups.size(), 1u);
    EXPECT_EQ(r.first_layer_groups.front().slices.size(), 1u);
}

namespace {

// Slices `its` (already in the slicing frame) alone, with a modifier box in
// its middle, with that box as a negative volume and as a second part, and
// checks every region's volume against CGAL.
void check_volumes_against_cgal(const indexed_triangle_set &its)
{
    SM sm = to_cgal(its, Affine3d::Identity());
    Slicer s;
    s.add(its);
    const double exact = volume_of(sm);
    const ObjectSlicingResult r = s.run();
    expect_layers_well_formed(r, s.params);
    expect_volume(sliced_volume(r), exact);

    // A modifier in the middle takes its share out of the part.
    const BoundingBox3d b = its_bounding_box(its);
    const Vector3d size = b.size();
    const indexed_triangle_set mod = cube_at(b.min.x() + size.x() / 4, b.min.y() + size.y() / 4,
                                             b.min.z() + size.z() / 4, size.x() / 2, size.y() / 2, size.z() / 2);
    ModelVolume *m = s.add(mod, VolumeKind::ModifierPart);
    m->config.set_key_value("sparse_infill_density", new ConfigOptionPercent(77));
    const ObjectSlicingResult rm = s.run();
    ASSERT_EQ(s.plan.all_regions.size(), 2u);
    const double inside = intersection_volume(to_cgal(its, Affine3d::Identity()), to_cgal(mod, Affine3d::Identity()));
    expect_volume(sliced_volume(rm, 1), inside);
    expect_volume(sliced_volume(rm, 0), exact - inside);

    // The same box as a negative volume carves it out.
    m->set_type(VolumeKind::NegativePart);
    const ObjectSlicingResult rn = s.run();
    expect_volume(sliced_volume(rn), exact - inside);

    // As a second part overlapping the first in another region: the union is printed once.
    m->set_type(VolumeKind::NormalPart);
    const ObjectSlicingResult ro = s.run();
    const double uni = union_volume(to_cgal(its, Affine3d::Identity()), to_cgal(mod, Affine3d::Identity()));
    expect_volume(sliced_volume(ro), uni);
}

// Centred on XY, bottom at 0, scaled up to `size` mm when smaller.
indexed_triangle_set placed(indexed_triangle_set its, double size)
{
    const BoundingBox3d box = its_bounding_box(its);
    const double scale = std::max(1., size / box.size().maxCoeff());
    for (Vector3f &v : its.vertices) {
        const Vector3d p = v.cast<double>() - Vector3d(box.center().x(), box.center().y(), box.min.z());
        v = (p * scale).cast<float>();
    }
    return its;
}

} // namespace

TEST(ObjectSlicing, RealModelVolumeMatchesCgal)
{
    size_t checked = 0;
    for (const char *name :
         {"scad/3D/features/import.stl", "scad/3D/features/import_bin.stl", "scad/misc/bad-stl-tardis.stl",
          "scad/misc/bad-stl-wing.stl", "scad/misc/bad-stl-pcbvicebar.stl", "stl/adns2610_dev_circuit_inv.stl"}) {
        SCOPED_TRACE(name);
        const std::string path = openscad_file(name);
        ASSERT_FALSE(path.empty()) << "openscad-testing-data is missing";
        TriangleMesh mesh;
        ASSERT_TRUE(mesh.read_stl(path));
        const indexed_triangle_set its = placed(mesh.its, 20.);
        SM sm = to_cgal(its, Affine3d::Identity());
        // Self-intersecting shells count twice in CGAL's volume but once in the slices.
        if (!CGAL::is_closed(sm) || PMP::does_self_intersect(sm))
            continue;
        check_volumes_against_cgal(its);
        ++checked;
    }
    EXPECT_GE(checked, 1u);
}

TEST(ObjectSlicing, CurvedModelVolumeMatchesCgal)
{
    check_volumes_against_cgal(placed(its_make_sphere(8, 0.05), 16.));
    check_volumes_against_cgal(placed(its_make_torus(8, 3, 0.1), 22.));
}

TEST(ObjectSlicing, OverlappingPartsOfOneRegionAreMerged)
{
    Slicer s;
    s.add(cube_at(0, 0, 0, 10, 10, 5));
    s.add(cube_at(5, 0, 0, 10, 10, 5));
    const ObjectSlicingResult r = s.run();
    expect_volume(sliced_volume(r), 15 * 10 * 5);
    for (const auto &l : r.layers)
        EXPECT_EQ(l->get_region(0)->slices.size(), 1u);
}

TEST(ObjectSlicing, OverlapGoesToTheSmallerRegionOrTheLowerId)
{
    struct Case
    {
        double second_width;
        size_t keeper;
    };
    // Areas 10x10 vs 30x10: the smaller (region 0) keeps the overlap; 10x10 vs 12x10: the lower id (0).
    // clang-format off
    const Case cases[] = {{30., 0}, {12., 0}, {5., 1}};
    // clang-format on
    for (const Case &c : cases) {
        SCOPED_TRACE(c.second_width);
        Slicer s;
        s.add(cube_at(0, 0, 0, 10, 10, 2));
        ModelVolume *b = s.add(cube_at(8, 0, 0, c.second_width, 10, 2));
        b->config.set("wall_loops", 7);
        const ObjectSlicingResult r = s.run();
        const double overlap = 2 * 10 * 2;
        const double own0 = 10 * 10 * 2 - overlap;
        const double own1 = c.second_width * 10 * 2 - overlap;
        expect_volume(sliced_volume(r, 0), own0 + (c.keeper == 0 ? overlap : 0));
        expect_volume(sliced_volume(r, 1), own1 + (c.keeper == 1 ? overlap : 0));
    }
}

TEST(ObjectSlicing, SameSlicesAtOneAndAllThreads)
{
    Slicer s;
    s.add(its_make_sphere(6, 0.1));
    s.obj->volumes.front()->set_offset(Vector3d(0, 0, 6));
    ModelVolume *m = s.add(cube_at(-3, -3, 2, 6, 6, 6), VolumeKind::ModifierPart);
    m->config.set("wall_loops", 4);
    s.add(cube_at(2, 2, 0, 8, 8, 3));
    s.object.xy_contour_compensation.value = 0.1;
    s.object.elefant_foot_compensation.value = 0.2;
    s.object.elefant_foot_compensation_layers.value = 3;
    const ObjectSlicingResult one = s.run(1);
    const ObjectSlicingResult all = s.run(0);
    ASSERT_EQ(one.layers.size(), all.layers.size());
    for (size_t i = 0; i < one.layers.size(); ++i) {
        ASSERT_EQ(one.layers[i]->region_count(), all.layers[i]->region_count());
        EXPECT_EQ(one.layers[i]->sliced_polygons, all.layers[i]->sliced_polygons) << "layer " << i;
        for (size_t k = 0; k < one.layers[i]->region_count(); ++k)
            EXPECT_EQ(Layer::surfaces_to_expolygons(one.layers[i]->get_region(k)->slices),
                      Layer::surfaces_to_expolygons(all.layers[i]->get_region(k)->slices))
                << "layer " << i << " region " << k;
    }
}

TEST(ObjectSlicing, PaintedObjectIsRefused)
{
    Slicer s;
    ModelVolume *v = s.add(cube_at(0, 0, 0, 10, 10, 10));
    v->paint_color.set_triangle_from_string(0, "8");
    ASSERT_TRUE(s.obj->is_mm_painted());
    s.print.filament_diameter.values = {1.75, 1.75};
    EXPECT_THROW(s.run(), SlicingError);
}

TEST(ObjectSlicing, NothingToSliceIsASlicingError)
{
    Slicer s;
    s.add(cube_at(0, 0, 0, 10, 10, 10), VolumeKind::ModifierPart);
    EXPECT_THROW(s.run(), SlicingError);
}

TEST(ObjectSlicing, CancelStopsTheStep)
{
    Slicer s;
    s.add(cube_at(0, 0, 0, 10, 10, 10));
    s.params = make_object_slicing_params(s.print, s.object, 10., {1});
    s.plan = build_object_regions(*s.obj, s.region);
    ObjectSlicingInput in;
    in.model_object = s.obj;
    in.regions = &s.plan;
    in.slicing_params = &s.params;
    in.context.object_config = &s.object;
    in.context.print_config = &s.print;
    in.cancel = [] { throw CanceledException(); };
    EXPECT_THROW(slice_object(in), CanceledException);
}

TEST(ObjectSlicing, XYCompensationGrowsTheContour)
{
    Slicer s;
    s.add(cube_at(0, 0, 0, 10, 10, 2));
    s.object.xy_contour_compensation.value = 0.5;
    const ObjectSlicingResult r = s.run();
    expect_volume(sliced_volume(r), 11 * 11 * 2);
}

TEST(ObjectSlicing, ElephantFootShrinksTheFirstLayersLessAndLess)
{
    Slicer s;
    s.add(cube_at(0, 0, 0, 10, 10, 2));
    s.object.elefant_foot_compensation.value = 0.3;
    s.object.elefant_foot_compensation_layers.value = 3;
    const ObjectSlicingResult r = s.run();
    const double amounts[] = {0.3, 0.2, 0.1, 0.};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const double side = 10 - 2 * amounts[i];
        double area = 0;
        for (const Surface &sf : r.layers[i]->get_region(0)->slices)
            area += sf.expolygon.area() * SCALE_UNIT_MM() * SCALE_UNIT_MM();
        EXPECT_NEAR(area, side * side, 0.01);
    }
    // The merged slices of the compensated layers are the uncompensated ones.
    double merged = 0;
    for (const ExPolygon &e : r.layers[0]->sliced_polygons)
        merged += e.area() * SCALE_UNIT_MM() * SCALE_UNIT_MM();
    EXPECT_NEAR(merged, 100., 0.01);
}

TEST(ObjectSlicing, ElephantFootKeepsAThinFinOnTheFirstLayer)
{
    // A 0.5 mm fin off a block: narrower than the outer wall's width plus
    // spacing, so the first layer keeps it whole while the block shrinks.
    Slicer s;
    s.add(cube_at(0, 0, 0, 10, 10, 2));
    s.add(cube_at(10, 4.75, 0, 8, 0.5, 2));
    s.object.elefant_foot_compensation.value = 0.3;
    s.object.elefant_foot_compensation_layers.value = 1;
    const ObjectSlicingResult r = s.run();
    ExPolygons first;
    for (const Surface &sf : r.layers[0]->get_region(0)->slices)
        first.push_back(sf.expolygon);
    const BoundingBox probe(Point(scaled(12.), scaled(-1.)), Point(scaled(16.), scaled(11.)));
    Polygons window;
    window.push_back(Polygon({probe.min, Point(probe.max.x, probe.min.y), probe.max, Point(probe.min.x, probe.max.y)}));
    double fin = 0;
    for (const ExPolygon &e : expolygons_intersection(first, window))
        fin += e.area() * SCALE_UNIT_MM() * SCALE_UNIT_MM();
    EXPECT_NEAR(fin, 4. * 0.5, 0.02);
    // The block itself lost the amount along its free edges.
    double area = 0;
    for (const ExPolygon &e : first)
        area += e.area() * SCALE_UNIT_MM() * SCALE_UNIT_MM();
    EXPECT_LT(area, 100. + 4. - 10.);
}

TEST(ObjectSlicing, TwoTouchingPartsFormOneFirstLayerGroupAndAFarOneAnother)
{
    Slicer s;
    s.add(cube_at(0, 0, 0, 10, 10, 2));
    s.add(cube_at(10, 0, 0, 10, 10, 2));
    s.add(cube_at(40, 0, 0, 10, 10, 2));
    const ObjectSlicingResult r = s.run();
    ASSERT_EQ(r.first_layer_groups.size(), 2u);
    EXPECT_EQ(r.first_layer_groups[0].volume_ids.size(), 2u);
    EXPECT_EQ(r.first_layer_groups[1].volume_ids.size(), 1u);
    EXPECT_EQ(r.first_layer_groups[0].slices.size(), 1u);
    EXPECT_EQ(r.first_layer_groups[1].slices.size(), 1u);
}

TEST(ObjectSlicing, LayerRangeGetsItsOwnRegionAndHeights)
{
    Slicer s;
    s.add(cube_at(0, 0, 0, 10, 10, 6));
    ModelConfig range;
    range.set("layer_height", 0.3);
    range.set("wall_loops", 6);
    s.obj->layer_config_ranges.emplace(std::make_pair(2., 4.), range);
    const ObjectSlicingResult r = s.run();
    expect_layers_well_formed(r, s.params);
    ASSERT_EQ(s.plan.layer_ranges.size(), 3u);
    ASSERT_EQ(s.plan.all_regions.size(), 2u);
    EXPECT_EQ(s.plan.all_regions[1]->config().wall_loops.value, 6);
    for (const auto &l : r.layers) {
        const double mid = l->print_z - 0.5 * l->height;
        const bool inside = mid > 2. && mid < 4.;
        SCOPED_TRACE(mid);
        EXPECT_EQ(l->get_region(0)->slices.empty(), inside);
        EXPECT_EQ(l->get_region(1)->slices.empty(), !inside);
        if (inside && mid > 2.3 && mid < 3.7) {
            EXPECT_NEAR(l->height, 0.3, 0.05);
        }
    }
    expect_volume(sliced_volume(r), 600.);
}

TEST(VolumeSlicesToRegions, ModifierWithAParentOutsideItsRangeIsDropped)
{
    // A hand-made plan whose modifier points past its range: the slices of
    // the modifier are dropped, the part keeps its own.
    Model model;
    ModelObject *obj = model.add_object();
    ModelVolume *part = obj->add_volume(TriangleMesh(cube_at(0, 0, 0, 10, 10, 1)), VolumeKind::NormalPart, false);
    ModelVolume *mod = obj->add_volume(TriangleMesh(cube_at(2, 2, 0, 4, 4, 1)), VolumeKind::ModifierPart, false);
    PrintObjectRegions plan;
    plan.all_regions.push_back(std::make_unique<PrintRegion>(PrintRegionConfig(), 0));
    plan.all_regions.push_back(std::make_unique<PrintRegion>(PrintRegionConfig(), 1));
    ObjectRegionRange range;
    range.z_low = 0;
    range.z_high = 1e9;
    range.volume_ids = {part->id(), mod->id()};
    VolumeRegion vp;
    vp.model_volume = part;
    vp.region = plan.all_regions[0].get();
    vp.bbox_min = Vector3f(0, 0, 0);
    vp.bbox_max = Vector3f(10, 10, 1);
    VolumeRegion vm = vp;
    vm.model_volume = mod;
    vm.region = plan.all_regions[1].get();
    vm.parent = 7;
    vm.bbox_min = Vector3f(2, 2, 0);
    vm.bbox_max = Vector3f(6, 6, 1);
    range.volume_regions = {vp, vm};
    plan.layer_ranges.push_back(range);
    const std::vector<float> zs = {0.5f};
    PrintConfig print;
    PrintObjectConfig object;
    std::vector<VolumeLayerSlices> slices =
        slice_object_volumes(print, object, Affine3d::Identity(), {part, mod}, plan.layer_ranges, zs, {});
    ASSERT_EQ(slices.size(), 2u);
    const auto result = assign_volume_slices_to_regions(plan, zs, slices, true, {});
    ASSERT_EQ(result.size(), 2u);
    EXPECT_EQ(result[0][0].size(), 1u);
    EXPECT_TRUE(result[1][0].empty());
}

TEST(ObjectSlicing, PreciseZEndsAtTheObjectsHeight)
{
    for (double height : {3.03, 7.77, 10.05}) {
        SCOPED_TRACE(height);
        Slicer s;
        s.object.layer_height.value = 0.2;
        s.add(cube_at(0, 0, 0, 5, 5, height));
        s.object.precise_z_height.value = true;
        const ObjectSlicingResult r = s.run();
        expect_layers_well_formed(r, s.params);
        EXPECT_NEAR(r.layers.back()->print_z, height, 1e-4);
        s.object.precise_z_height.value = false;
        EXPECT_LE(std::abs(s.run().layers.back()->print_z - height), 0.1 + 1e-9);
    }
}

TEST(ObjectSlicing, SpiralVaseKeepsTheBottomLayersWhole)
{
    Slicer s;
    indexed_triangle_set two = cube_at(0, 0, 0, 10, 10, 3);
    its_merge(two, cube_at(20, 0, 0, 2, 2, 3));
    s.add(two);
    s.print.spiral_mode.value = true;
    s.print.initial_layer_print_height.value = 0.2;
    s.object.layer_height.value = 0.2;
    s.region.bottom_shell_layers.value = 3;
    s.region.bottom_shell_thickness.value = 1.0;
    const ObjectSlicingResult r = s.run();
    // Slice heights 0.1, 0.3, ...: the bottom shell reaches 1.0 mm, so five
    // layers keep both islands and the ones above only the largest.
    ASSERT_GT(r.layers.size(), 7u);
    for (size_t i = 0; i < r.layers.size(); ++i)
        EXPECT_EQ(r.layers[i]->get_region(0)->slices.size(), i < 5 ? 2u : 1u) << "layer " << i;
}

TEST(SupportVolumes, BlockersAndEnforcersPerLayer)
{
    Slicer s;
    s.add(cube_at(0, 0, 0, 10, 10, 10));
    s.add(cube_at(0, 0, 2, 4, 4, 2), VolumeKind::SupportBlocker);
    s.add(cube_at(2, 0, 3, 4, 4, 2), VolumeKind::SupportBlocker); // overlaps the first
    s.add(cube_at(0, 0, 8, 1, 1, 1), VolumeKind::SupportEnforcer);
    s.add(cube_at(5, 5, 1, 3, 3, 3), VolumeKind::ModifierPart); // never included
    const ObjectSlicingResult r = s.run();
    LayerPtrs ptrs;
    for (const auto &l : r.layers)
        ptrs.push_back(l.get());
    const std::vector<float> zs = layer_slice_heights(ptrs);
    const std::vector<const ModelVolume *> volumes(s.obj->volumes.begin(), s.obj->volumes.end());
    const std::vector<Polygons> blockers =
        slice_support_volumes(volumes, VolumeKind::SupportBlocker, Affine3d::Identity(), zs, {});
    ASSERT_EQ(blockers.size(), zs.size());
    for (size_t i = 0; i < zs.size(); ++i) {
        const double z = zs[i];
        SCOPED_TRACE(z);
        const size_t expected = (z > 2 && z < 5) ? 1 : 0; // the overlap is united into one outline
        EXPECT_EQ(blockers[i].size(), expected);
    }
    const std::vector<Polygons> enforcers =
        slice_support_volumes(volumes, VolumeKind::SupportEnforcer, Affine3d::Identity(), zs, {});
    ASSERT_EQ(enforcers.size(), zs.size());
    // An object without volumes of a kind gets no list at all.
    s.obj->delete_volume(3);
    const std::vector<const ModelVolume *> fewer(s.obj->volumes.begin(), s.obj->volumes.end());
    EXPECT_TRUE(slice_support_volumes(fewer, VolumeKind::SupportEnforcer, Affine3d::Identity(), zs, {}).empty());
}

TEST(ObjectSlicing, OverARaftIdsFollowTheRaftAndTheFootIsNotCompensated)
{
    Slicer s;
    s.add(cube_at(0, 0, 0, 10, 10, 2));
    s.object.raft_layers.value = 3;
    s.object.elefant_foot_compensation.value = 0.3;
    s.object.elefant_foot_compensation_layers.value = 2;
    const ObjectSlicingResult r = s.run();
    ASSERT_FALSE(r.layers.empty());
    EXPECT_GT(s.params.z_object_bottom, 0.);
    for (size_t i = 0; i < r.layers.size(); ++i)
        EXPECT_EQ(r.layers[i]->id(), 3 + i);
    EXPECT_NEAR(r.layers.front()->print_z - r.layers.front()->height, s.params.z_object_bottom, 1e-9);
    expect_volume(sliced_volume(r), 200.);
}
