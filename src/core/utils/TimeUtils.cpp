#include "core/utils/TimeUtils.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <istream>
#include <limits>
#include <locale>
#include <map>
#include <ostream>
#include <sstream>
#include <string_view>

#include "core/utils/LocalesUtils.hpp"

namespace Lamvex {

namespace {

const char *const readable_format = "%Y-%m-%d at %T";
const char *const compact_format  = "%Y%m%dT%H%M%SZ";

const std::map<std::string, std::string> &time_scan_patterns()
{
    static const std::map<std::string, std::string> patterns{
        {readable_format, "%04d-%02d-%02d at %02d:%02d:%02d"},
        {std::string(readable_format) + " UTC", "%04d-%02d-%02d at %02d:%02d:%02d UTC"},
        {compact_format, "%04d%02d%02dT%02d%02d%02dZ"},
    };
    return patterns;
}

const char *format_of(TimeTextFormat f)
{
    switch (f) {
    case TimeTextFormat::Readable: return readable_format;
    case TimeTextFormat::Iso8601Compact: return compact_format;
    }
    return "";
}

std::tm empty_tm()
{
    std::tm t{};
    t.tm_isdst = -1;
    return t;
}

} // namespace

time_t current_utc_seconds()
{
    return time_t(std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

std::string time_format_string(const char *format, TimeBase base)
{
    std::string out = format ? format : "";
    if (base == TimeBase::Utc && out == readable_format)
        out += " UTC";
    return out;
}

std::string format_calendar_time(const std::tm &t, const std::string &format)
{
    char buf[200];
    const size_t n = std::strftime(buf, sizeof(buf), format.c_str(), &t);
    return std::string(buf, n);
}

std::string time_to_text(time_t seconds, TimeBase base, TimeTextFormat format)
{
    const std::string fmt = time_format_string(format_of(format), base);
    if (fmt.empty())
        return {};
    std::tm t = empty_tm();
    if (base == TimeBase::Local) {
        if (!::localtime_r(&seconds, &t))
            return {};
    } else if (base == TimeBase::Utc) {
        if (!::gmtime_r(&seconds, &t))
            return {};
    } else
        return {};
    return format_calendar_time(t, fmt);
}

bool parse_time_fields(const std::string &text, const std::string &format, std::tm &out)
{
    const auto &patterns = time_scan_patterns();
    const auto  it       = patterns.find(format);
    if (it == patterns.end())
        return false;
    int y, mo, d, h, mi, s;
    if (std::sscanf(text.c_str(), it->second.c_str(), &y, &mo, &d, &h, &mi, &s) != 6)
        return false;
    out.tm_year = y - 1900;
    out.tm_mon  = mo - 1;
    out.tm_mday = d;
    out.tm_hour = h;
    out.tm_min  = mi;
    out.tm_sec  = s;
    return true;
}

int64_t text_to_time(const std::string &text, TimeBase base, TimeTextFormat format)
{
    const std::string fmt = time_format_string(format_of(format), base);
    std::istringstream ss(text);
    ss.imbue(std::locale::classic());
    std::string line;
    if (!std::getline(ss, line))
        return -1;
    std::tm t = empty_tm();
    if (!parse_time_fields(line, fmt, t))
        return -1;
    time_t r;
    if (base == TimeBase::Local)
        r = std::mktime(&t);
    else if (base == TimeBase::Utc)
        r = ::timegm(&t);
    else
        return -1;
    return r < 0 ? -1 : int64_t(r);
}

std::ostream &operator<<(std::ostream &os, const CalendarTimeOut &v) { return os << format_calendar_time(v.t, v.format); }

std::istream &operator>>(std::istream &is, CalendarTimeIn &&v)
{
    std::string line;
    if (!std::getline(is, line) || !parse_time_fields(line, v.format, v.t))
        is.setstate(std::ios::failbit);
    return is;
}

std::string shorten_time_string(const std::string &text)
{
    int days = 0, hours = 0, minutes = 0, seconds = 0;
    float fraction = 0.f;
    // The first unit letter found anywhere decides the format; fields that do
    // not match keep 0.
    if (text.find('d') != std::string::npos) {
        std::sscanf(text.c_str(), "%dd %dh %dm %ds", &days, &hours, &minutes, &seconds);
    } else if (text.find('h') != std::string::npos) {
        std::sscanf(text.c_str(), "%dh %dm %ds", &hours, &minutes, &seconds);
    } else if (text.find('m') != std::string::npos) {
        std::sscanf(text.c_str(), "%dm %ds", &minutes, &seconds);
    } else if (text.find('s') != std::string::npos) {
        // Skips blanks like %f would, and reads the decimal point whatever
        // the locale.
        const size_t start = std::min(text.find_first_not_of(" \t\n\r\f\v"), text.size());
        size_t used = 0;
        const double value = parse_double_decimal_point(std::string_view(text).substr(start), &used);
        if (used > 0 && std::isfinite(value)) {
            constexpr double int_limit = double(std::numeric_limits<int>::max());
            fraction = float(value);
            seconds = int(std::max(-int_limit, std::min(int_limit, std::trunc(value))));
        }
    }
    constexpr int half_minute_s = 30;
    if (days + hours > 0 && seconds >= half_minute_s) {
        if (++minutes == 60) {
            minutes = 0;
            if (++hours == 24) {
                hours = 0;
                ++days;
            }
        }
    }
    char buf[64];
    if (days >= 1)
        std::snprintf(buf, sizeof(buf), "%dd%dh%dm", days, hours, minutes);
    else if (hours >= 1)
        std::snprintf(buf, sizeof(buf), "%dh%dm", hours, minutes);
    else if (minutes >= 1)
        std::snprintf(buf, sizeof(buf), "%dm%ds", minutes, seconds);
    else if (seconds >= 1)
        std::snprintf(buf, sizeof(buf), "%ds", seconds);
    else if (fraction > 0.f && fraction < 1.f)
        return "<1s";
    else if (seconds == 0)
        return "0s";
    else
        return std::string();
    return buf;
}

} // namespace Lamvex
