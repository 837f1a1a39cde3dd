#include "core/utils/ScopedTimer.hpp"

#include <boost/log/trivial.hpp>

namespace Lamvex {

ScopedTimer::~ScopedTimer()
{
    // The stream expression is only evaluated when the record is accepted.
    BOOST_LOG_TRIVIAL(debug) << "Timer '" << m_name << "' spend "
                             << whole_milliseconds(std::chrono::steady_clock::now() - m_start) << "ms";
}

int64_t whole_milliseconds(std::chrono::nanoseconds elapsed)
{
    return int64_t(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

} // namespace Lamvex
