#ifndef LAMVEX_CORE_UTILS_THREAD_HPP
#define LAMVEX_CORE_UTILS_THREAD_HPP

// Thread identity and readable thread names (shown by debuggers, top -H and
// crash reports). Names longer than the system's 15 bytes are cut at a UTF-8
// character boundary.

#include <optional>
#include <pthread.h>
#include <string>
#include <thread>

namespace Lamvex {

void save_main_thread_id();
std::thread::id main_thread_id();
bool is_main_thread();

// Thread names are always available here (pthread_setname_np).
inline bool load_thread_description_functions() { return true; }
bool set_thread_name(pthread_t thread, const std::string &name);
inline bool set_thread_name(std::thread &thread, const std::string &name) { return set_thread_name(thread.native_handle(), name); }
// Any thread object with a pthread native handle (boost::thread, ...).
template<class Thread, class = decltype(std::declval<Thread &>().native_handle())>
bool set_thread_name(Thread &thread, const std::string &name) { return set_thread_name(pthread_t(thread.native_handle()), name); }
bool set_current_thread_name(const std::string &name);
std::optional<std::string> current_thread_name();

// Names every worker of the parallel task pool that serves the calling
// thread "lamvex_tbb_<index>" and puts it into the "C" locale (per thread),
// as the worker enters the pool. Never waits for workers: works with any
// number of them. The first call on a thread installs the naming; later calls
// on that thread return at once.
void name_worker_threads();

} // namespace Lamvex

#endif
