#ifndef LAMVEX_CORE_UTILS_SCOPEDTIMER_HPP
#define LAMVEX_CORE_UTILS_SCOPEDTIMER_HPP

// Logs how long a block of code took, at debug level, when the block is left
// (normally or by an exception):
//     { ScopedTimer timer("enumerate_fonts"); ... }
// writes "Timer 'enumerate_fonts' spend 12ms".

#include <chrono>
#include <cstdint>
#include <string>

namespace Lamvex {

class ScopedTimer
{
public:
    explicit ScopedTimer(std::string name) : m_name(std::move(name)), m_start(std::chrono::steady_clock::now()) {}
    // Nothing is measured or written when the log filters debug records out.
    ~ScopedTimer();
    ScopedTimer(const ScopedTimer &) = delete;
    ScopedTimer &operator=(const ScopedTimer &) = delete;

    const std::string &name() const { return m_name; }

private:
    std::string m_name;
    std::chrono::steady_clock::time_point m_start;
};

// Whole milliseconds of a duration, the remainder dropped (1.9 ms is 1).
int64_t whole_milliseconds(std::chrono::nanoseconds elapsed);

} // namespace Lamvex

#endif
