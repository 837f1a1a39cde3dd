#ifndef LAMVEX_CORE_UTILS_LOGGING_HPP
#define LAMVEX_CORE_UTILS_LOGGING_HPP

// The process-wide logger is Boost.Log's trivial severity logger:
//     BOOST_LOG_TRIVIAL(warning) << __FUNCTION__ << ": " << text;
// This header configures it by level numbers (0 fatal ... 5 trace).

#include <boost/log/trivial.hpp>

#include <cstdint>
#include <string>

namespace Lamvex {

// Installs the rotating log file data_dir()/log/<file_name>.<N> and then
// set_log_level(level). When <file_name>.0 already exists (another process
// started in the same second), "-<pid>" is added to the name so that its log
// is not truncated.
void set_up_log_file(const std::string &file_name, int level);
// 0..4: fatal, error, warning, info, debug; anything else: trace.
void set_log_level(int level);
int  get_log_level();
// 0 "fatal", 2 "warning", 3 "info", 4 "debug", 5 "trace", otherwise "error".
std::string log_level_name(int level);
// Exact, case-sensitive lookup of the six names. An unknown name throws
// Lamvex::InvalidArgument.
int log_level_from_name(const std::string &name);
// As above; returns false for an unknown name and leaves `level` untouched.
bool log_level_from_name(const std::string &name, int &level);
void flush_log_file();

// " WorkingSet: ...MB; PrivateBytes: ...; Pagefile(peak): ...(...)" or
// " Used memory: N/A"; "" above info unless forced.
std::string memory_info_string(bool force = false);
// Rounded decimal megabytes with thousands separators: "1,235MB".
std::string memory_megabytes_text(uint64_t bytes);
uint64_t get_available_memory();
uint64_t total_physical_memory();

namespace detail {
// set_up_log_file with another rotation size (tests).
void set_up_log_file(const std::string &file_name, int level, uint64_t rotation_size);
// Path of the first file of the most recent set_up_log_file.
std::string current_log_file_pattern();
} // namespace detail

} // namespace Lamvex

#endif
