#ifndef LAMVEX_CORE_PRINT_STEPSTATE_HPP
#define LAMVEX_CORE_PRINT_STEPSTATE_HPP

// The one step-state machine of a print and of its objects: per step a state,
// a time stamp from one process-wide counter and the warnings the step
// raised, plus the active step. Every table of a print and of its objects is
// guarded by the print's state mutex; the table itself takes no lock.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Lamvex {

enum class StepState : int {
    Invalid = 0, // no valid result; the step must run
    Started = 1, // running, or interrupted while running
    Done = 2,    // result complete and valid
};

struct StepWarning
{
    int level = 0;
    bool current = false; // raised during the step's latest run
    std::string message;
    int message_id = 0; // 0: the warning is identified by its text
};

struct StepStateRecord
{
    StepState state = StepState::Invalid;
    uint64_t timestamp = 0;
    std::vector<StepWarning> warnings;
};

// The next value of the process-wide step time-stamp counter (the first is 1).
// Thread-safe: prints on several threads draw from it at once.
uint64_t next_step_timestamp();
// The value last drawn (0 before any).
uint64_t last_step_timestamp();

// Result of adding a warning: the step it went to (-1 when no step was
// active and nothing was stored) and whether listeners must be told.
struct StepWarningResult
{
    int step = -1;
    bool report = false;
};

// @pre every member function is called with the owning print's state mutex
// held, except active_step(), which may be read without it.
template<typename StepT, size_t N> class StepStateTable
{
public:
    static constexpr size_t step_count = N;

    const StepStateRecord &record(StepT step) const { return m_records[index(step)]; }
    bool is_done(StepT step) const { return m_records[index(step)].state == StepState::Done; }
    int active_step() const { return m_active_step.load(std::memory_order_acquire); }

    // False when the step is done (nothing changes); otherwise marks it
    // started with a new stamp, its warnings not current, and active.
    bool start(StepT step)
    {
        StepStateRecord &r = m_records[index(step)];
        if (r.state == StepState::Done)
            return false;
        r.state = StepState::Started;
        r.timestamp = next_step_timestamp();
        for (StepWarning &w : r.warnings)
            w.current = false;
        m_active_step.store(int(index(step)), std::memory_order_release);
        return true;
    }

    // Marks the step done with a new stamp and drops the warnings its last
    // run did not raise again; true when some were dropped.
    bool finish(StepT step, uint64_t &timestamp)
    {
        StepStateRecord &r = m_records[index(step)];
        r.state = StepState::Done;
        r.timestamp = next_step_timestamp();
        timestamp = r.timestamp;
        m_active_step.store(-1, std::memory_order_release);
        const size_t before = r.warnings.size();
        std::vector<StepWarning> kept;
        kept.reserve(before);
        for (StepWarning &w : r.warnings)
            if (w.current)
                kept.push_back(std::move(w));
        r.warnings = std::move(kept);
        return r.warnings.size() != before;
    }

    // Returns the step to Invalid with a new stamp; false (and no change)
    // when it already is. Warnings and the active step are the caller's.
    bool reset(StepT step)
    {
        StepStateRecord &r = m_records[index(step)];
        if (r.state == StepState::Invalid)
            return false;
        r.state = StepState::Invalid;
        r.timestamp = next_step_timestamp();
        return true;
    }

    void mark_warnings_not_current(StepT step)
    {
        for (StepWarning &w : m_records[index(step)].warnings)
            w.current = false;
    }
    void clear_active_step() { m_active_step.store(-1, std::memory_order_release); }

    // Adds or refreshes a warning of the active step. With no active step the
    // warning has nowhere to go: nothing is stored and step -1 is returned.
    StepWarningResult add_warning_to_active_step(int level, const std::string &text, int message_id)
    {
        const int active = m_active_step.load(std::memory_order_acquire);
        if (active < 0 || size_t(active) >= N)
            return {};
        StepWarningResult result{active, true};
        std::vector<StepWarning> &list = m_records[size_t(active)].warnings;
        StepWarning *found = nullptr;
        for (StepWarning &w : list)
            if (message_id != 0 ? w.message_id == message_id : (w.message_id == 0 && w.message == text)) {
                found = &w;
                break;
            }
        if (found == nullptr) {
            list.push_back(StepWarning{level, true, text, message_id});
        } else if (found->message != text || found->level != level) {
            found->message = text;
            found->level = level;
            found->current = true;
        } else if (found->current) {
            result.report = false;
        } else {
            found->current = true;
        }
        return result;
    }

private:
    static size_t index(StepT step) { return size_t(step); }

    std::array<StepStateRecord, N> m_records;
    // Read by the GUI and by workers without the lock; stored with release
    // order so that a reader seeing -1 also sees the finished state.
    std::atomic<int> m_active_step{-1};
};

} // namespace Lamvex

#endif
