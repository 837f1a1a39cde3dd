#include "core/utils/Thread.hpp"

#include "core/utils/TextUtils.hpp"

#include <tbb/task_arena.h>
#include <tbb/task_scheduler_observer.h>

#include <atomic>
#include <locale.h>
#include <memory>
#include <mutex>
#include <vector>

namespace Lamvex {

namespace {

std::thread::id g_main_thread_id;

// The "C" locale of a pool worker for the rest of its life.
struct WorkerLocale
{
    locale_t loc{};
    void     install()
    {
        if (loc)
            return;
        loc = ::newlocale(LC_ALL_MASK, "C", locale_t(0));
        if (loc)
            ::uselocale(loc);
    }
    ~WorkerLocale()
    {
        if (loc) {
            ::uselocale(LC_GLOBAL_LOCALE);
            ::freelocale(loc);
        }
    }
};

class WorkerNamer : public tbb::task_scheduler_observer
{
public:
    WorkerNamer() { observe(true); }
    ~WorkerNamer() override { observe(false); }
    void on_scheduler_entry(bool is_worker) override
    {
        if (!is_worker)
            return;
        thread_local WorkerLocale locale;
        thread_local int          named_index = -1;
        locale.install();
        const int index = tbb::this_task_arena::current_thread_index();
        if (index != named_index && index != tbb::task_arena::not_initialized) {
            set_current_thread_name("lamvex_tbb_" + std::to_string(index));
            named_index = index;
        }
    }
};

// The observers live as long as the process: destroying them during static
// destruction could race the pool's own shutdown.
std::mutex                                 g_namers_mutex;
std::vector<std::unique_ptr<WorkerNamer>> *g_namers = new std::vector<std::unique_ptr<WorkerNamer>>();

} // namespace

void save_main_thread_id() { g_main_thread_id = std::this_thread::get_id(); }
std::thread::id main_thread_id() { return g_main_thread_id; }
bool is_main_thread() { return std::this_thread::get_id() == g_main_thread_id; }

bool set_thread_name(pthread_t thread, const std::string &name)
{
    // The kernel keeps 15 bytes; cut before a partial UTF-8 character.
    size_t len = 0;
    while (len < name.size()) {
        const size_t n = utf8_char_length(name.data() + len, name.size() - len);
        if (len + n > 15)
            break;
        len += n;
    }
    const std::string cut = name.substr(0, len);
    return ::pthread_setname_np(thread, cut.c_str()) == 0;
}

bool set_current_thread_name(const std::string &name) { return set_thread_name(::pthread_self(), name); }

std::optional<std::string> current_thread_name()
{
    char buf[64] = {};
    if (::pthread_getname_np(::pthread_self(), buf, sizeof(buf)) != 0)
        return std::nullopt;
    return std::string(buf);
}

void name_worker_threads()
{
    // Each thread that starts parallel work has an implicit pool arena of its
    // own; the observer watches the arena of the thread that activates it.
    thread_local bool installed = false;
    if (installed)
        return;
    installed = true;
    std::lock_guard<std::mutex> lock(g_namers_mutex);
    g_namers->emplace_back(std::make_unique<WorkerNamer>());
}

} // namespace Lamvex
