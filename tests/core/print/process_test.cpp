#include <gtest/gtest.h>

#include <algorithm>
#include <tbb/global_control.h>
#include <tuple>

#include "PrintTestSupport.hpp"
#include "core/config/ConfigOptionScalars.hpp"
#include "core/utils/Exception.hpp"

using namespace Lamvex;
using namespace Lamvex::Test;

namespace {

// A stack with a bottom, an overhang, a hole and a top.
Stack varied_stack()
{
    Stack stack;
    for (size_t i = 0; i < 14; ++i) {
        ExPolygon shape = i < 6 ? rectangle_mm(0, 0, 12, 12) : rectangle_mm(0, 0, 20, 12);
        if (i >= 3 && i < 9)
            shape.holes.push_back(Polygon{Point(scaled(4.), scaled(4.)), Point(scaled(4.), scaled(8.)),
                                          Point(scaled(8.), scaled(8.)), Point(scaled(8.), scaled(4.))});
        stack.push_back({ExPolygons{shape}});
    }
    return stack;
}

// What a layer region holds after the object steps, independent of the
// order of its surfaces.
using SurfaceDigest = std::vector<std::tuple<int, int64_t, int>>;

SurfaceDigest digest(const Surfaces &surfaces)
{
    SurfaceDigest d;
    for (const Surface &s : surfaces)
        d.emplace_back(int(s.surface_type), int64_t(s.expolygon.area()), int(s.thickness_layers));
    std::sort(d.begin(), d.end());
    return d;
}

void expect_same_layers(const PrintObject &a, const PrintObject &b, const std::string &what)
{
    ASSERT_EQ(a.layer_count(), b.layer_count()) << what;
    for (size_t i = 0; i < a.layer_count(); ++i)
        for (size_t r = 0; r < a.num_regions(); ++r) {
            const LayerRegion &la = *a.get_layer(i)->get_region(r);
            const LayerRegion &lb = *b.get_layer(i)->get_region(r);
            EXPECT_EQ(digest(la.slices), digest(lb.slices)) << what << " layer " << i << " slices";
            EXPECT_EQ(digest(la.fill_surfaces), digest(lb.fill_surfaces)) << what << " layer " << i << " fills";
        }
}

} // namespace

TEST(PrintProcess, EveryStepDoneOnTwoObjects)
{
    StackPrint sp({varied_stack(), box_stack(5, rectangle_mm(0, 0, 8, 8))});
    std::vector<int> percents;
    sp.print.set_status_callback([&percents](const PrintBase::SlicingStatus &s) { percents.push_back(s.percent); });
    sp.print.process();
    for (size_t o = 0; o < sp.print.num_objects(); ++o)
        for (int s = 0; s < int(posCount); ++s)
            if (s != int(posUnused10)) {
                EXPECT_TRUE(sp.print.get_object(o)->is_step_done(PrintObjectStep(s)))
                    << "object " << o << " step " << s;
            }
    EXPECT_TRUE(sp.print.is_step_done(psWipeTower));
    EXPECT_TRUE(sp.print.is_step_done(psSkirtBrim));
    EXPECT_TRUE(sp.print.is_object_step_done(posInfill));
    EXPECT_NE(std::find(percents.begin(), percents.end(), 35), percents.end());
    // The support step completed without supports and without a warning.
    EXPECT_TRUE(sp.print.get_object(0)->step_state(posSupportMaterial).warnings.empty());

    // A second run has nothing left to do.
    percents.clear();
    sp.print.process();
    EXPECT_TRUE(percents.empty());
}

TEST(PrintProcess, PrintWithoutLayersIsEmpty)
{
    StackPrint sp({Stack()});
    EXPECT_THROW(sp.print.process(), SlicingError);
}

TEST(PrintProcess, IncrementalEqualsFresh)
{
    struct Row
    {
        const char *key;
        std::function<void(PrintRegionConfig &)> change;
    };
    // One change per invalidation group the preparation reads.
    const std::vector<Row> rows = {
        {"top_shell_layers", [](PrintRegionConfig &c) { c.top_shell_layers.value = 2; }},
        {"bottom_shell_thickness", [](PrintRegionConfig &c) { c.bottom_shell_thickness.value = 1.2; }},
        {"sparse_infill_density", [](PrintRegionConfig &c) { c.sparse_infill_density.value = 100; }},
        {"infill_combination", [](PrintRegionConfig &c) { c.infill_combination.value = true; }},
        {"ensure_vertical_shell_thickness",
         [](PrintRegionConfig &c) { c.ensure_vertical_shell_thickness.value = evstCriticalOnly; }},
        {"wall_loops", [](PrintRegionConfig &c) { c.wall_loops.value = 1; }},
        {"extra_solid_infills", [](PrintRegionConfig &c) { c.extra_solid_infills.value = "5"; }},
    };
    for (const Row &row : rows) {
        const PrintRegionConfig before;
        PrintRegionConfig after = before;
        row.change(after);

        StackPrint incremental({varied_stack()}, {before});
        incremental.print.process();
        PrintObject &object = *incremental.print.get_object(0);
        {
            std::lock_guard<std::mutex> lock(incremental.print.state_mutex());
            object.invalidate_by_changed_keys(before, after, {row.key});
        }
        object.region(0).config() = after;
        incremental.print.process();

        StackPrint fresh({varied_stack()}, {after});
        fresh.print.process();
        expect_same_layers(object, *fresh.print.get_object(0), row.key);
    }
}

TEST(PrintProcess, SameResultOnOneAndManyThreads)
{
    PrintObjectConfig extra_bridges;
    extra_bridges.enable_extra_bridge_layer.value = eblApplyToAll;
    PrintObjectConfig interface_shells;
    interface_shells.interface_shells.value = true;
    for (const PrintObjectConfig &object_config : {PrintObjectConfig(), extra_bridges, interface_shells}) {
        const auto run = [&object_config](size_t threads) {
            tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
            auto sp = std::make_unique<StackPrint>(std::vector<Stack>{varied_stack()}, std::vector<PrintRegionConfig>{},
                                                   object_config);
            sp->print.process();
            return sp;
        };
        const auto one = run(1);
        const auto many = run(8);
        expect_same_layers(*one->print.get_object(0), *many->print.get_object(0), "threads");
    }
}

TEST(PrintProcess, ClearCallsTheCancelCallbackOnceAndDropsTheObjects)
{
    StackPrint sp({box_stack(2, rectangle_mm(0, 0, 5, 5))});
    int calls = 0;
    sp.print.set_cancel_callback([&calls] { ++calls; });
    sp.print.clear(); // nothing done yet: nothing to cancel
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(sp.print.empty());
    EXPECT_TRUE(sp.print.model().objects.empty());

    StackPrint done({box_stack(2, rectangle_mm(0, 0, 5, 5))});
    done.print.process();
    done.print.set_cancel_callback([&calls] { ++calls; });
    done.print.clear();
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(done.print.is_step_done(psSkirtBrim));
}

TEST(PrintObjectInstances, SameShiftsChangeNothing)
{
    StackPrint sp({box_stack(2, rectangle_mm(0, 0, 5, 5))});
    sp.print.process();
    PrintObject &object = *sp.print.get_object(0);
    PrintInstances same;
    for (const PrintInstance &pi : object.instances()) {
        PrintInstance copy = pi;
        copy.shift.x -= object.center_offset().x;
        copy.shift.y -= object.center_offset().y;
        same.push_back(copy);
    }
    int unchanged = -1;
    int moved_status = -1;
    {
        std::lock_guard<std::mutex> lock(sp.print.state_mutex());
        unchanged = object.assign_instances(same);
        PrintInstances moved = same;
        moved.front().shift.x += scaled(5.);
        moved_status = object.assign_instances(moved);
    }
    EXPECT_EQ(unchanged, apply_status_unchanged);
    EXPECT_EQ(moved_status, apply_status_invalidated); // the skirt and brim were done
    EXPECT_TRUE(object.is_step_done(posSlice));
    EXPECT_FALSE(sp.print.is_step_done(psSkirtBrim));
}

TEST(BrimFlow, WidthFallsBackInOrder)
{
    struct Row
    {
        double first_layer;
        double inner_wall;
        double expected; // mm
    };
    // 1.125 x the 0.4 mm nozzle when nothing sets a width.
    for (const Row &row : {Row{0.5, 0.45, 0.5}, Row{0, 0.45, 0.45}, Row{0, 0, 0.45}}) {
        PrintRegionConfig region;
        region.inner_wall_line_width.value = row.inner_wall;
        region.inner_wall_line_width.percent = false;
        PrintObjectConfig object_config;
        object_config.line_width.value = 0;
        object_config.line_width.percent = false;
        StackPrint sp({box_stack(1, rectangle_mm(0, 0, 5, 5))}, {region}, object_config);
        PrintConfig config = sp.print.config();
        config.initial_layer_line_width.value = row.first_layer;
        config.initial_layer_line_width.percent = false;
        sp.print.set_config(config);
        EXPECT_NEAR(sp.print.brim_extrusion_flow().width(), row.expected, 1e-6)
            << row.first_layer << " " << row.inner_wall;
    }
}

TEST(BrimFlow, PrintWithoutRegionsReadsTheDefaults)
{
    Print print;
    EXPECT_GT(print.brim_extrusion_flow().width(), 0.f);
}

TEST(StepWarnings, RaisedReportedAndDroppedWhenNoLongerRaised)
{
    PrintObjectConfig with_support;
    with_support.enable_support.value = true;
    StackPrint sp({box_stack(4, rectangle_mm(0, 0, 5, 5))}, {}, with_support);
    std::vector<PrintBase::SlicingStatus> reports;
    sp.print.set_status_callback([&reports](const PrintBase::SlicingStatus &s) {
        if (s.percent == -1)
            reports.push_back(s);
    });
    sp.print.process();
    PrintObject &object = *sp.print.get_object(0);
    ASSERT_EQ(object.step_state(posSupportMaterial).warnings.size(), 1u);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].flags, unsigned(PrintBase::SlicingStatus::UpdatePrintObjectStepWarnings));
    EXPECT_EQ(reports[0].warning_object_id, object.id());
    EXPECT_EQ(reports[0].warning_step, int(posSupportMaterial));

    // Supports switched off: the warning is not raised again, and finishing
    // the step drops it with one report.
    PrintObjectConfig without_support = with_support;
    without_support.enable_support.value = false;
    {
        std::lock_guard<std::mutex> lock(sp.print.state_mutex());
        object.invalidate_by_changed_keys(with_support, without_support, {"support_angle"});
    }
    object.set_config(without_support);
    reports.clear();
    sp.print.process();
    EXPECT_TRUE(object.step_state(posSupportMaterial).warnings.empty());
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(reports[0].text.empty());
}

TEST(PrintProcess, RealWallsFeedTheInfillPreparation)
{
    StackPrint sp({box_stack(10, rectangle_mm(0, 0, 10, 10))});
    ObjectStepFunctions f = sp.print.object_step_functions();
    f.make_perimeters = default_object_step_functions().make_perimeters;
    sp.print.set_object_step_functions(f);
    sp.print.process();
    const PrintObject &object = *sp.print.get_object(0);
    for (size_t i = 0; i < object.layer_count(); ++i) {
        const LayerRegion &lr = *object.get_layer(i)->get_region(0);
        EXPECT_FALSE(lr.perimeters.empty()) << "layer " << i;
        EXPECT_GT(area_mm2(lr.fill_expolygons), 50.) << "layer " << i;
    }
    EXPECT_GT(area_mm2(object.get_layer(0)->get_region(0)->fill_surfaces, SurfaceKind::Bottom), 50.);
    EXPECT_GT(area_mm2(object.get_layer(9)->get_region(0)->fill_surfaces, SurfaceKind::Top), 50.);
    EXPECT_GT(area_mm2(object.get_layer(5)->get_region(0)->fill_surfaces, SurfaceKind::Internal), 50.);
}

TEST(PrintProcess, CubeIsSlicedThroughEveryStep)
{
    Print print;
    ObjectStepFunctions f = default_object_step_functions();
    f.make_perimeters = test_walls;
    f.make_fills = [](Layer &) {};
    print.set_object_step_functions(f);
    ModelObject *mo = print.model().add_object("cube", "", TriangleMesh(its_make_cube(10, 10, 4)));
    if (mo->instances.empty())
        mo->add_instance();
    print.add_object(mo);
    print.process();
    const PrintObject &object = *print.get_object(0);
    ASSERT_GT(object.layer_count(), 2u);
    EXPECT_NEAR(object.get_layer(object.layer_count() - 1)->print_z, 4., 0.01);
    for (size_t i = 0; i < object.layer_count(); ++i)
        EXPECT_NEAR(area_mm2(object.get_layer(i)->sliced_polygons), 100., 0.5) << "layer " << i;
    const Surfaces &first = object.get_layer(0)->get_region(0)->fill_surfaces;
    const Surfaces &last = object.get_layer(object.layer_count() - 1)->get_region(0)->fill_surfaces;
    EXPECT_GT(area_mm2(first, SurfaceKind::Bottom), 50.);
    EXPECT_GT(area_mm2(last, SurfaceKind::Top), 50.);
}

TEST(PrintProcess, CubeGoesThroughTheRealWallAndInfillSteps)
{
    Print print; // the default step functions: slicing, walls and infill areas
    ModelObject *mo = print.model().add_object("cube", "", TriangleMesh(its_make_cube(10, 10, 3)));
    if (mo->instances.empty())
        mo->add_instance();
    print.add_object(mo);
    print.process();
    const PrintObject &object = *print.get_object(0);
    ASSERT_GT(object.layer_count(), 2u);
    for (size_t i = 0; i < object.layer_count(); ++i) {
        const LayerRegion &lr = *object.get_layer(i)->get_region(0);
        EXPECT_FALSE(lr.perimeters.empty()) << "layer " << i;
        EXPECT_FALSE(lr.fills.empty()) << "layer " << i;
    }
}

TEST(PrintProcess, IncrementalEqualsFreshThroughTheRealSteps)
{
    struct Row
    {
        const char *key;
        std::function<void(PrintRegionConfig &)> change;
    };
    const std::vector<Row> rows = {
        {"top_shell_layers", [](PrintRegionConfig &c) { c.top_shell_layers.value = 2; }},
        {"sparse_infill_density", [](PrintRegionConfig &c) { c.sparse_infill_density.value = 40; }},
        {"wall_loops", [](PrintRegionConfig &c) { c.wall_loops.value = 1; }},
    };
    const auto make = [](const PrintRegionConfig &region) {
        auto print = std::make_unique<Print>();
        print->set_default_region_config(region);
        ModelObject *mo = print->model().add_object("cube", "", TriangleMesh(its_make_cube(8, 8, 3)));
        if (mo->instances.empty())
            mo->add_instance();
        print->add_object(mo);
        return print;
    };
    for (const Row &row : rows) {
        const PrintRegionConfig before;
        PrintRegionConfig after = before;
        row.change(after);
        auto incremental = make(before);
        incremental->process();
        PrintObject &object = *incremental->get_object(0);
        {
            std::lock_guard<std::mutex> lock(incremental->state_mutex());
            object.invalidate_by_changed_keys(before, after, {row.key});
        }
        object.region(0).config() = after;
        incremental->process();
        auto fresh = make(after);
        fresh->process();
        expect_same_layers(object, *fresh->get_object(0), row.key);
        for (size_t i = 0; i < object.layer_count(); ++i)
            EXPECT_EQ(object.get_layer(i)->get_region(0)->fills.entities.size(),
                      fresh->get_object(0)->get_layer(i)->get_region(0)->fills.entities.size())
                << row.key << " layer " << i;
    }
}

TEST(PrintProcess, CubicInfillPatternsGetTheirOctreeFromThePreparation)
{
    struct Row
    {
        InfillPattern pattern;
        bool adaptive, support;
    };
    const Row rows[] = {{ipAdaptiveCubic, true, false}, {ipSupportCubic, false, true}, {ipGrid, false, false}};
    for (const Row &row : rows) {
        Print print;
        PrintRegionConfig region;
        region.sparse_infill_pattern.value = row.pattern;
        region.sparse_infill_density.value = 20;
        print.set_default_region_config(region);
        ModelObject *mo = print.model().add_object("cube", "", TriangleMesh(its_make_cube(20, 20, 10)));
        if (mo->instances.empty())
            mo->add_instance();
        print.add_object(mo);
        print.process();
        const PrintObject &object = *print.get_object(0);
        EXPECT_EQ(object.adaptive_octrees().adaptive != nullptr, row.adaptive) << int(row.pattern);
        EXPECT_EQ(object.adaptive_octrees().support != nullptr, row.support) << int(row.pattern);
        size_t sparse = 0;
        for (size_t i = 0; i < object.layer_count(); ++i)
            for (const ExtrusionEntity *e : object.get_layer(i)->get_region(0)->fills.flatten().entities)
                sparse += e->role() == ExtrusionKind::SparseInfill ? 1 : 0;
        EXPECT_GT(sparse, 0u) << int(row.pattern);
    }
}
