#include "core/gcode/GCodeProcessor.hpp"
#include "core/gcode/GCodeTimeEstimator.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace Lamvex;

namespace {

// A machine with no jerk (every move starts and ends at rest unless the
// look-ahead joins it to its neighbour), one acceleration and no speed caps.
struct Machine
{
    explicit Machine(float acceleration)
    {
        MachineEnvelopeConfig &l = p.timing().limits;
        for (auto *list : {&l.machine_max_jerk_x, &l.machine_max_jerk_y, &l.machine_max_jerk_z, &l.machine_max_jerk_e})
            list->values = {0., 0.};
        for (auto *list : {&l.machine_max_acceleration_x, &l.machine_max_acceleration_y, &l.machine_max_acceleration_z,
                           &l.machine_max_acceleration_e})
            list->values = {1e6, 1e6};
        for (auto *list :
             {&l.machine_max_speed_x, &l.machine_max_speed_y, &l.machine_max_speed_z, &l.machine_max_speed_e})
            list->values = {1e6, 1e6};
        l.machine_min_extruding_rate.values = {0., 0.};
        l.machine_min_travel_rate.values = {0., 0.};
        for (ModeTimer &t : p.timing().mode_timers) {
            t.acceleration = t.travel_acceleration = t.retract_acceleration = acceleration;
            t.max_acceleration = t.max_travel_acceleration = t.max_retract_acceleration = 0.f;
        }
    }
    float run(const std::string &gcode)
    {
        p.begin_export("x");
        p.dispatch_text(gcode);
        p.finish(false);
        return p.mode_seconds(EstimateMode::normal);
    }
    GCodeProcessor p;
};

// Rest to rest over `length` mm at top speed v and acceleration a.
double rest_to_rest(double length, double v, double a)
{
    if (length >= v * v / a)
        return length / v + v / a;
    return 2. * std::sqrt(length / a);
}

} // namespace

TEST(TimeEstimator, TrapezoidAgainstClosedForm)
{
    struct Case
    {
        double length, feed_mm_s, accel;
    };
    const Case cases[] = {
        {100., 100., 1000.}, {5., 100., 1000.}, {10., 100., 1000.}, {300., 250., 3000.}, {0.5, 50., 500.}};
    for (const Case &c : cases) {
        Machine m(float(c.accel));
        const float t = m.run("G1 F" + std::to_string(c.feed_mm_s * 60.) + "\nG1 X" + std::to_string(c.length));
        EXPECT_NEAR(t, rest_to_rest(c.length, c.feed_mm_s, c.accel), 1e-3) << c.length;
    }
}

TEST(TimeEstimator, LookAheadJoinsCollinearMoves)
{
    Machine split(1000.f);
    const float joined = split.run("G1 F6000\nG1 X50\nG1 X100\n");
    EXPECT_NEAR(joined, rest_to_rest(100., 100., 1000.), 1e-3);
    // A right angle with zero jerk stops the machine at the corner.
    Machine corner(1000.f);
    const float stopped = corner.run("G1 F6000\nG1 X50\nG1 X50 Y50\n");
    EXPECT_NEAR(stopped, 2. * rest_to_rest(50., 100., 1000.), 1e-3);
}

// A file with one move used to estimate 0 s: a lone block was never settled.
TEST(TimeEstimator, SingleMoveIsCounted)
{
    Machine m(1000.f);
    EXPECT_NEAR(m.run("G1 F6000\nG1 X100\n"), 1.1, 1e-3);
}

// Dwells and heat waits with fewer than two queued blocks used to be lost.
TEST(TimeEstimator, DwellWithoutQueuedMovesIsCounted)
{
    Machine m(1000.f);
    EXPECT_NEAR(m.run("G4 S5\n"), 5., 1e-4);
    Machine one(1000.f);
    EXPECT_NEAR(one.run("G1 F6000\nG1 X100\nG4 S5\n"), 6.1, 1e-3);
    Machine heat(1000.f);
    EXPECT_NEAR(heat.run("M191 S60\n"), 720., 1e-3);
}

TEST(TimeEstimator, QueueSettlesAboveTwoHundredFiftySixBlocks)
{
    ModeTimer t;
    t.enabled = true;
    t.acceleration = t.travel_acceleration = t.retract_acceleration = 1000.f;
    MachineEnvelopeConfig limits;
    const ModeLimits l(limits, 0);
    TimedMove move;
    move.kind = MoveKind::travel;
    move.length = 1.f;
    move.delta = {1., 0., 0., 0.};
    move.feed = 10.f;
    move.dir_in = move.dir_out = Vector3f(1.f, 0.f, 0.f);
    for (size_t i = 0; i < ModeTimer::queue_settle_size; ++i) {
        move.move_id = uint32_t(i + 1);
        t.add_move(move, l);
    }
    EXPECT_EQ(t.queue.size(), ModeTimer::queue_settle_size);
    move.move_id = 257;
    t.add_move(move, l);
    EXPECT_EQ(t.queue.size(), ModeTimer::queue_keep_size);
    EXPECT_EQ(t.move_stamps.size(), ModeTimer::queue_settle_size + 1 - ModeTimer::queue_keep_size);
}

TEST(TimeEstimator, RampShapes)
{
    PlannedMove b;
    b.accel = 1000.f;
    b.entry_speed = 0.f;
    b.cruise_target = 100.f;
    b.exit_speed = 0.f;
    b.length = 100.f;
    b.shape_ramp();
    EXPECT_NEAR(b.accel_end, 5.f, 1e-4);
    EXPECT_NEAR(b.decel_start, 95.f, 1e-4);
    EXPECT_NEAR(b.time(), 1.1f, 1e-5);
    b.length = 4.f;
    b.shape_ramp();
    EXPECT_NEAR(b.accel_end, 2.f, 1e-4);
    EXPECT_NEAR(b.cruise_speed, std::sqrt(4000.f), 1e-3);
    b.accel = 0.f;
    b.shape_ramp();
    EXPECT_NEAR(b.time(), 0.04f, 1e-6);
    EXPECT_EQ(ramp_time(3.f, 10.f, 0.f), 0.f);
}

TEST(TimeEstimator, StartGCodeTravelsCountButNotAsKinds)
{
    Machine m(1000.f);
    m.run("; FEATURE: Custom\nG1 F6000\nG1 X100\n");
    const ModeEstimates &e = m.p.result().estimates.modes[0];
    EXPECT_NEAR(e.start_stage_time, 1.1f, 1e-3);
    EXPECT_TRUE(e.move_kind_times.empty());
    EXPECT_TRUE(m.p.result().estimates.modes[1].role_times.empty());
}
