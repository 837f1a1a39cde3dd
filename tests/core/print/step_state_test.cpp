#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <set>
#include <thread>

#include <boost/filesystem/path.hpp>

#include "core/mesh/TriangleMesh.hpp"
#include "support/TempDir.hpp"
#include "core/print/PrintBase.hpp"
#include "core/print/StepState.hpp"
#include "core/utils/Exception.hpp"

using namespace Lamvex;

namespace {

enum class TestStep : int { Walls = 0, Infill, Support, Count };
using Table = StepStateTable<TestStep, size_t(TestStep::Count)>;

} // namespace

TEST(StepStateTable, StartDoneAndStamps)
{
    Table t;
    EXPECT_EQ(t.active_step(), -1);
    EXPECT_TRUE(t.start(TestStep::Walls));
    EXPECT_EQ(t.active_step(), int(TestStep::Walls));
    const uint64_t started = t.record(TestStep::Walls).timestamp;
    uint64_t done = 0;
    t.finish(TestStep::Walls, done);
    EXPECT_GT(done, started);
    EXPECT_EQ(t.active_step(), -1);
    EXPECT_FALSE(t.start(TestStep::Walls)); // done steps are not restarted
    EXPECT_EQ(t.record(TestStep::Walls).timestamp, done);
    EXPECT_TRUE(t.reset(TestStep::Walls));
    EXPECT_FALSE(t.reset(TestStep::Walls));
}

TEST(StepStateTable, WarningsOfTheActiveStep)
{
    Table t;
    t.start(TestStep::Support);
    EXPECT_TRUE(t.add_warning_to_active_step(0, "a", 0).report);
    EXPECT_FALSE(t.add_warning_to_active_step(0, "a", 0).report); // the same text again
    EXPECT_TRUE(t.add_warning_to_active_step(0, "b", 0).report);  // another text
    EXPECT_TRUE(t.add_warning_to_active_step(0, "x", 2).report);
    EXPECT_TRUE(t.add_warning_to_active_step(0, "y", 2).report); // same id, new text replaces
    EXPECT_TRUE(t.add_warning_to_active_step(1, "y", 2).report); // new level replaces
    EXPECT_EQ(t.record(TestStep::Support).warnings.size(), 3u);
    uint64_t stamp = 0;
    t.finish(TestStep::Support, stamp);
    t.reset(TestStep::Support);
    // A new run raising only "a" drops the rest when done.
    t.start(TestStep::Support);
    EXPECT_TRUE(t.add_warning_to_active_step(0, "a", 0).report);
    EXPECT_TRUE(t.finish(TestStep::Support, stamp));
    ASSERT_EQ(t.record(TestStep::Support).warnings.size(), 1u);
    EXPECT_EQ(t.record(TestStep::Support).warnings[0].message, "a");
}

TEST(StepStateTable, WarningWithoutActiveStepIsDropped)
{
    Table t;
    const StepWarningResult r = t.add_warning_to_active_step(0, "stray", 0);
    EXPECT_EQ(r.step, -1);
    EXPECT_FALSE(r.report);
    for (int s = 0; s < int(TestStep::Count); ++s)
        EXPECT_TRUE(t.record(TestStep(s)).warnings.empty());
}

TEST(StepTimestamps, UniqueAcrossThreads)
{
    constexpr int threads = 8;
    constexpr int per_thread = 2000;
    std::vector<std::vector<uint64_t>> drawn(threads);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&drawn, t] {
            for (int i = 0; i < per_thread; ++i)
                drawn[size_t(t)].push_back(next_step_timestamp());
        });
    for (auto &th : pool)
        th.join();
    std::set<uint64_t> all;
    for (const auto &d : drawn)
        all.insert(d.begin(), d.end());
    EXPECT_EQ(all.size(), size_t(threads * per_thread));
}

TEST(LowMemory, EmptyCallbackMeansGoOn)
{
    PrintBase print;
    int64_t now = 0;
    print.set_memory_probe([] { return uint64_t(100) << 20; }, [&now] { return now += 2 * memory_check_interval_ns; });
    for (int i = 0; i < 5; ++i)
        EXPECT_NO_THROW(print.throw_if_canceled());
    EXPECT_FALSE(print.canceled());
}

TEST(LowMemory, SecondLowReadingAsksAndARefusalCancels)
{
    PrintBase print;
    int64_t now = 0;
    int asked = 0;
    uint64_t available = uint64_t(100) << 20;
    print.set_memory_probe([&available] { return available; }, [&now] { return now += 2 * memory_check_interval_ns; });
    print.set_low_memory_callback([&asked] {
        ++asked;
        return false;
    });
    EXPECT_NO_THROW(print.throw_if_canceled()); // one low reading is tolerated
    available = uint64_t(600) << 20;
    EXPECT_NO_THROW(print.throw_if_canceled()); // enough again resets the count
    available = uint64_t(100) << 20;
    EXPECT_NO_THROW(print.throw_if_canceled());
    EXPECT_EQ(asked, 0);
    EXPECT_THROW(print.throw_if_canceled(), CanceledException);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(print.cancel_status(), 1);
}

TEST(OutputFileName, PlaceholdersStayInsideTheFolder)
{
    struct Row
    {
        std::string object_name;
        std::string format;
    };
    const std::vector<Row> rows = {
        {"../../etc/passwd", "{input_filename_base}.gcode"}, {"..", "{input_filename_base}"},
        {"a\\b\nc", "{input_filename_base}.gcode"},          {"plate", "../{input_filename_base}.gcode"},
        {"plate", "/tmp/{input_filename_base}.gcode"},
    };
    for (const Row &row : rows) {
        PrintBase print;
        ModelObject *mo = print.model().add_object(row.object_name, "", TriangleMesh(its_make_cube(1, 1, 1)));
        if (mo->instances.empty())
            mo->add_instance();
        const std::string name = print.make_output_filename(row.format, ".gcode", "", nullptr);
        EXPECT_EQ(name.find('/'), std::string::npos) << row.object_name << " -> " << name;
        EXPECT_EQ(name.find(".."), std::string::npos) << row.object_name << " -> " << name;
        EXPECT_EQ(name.find('\n'), std::string::npos) << row.object_name << " -> " << name;
        EXPECT_FALSE(name.empty());
    }
}

TEST(OutputFileName, MissingExtensionIsAdded)
{
    PrintBase print;
    ModelObject *mo = print.model().add_object("plate.final.stl", "", TriangleMesh(its_make_cube(1, 1, 1)));
    if (mo->instances.empty())
        mo->add_instance();
    // Only the last extension of the object name is cut.
    EXPECT_EQ(print.make_output_filename("{input_filename_base}.gcode", ".gcode", "", nullptr), "plate.final.gcode");
    EXPECT_EQ(print.make_output_filename("", ".gcode", "", nullptr), "plate.final.gcode");
    EXPECT_EQ(print.make_output_filename("x.txt", ".gcode", "", nullptr), "x.txt");
    EXPECT_EQ(print.make_output_filename("{input_filename_base}", ".gcode", "base", nullptr), "base.gcode");
}

TEST(OutputFilePath, FolderJoinsTheNameAndAFileIsKept)
{
    TempDir dir;
    PrintBase print;
    ModelObject *mo = print.model().add_object("../up", "", TriangleMesh(its_make_cube(1, 1, 1)));
    if (mo->instances.empty())
        mo->add_instance();
    const std::string in_folder = print.make_output_filepath(dir.str(), "");
    EXPECT_EQ(boost::filesystem::path(in_folder).parent_path(), boost::filesystem::path(dir.str()));
    EXPECT_EQ(in_folder.find(".."), std::string::npos);
    const std::string file = dir.file("given.gcode");
    EXPECT_EQ(print.make_output_filepath(file, ""), file);
}
