#ifndef LAMVEX_CORE_CONFIG_CONFIGFILEWRITER_HPP
#define LAMVEX_CORE_CONFIG_CONFIGFILEWRITER_HPP

#include <string>

namespace Lamvex {

// Writes `content` to a temporary file beside `path`, flushes it to disk and
// renames it over `path`. Throws FileIOError when any step fails; the
// destination then keeps its previous content and no temporary file remains.
void write_file_atomically(const std::string &path, const std::string &content);

} // namespace Lamvex

#endif
