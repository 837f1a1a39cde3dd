#ifndef LAMVEX_CLI_USAGE_HPP
#define LAMVEX_CLI_USAGE_HPP

#include <iosfwd>

namespace Lamvex {

// The program's version as the command line reports it.
extern const char *const cli_version_text;

// The command-line help: header, usage line, every misc, transform and action
// option with its dash spelling (a switch as --name[=0|1]), then the order in
// which settings override each other. Flushes `out`.
void print_usage(std::ostream &out);

} // namespace Lamvex

#endif
