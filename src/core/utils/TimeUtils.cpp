#include "core/utils/TimeUtils.hpp"

#include <chrono>
#include <cstdio>
#include <istream>
#include <locale>
#include <map>
#include <ostream>
#include <sstream>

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

} // namespace Lamvex
