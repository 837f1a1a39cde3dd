#ifndef LAMVEX_CORE_UTILS_TIMEUTILS_HPP
#define LAMVEX_CORE_UTILS_TIMEUTILS_HPP

#include <cstdint>
#include <ctime>
#include <iosfwd>
#include <string>

namespace Lamvex {

enum class TimeBase : int { Local = 0, Utc = 1 };
// Readable: "%Y-%m-%d at %T"; Iso8601Compact: "%Y%m%dT%H%M%SZ".
enum class TimeTextFormat : int { Readable = 0, Iso8601Compact = 1 };

// Whole seconds since 1970-01-01 00:00:00 UTC.
time_t current_utc_seconds();
// The readable format in UTC gets " UTC" appended.
std::string time_format_string(const char *format, TimeBase base);
std::string time_to_text(time_t seconds, TimeBase base, TimeTextFormat format);
// Seconds since the epoch, or -1 for unreadable text or a time before 1970.
int64_t text_to_time(const std::string &text, TimeBase base, TimeTextFormat format);

// Reads the six numbers of one of the known formats; false otherwise.
bool parse_time_fields(const std::string &text, const std::string &format, std::tm &out);
std::string format_calendar_time(const std::tm &t, const std::string &format);

// The short form of a duration text such as "1d 2h 3m 4s": without blanks,
// and with the seconds rounded into the minutes once hours or days show
// ("1d2h3m", "5m40s", "45s", "<1s"). An empty text gives "0s", a negative
// seconds value an empty text.
std::string shorten_time_string(const std::string &text);

// Stream forms: write/read a calendar time with a format (one line).
struct CalendarTimeOut { const std::tm &t; std::string format; };
struct CalendarTimeIn { std::tm &t; std::string format; };
std::ostream &operator<<(std::ostream &os, const CalendarTimeOut &v);
std::istream &operator>>(std::istream &is, CalendarTimeIn &&v);

} // namespace Lamvex

#endif
