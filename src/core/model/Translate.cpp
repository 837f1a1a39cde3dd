#include "core/model/Translate.hpp"

#include <atomic>

namespace Lamvex {

namespace {
// Written once at start-up and only read afterwards; atomic so that a late
// installation cannot tear the pointer a worker reads.
std::atomic<TranslateCallback> g_translate_callback{nullptr};
} // namespace

void set_translate_callback(TranslateCallback callback) { g_translate_callback.store(callback); }

std::string translate_text(const char *text)
{
    if (text == nullptr)
        return std::string();
    const TranslateCallback callback = g_translate_callback.load();
    return callback != nullptr ? callback(text) : std::string(text);
}

} // namespace Lamvex
