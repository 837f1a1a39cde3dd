#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "PrintTestSupport.hpp"
#include "core/utils/Exception.hpp"

using namespace Lamvex;
using namespace Lamvex::Test;

namespace {

// Hard limit for anything that could hang (cancellation, lock order).
constexpr auto hang_limit = std::chrono::seconds(30);

} // namespace

TEST(ObjectInvalidation, DependentStepsAreTransitive)
{
    struct Row
    {
        PrintObjectStep step;
        std::vector<PrintObjectStep> expected;
    };
    // clang-format off
    const std::vector<Row> rows = {
        {posSlice, {posPerimeters, posOverhangEstimation, posPrepareInfill, posInfill, posIroning,
                    posSupportMaterial, posSimplifyWallPaths, posSimplifySupportPaths, posDetectOverhangsForLift,
                    posSimplifyInfillPaths}},
        {posPerimeters, {posOverhangEstimation, posPrepareInfill, posInfill, posIroning, posSimplifyWallPaths,
                         posDetectOverhangsForLift, posSimplifyInfillPaths}},
        {posPrepareInfill, {posInfill, posIroning, posSimplifyWallPaths, posSimplifyInfillPaths}},
        {posInfill, {posIroning, posSimplifyInfillPaths}},
        {posSupportMaterial, {posSimplifySupportPaths}},
        {posIroning, {}},
    };
    // clang-format on
    for (const Row &row : rows)
        EXPECT_EQ(PrintObject::dependent_steps(row.step), row.expected) << "step " << int(row.step);
}

TEST(ObjectInvalidation, SliceInvalidationLeavesNoStepDone)
{
    StackPrint sp({box_stack(4, rectangle_mm(0, 0, 10, 10))});
    sp.print.process();
    PrintObject &object = *sp.print.get_object(0);
    for (int s = 0; s < int(posCount); ++s)
        if (s != int(posUnused10)) {
            EXPECT_TRUE(object.is_step_done(PrintObjectStep(s))) << s;
        }
    {
        std::lock_guard<std::mutex> lock(sp.print.state_mutex());
        EXPECT_TRUE(object.invalidate_step(posSlice));
    }
    for (int s = 0; s < int(posCount); ++s)
        EXPECT_FALSE(object.is_step_done(PrintObjectStep(s))) << s;
    EXPECT_FALSE(sp.print.is_step_done(psSkirtBrim));
    EXPECT_FALSE(sp.print.is_step_done(psWipeTower));
}

TEST(ObjectInvalidation, ChangedKeysPickTheirSteps)
{
    struct Row
    {
        const char *key;
        std::vector<PrintObjectStep> invalid; // steps no longer done
        bool wipe_tower_invalid;
    };
    // clang-format off
    const std::vector<Row> rows = {
        {"seam_position", {}, false},
        {"outer_wall_speed", {posSupportMaterial, posSimplifySupportPaths}, true},
        {"detect_overhang_wall", {posPerimeters, posOverhangEstimation, posPrepareInfill, posInfill, posIroning,
                                  posSimplifyWallPaths, posDetectOverhangsForLift, posSimplifyInfillPaths}, true},
        {"infill_combination", {posPrepareInfill, posInfill, posIroning, posSimplifyWallPaths,
                                posSimplifyInfillPaths}, true},
        {"top_surface_pattern", {posInfill, posIroning, posSimplifyInfillPaths}, true},
    };
    // clang-format on
    for (const Row &row : rows) {
        StackPrint sp({box_stack(3, rectangle_mm(0, 0, 10, 10))});
        sp.print.process();
        PrintObject &object = *sp.print.get_object(0);
        const PrintRegionConfig cfg = object.region(0).config();
        {
            std::lock_guard<std::mutex> lock(sp.print.state_mutex());
            object.invalidate_by_changed_keys(cfg, cfg, {row.key});
        }
        for (int s = 0; s < int(posCount); ++s) {
            if (s == int(posUnused10))
                continue;
            const bool expect_invalid =
                std::find(row.invalid.begin(), row.invalid.end(), PrintObjectStep(s)) != row.invalid.end();
            EXPECT_EQ(object.is_step_done(PrintObjectStep(s)), !expect_invalid) << row.key << " step " << s;
        }
        EXPECT_EQ(sp.print.is_step_done(psWipeTower), !row.wipe_tower_invalid) << row.key;
    }
}

TEST(ObjectInvalidation, UnknownKeyInvalidatesEverything)
{
    StackPrint sp({box_stack(2, rectangle_mm(0, 0, 10, 10))});
    sp.print.process();
    PrintObject &object = *sp.print.get_object(0);
    const PrintRegionConfig cfg = object.region(0).config();
    std::lock_guard<std::mutex> lock(sp.print.state_mutex());
    EXPECT_TRUE(object.invalidate_by_changed_keys(cfg, cfg, {"no_such_option_key"}));
    EXPECT_FALSE(object.invalidate_by_changed_keys(cfg, cfg, {}));
}

TEST(Callbacks, EmptyCancelCallbackIsANoOp)
{
    StackPrint sp({box_stack(2, rectangle_mm(0, 0, 10, 10))});
    sp.print.set_cancel_callback(nullptr);
    sp.print.process();
    std::lock_guard<std::mutex> lock(sp.print.state_mutex());
    EXPECT_NO_THROW(EXPECT_TRUE(sp.print.get_object(0)->invalidate_all_steps()));
}

TEST(Callbacks, CancelCallbackRunsOncePerChangingInvalidation)
{
    StackPrint sp({box_stack(2, rectangle_mm(0, 0, 10, 10))});
    std::atomic<int> calls{0};
    sp.print.set_cancel_callback([&calls] { ++calls; });
    sp.print.process();
    std::lock_guard<std::mutex> lock(sp.print.state_mutex());
    PrintObject &object = *sp.print.get_object(0);
    object.invalidate_step(posIroning);
    const int after_first = calls.load();
    EXPECT_GE(after_first, 1);
    object.invalidate_step(posIroning); // fresh already: the object step calls nothing
    EXPECT_LE(calls.load() - after_first, 0);
}

TEST(LowMemory, QuestionIsAskedOutsideTheStateLock)
{
    // The question blocks until answered; an answer that needs a step query
    // (which takes the state mutex) must not deadlock.
    Print print;
    int64_t now = 0;
    print.set_memory_probe([] { return uint64_t(100) << 20; }, [&now] { return now += 2 * memory_check_interval_ns; });
    print.set_low_memory_callback([&print] {
        auto query = std::async(std::launch::async, [&print] { return print.is_step_done(psSkirtBrim); });
        return query.wait_for(hang_limit) == std::future_status::ready;
    });
    auto run = std::async(std::launch::async, [&print] {
        print.set_started(psSkirtBrim);
        print.set_started(psSkirtBrim);
        return print.set_started(psSkirtBrim);
    });
    ASSERT_EQ(run.wait_for(hang_limit), std::future_status::ready);
    EXPECT_TRUE(run.get());
    EXPECT_FALSE(print.canceled());
}

TEST(Cancellation, CancelFromAnotherThreadStopsTheWallStep)
{
    StackPrint sp({box_stack(400, rectangle_mm(0, 0, 10, 10))});
    std::atomic<int> walled{0};
    ObjectStepFunctions f = sp.print.object_step_functions();
    f.make_perimeters = [&walled](Layer &layer) {
        ++walled;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        test_walls(layer);
    };
    sp.print.set_object_step_functions(f);
    auto run = std::async(std::launch::async, [&sp] {
        try {
            sp.print.process();
        } catch (const CanceledException &) {
            return true;
        }
        return false;
    });
    while (walled.load() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    sp.print.cancel();
    ASSERT_EQ(run.wait_for(hang_limit), std::future_status::ready);
    EXPECT_TRUE(run.get());
    EXPECT_LT(walled.load(), 400);
    EXPECT_EQ(sp.print.get_object(0)->step_state(posPerimeters).state, StepState::Started);
    // A restarted run finishes the work.
    sp.print.restart();
    sp.print.process();
    EXPECT_TRUE(sp.print.get_object(0)->is_step_done(posSimplifyInfillPaths));
}

TEST(Cancellation, CanceledPrintRefusesToStartSteps)
{
    Print print;
    print.cancel(2);
    EXPECT_THROW(print.set_started(psWipeTower), CanceledException);
    EXPECT_EQ(print.step_state(psWipeTower).state, StepState::Invalid);
}

TEST(LayerLookups, ByHeight)
{
    StackPrint sp({box_stack(5, rectangle_mm(0, 0, 10, 10))});
    sp.print.get_object(0)->slice();
    const PrintObject &object = *sp.print.get_object(0);
    const double z2 = object.get_layer(2)->print_z;
    EXPECT_EQ(object.get_layer_at_print_z(z2), object.get_layer(2));
    EXPECT_EQ(object.get_layer_at_print_z(z2 + 1e-9), nullptr); // exact form
    EXPECT_EQ(object.get_layer_at_print_z(z2 + 1e-5, 1e-4), object.get_layer(2));
    EXPECT_EQ(object.count_layers_below_print_z(0.1, 1e-4), -1);
    EXPECT_EQ(object.count_layers_below_print_z(100., 1e-4), 5);
    EXPECT_EQ(object.count_layers_below_print_z(z2, 1e-4), 3);
    EXPECT_EQ(object.get_first_layer_below_print_z(z2, 1e-4), object.get_layer(2));
    EXPECT_EQ(object.get_first_layer_below_print_z(0.1, 1e-4), nullptr);
    EXPECT_EQ(object.get_layer_at_bottom_z(z2, 1e-4), object.get_layer(3));
    EXPECT_EQ(object.get_layer_at_bottom_z(z2 + 0.1, 1e-4), nullptr);
}
