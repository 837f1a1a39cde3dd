#ifndef LAMVEX_CORE_MESH_SIGNALGUARD_HPP
#define LAMVEX_CORE_MESH_SIGNALGUARD_HPP

// A guard around code that might fault on bad geometry (the mesh booleans).
//
// On Linux a hardware fault (SIGSEGV, SIGFPE, SIGILL) is not turned into a
// return: jumping out of a signal handler skips destructors and can leave
// locks held and the heap half-updated, so the process would go on in an
// undefined state. A child process is no way out either, since the guarded
// action hands its results back through the caller's memory. A fault inside
// the guard is therefore treated as a crash: it reaches the crash handler and
// ends the process. Ordinary exceptions pass through unchanged.

#include <cstdint>
#include <functional>

namespace Lamvex {

enum class SignalGuardDecision { Catch, Pass };

// Whether a fault code (the structured exception codes, e.g. 0xC0000005 for
// an access violation) matches one of the listed signal numbers (4, 8, 11).
SignalGuardDecision signal_guard_filter(int signal_count, const int *signals, uint32_t fault_code);

// Runs the action; see above for what happens on a fault. An empty action
// throws std::bad_function_call. The fallback runs only when a listed fault
// was caught, which on Linux does not happen.
void run_signal_guarded(int signal_count, const int *signals, const std::function<void()> &action,
                        const std::function<void()> &fallback);

} // namespace Lamvex

#endif
