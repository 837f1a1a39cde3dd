#ifndef LAMVEX_CORE_PRINT_PRINTBASE_HPP
#define LAMVEX_CORE_PRINT_PRINTBASE_HPP

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "core/config/DynamicConfig.hpp"
#include "core/macro/PlaceholderParser.hpp"
#include "core/model/Model.hpp"
#include "core/model/ObjectID.hpp"

namespace Lamvex {

// Below this much available memory a reading counts as low (bytes).
constexpr uint64_t low_memory_threshold_bytes = uint64_t(512) << 20;
// Memory is read at most this often by the cancellation check (nanoseconds).
constexpr int64_t memory_check_interval_ns = 500'000'000;

// What every print has, whatever its technology: its model copy, the
// callbacks through which it talks to whoever runs it, the cancel status
// polled by the slicing loops, the mutex guarding the step states of the
// print and its objects, and output file names.
class PrintBase : public ObjectBase
{
public:
    struct SlicingStatus
    {
        enum Flags : unsigned {
            ReloadScene = 2,
            UpdatePrintStepWarnings = 16,
            UpdatePrintObjectStepWarnings = 32,
        };
        int percent = 0; // -1 for warning reports
        std::string text;
        unsigned flags = 0;
        ObjectID warning_object_id = 0;
        int warning_step = -1;
        int message_type = 0;
        int warning_level = 0;
    };
    using StatusCallback = std::function<void(const SlicingStatus &)>;
    // Called when a step that may be running is invalidated. It must only
    // record the request (for example store a cancel status): it runs with
    // the state mutex held and must neither wait nor take that mutex.
    using CancelCallback = std::function<void()>;
    // Asked whether to go on when memory runs low; true goes on. May block.
    using LowMemoryCallback = std::function<bool()>;
    using MemoryProbe = std::function<uint64_t()>;
    using ClockNs = std::function<int64_t()>;

    PrintBase();
    PrintBase(const PrintBase &) = delete;
    PrintBase &operator=(const PrintBase &) = delete;
    ~PrintBase() override;

    const Model &model() const { return m_model; }
    Model &model() { return m_model; }

    // Callbacks are set while no processing runs. An empty one is allowed: no
    // status listener logs instead, an empty cancel callback does nothing, an
    // empty low-memory callback answers "go on" (with one logged warning).
    void set_status_callback(StatusCallback cb) { m_status_callback = std::move(cb); }
    void set_cancel_callback(CancelCallback cb) { m_cancel_callback = std::move(cb); }
    void set_low_memory_callback(LowMemoryCallback cb) { m_low_memory_callback = std::move(cb); }
    CancelCallback cancel_callback() const { return m_cancel_callback; }
    // Replaces the memory reading and the monotonic clock of the watchdog
    // (tests and tools); empty functions restore the system ones.
    void set_memory_probe(MemoryProbe probe, ClockNs clock);

    void set_status(int percent, const std::string &text, unsigned flags = 0, int warning_step = -1) const;
    // Tells listeners that the warnings of a step changed; `object` is the
    // print object whose step it is, null for a print step.
    void status_update_warnings(int step, int level, const std::string &message, const ObjectBase *object,
                                int message_type) const;

    // Throws CanceledException when cancellation was requested; at most twice
    // a second reads free memory and may ask the low-memory callback.
    void throw_if_canceled() const;
    // The memory part of the check alone; never called with the state mutex
    // held, since the question may block until somebody answers.
    void check_memory() const;
    bool canceled() const { return m_cancel_status.load(std::memory_order_relaxed) != 0; }
    int cancel_status() const { return m_cancel_status.load(std::memory_order_relaxed); }
    // Records a cancellation request; safe from any thread, never blocks.
    void cancel(int status = 1) { m_cancel_status.exchange(status == 0 ? 1 : status, std::memory_order_acq_rel); }
    // Clears the cancel status and the low-memory answer for a new run.
    void restart();

    std::mutex &state_mutex() const { return m_state_mutex; }

    // Skips the checks that only warn (support necessity, path conflicts).
    bool no_check() const { return m_no_check; }
    void set_no_check(bool no_check) { m_no_check = no_check; }

    // The output file name from a template. Placeholder values taken from
    // object and plate names lose separators and control characters, and a
    // result that would leave its folder keeps only its last component.
    // Throws PlaceholderParserError.
    std::string make_output_filename(const std::string &format, const std::string &default_ext,
                                     const std::string &filename_base, const DynamicConfig *config_override) const;
    void fill_object_placeholders(DynamicConfig &config, const std::string &default_ext) const;
    // The output file name of this print's technology.
    virtual std::string output_filename(const std::string &filename_base) const;
    // The path to write to: inside `path` when it names a folder, `path`
    // itself otherwise; with no path, beside the model's proposed export
    // file. The file name never leaves its folder.
    std::string make_output_filepath(const std::string &path, const std::string &filename_base) const;

protected:
    Model m_model;
    PlaceholderParser m_placeholder_parser;

private:
    uint64_t read_available_memory() const;
    int64_t now_ns() const;

    StatusCallback m_status_callback;
    CancelCallback m_cancel_callback;
    LowMemoryCallback m_low_memory_callback;
    MemoryProbe m_memory_probe;
    ClockNs m_clock;
    std::atomic<int> m_cancel_status{0};
    mutable std::atomic<bool> m_low_memory_answered{false};
    mutable std::atomic<int> m_low_memory_count{0};
    mutable std::atomic<int64_t> m_last_memory_check{0};
    mutable std::atomic<bool> m_empty_low_memory_warned{false};
    mutable std::mutex m_state_mutex;
    bool m_no_check = false;
};

// A placeholder value made safe for a file name: path separators, control
// characters and a leading run of dots become "_"; "." and ".." cannot result.
std::string sanitize_file_name_component(const std::string &text);

} // namespace Lamvex

#endif
