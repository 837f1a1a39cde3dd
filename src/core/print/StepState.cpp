#include "core/print/StepState.hpp"

namespace Lamvex {

namespace {
// Shared by every print and print object of the process, so that stamps
// order all state changes.
std::atomic<uint64_t> g_last_step_timestamp{0};
} // namespace

uint64_t next_step_timestamp() { return g_last_step_timestamp.fetch_add(1, std::memory_order_acq_rel) + 1; }

uint64_t last_step_timestamp() { return g_last_step_timestamp.load(std::memory_order_acquire); }

} // namespace Lamvex
