#ifndef LAMVEX_CORE_CONFIG_CONFIGFILES_HPP
#define LAMVEX_CORE_CONFIG_CONFIGFILES_HPP

// Reading configuration files. The loaders themselves are members of
// ConfigBase (JSON presets, INI text, the configuration block of G-code files),
// implemented in ConfigFiles.cpp; this is how they open and read a file:
// only regular files are read, since a FIFO or a device given as a
// configuration would block the reader or never end, and a UTF-8 byte-order
// mark, which editors on Windows like to put first, is skipped so that it
// neither hides the first key nor turns a header comment into a broken line.

#include "core/utils/RegularFile.hpp"
#include <cstdio>
#include <string>

namespace Lamvex {

// The UTF-8 encoding of U+FEFF.
constexpr char utf8_bom[] = "\xEF\xBB\xBF";
constexpr size_t utf8_bom_length = sizeof(utf8_bom) - 1;

// `text` without a leading byte-order mark (the text itself when it has none).
std::string without_utf8_bom(const std::string &text);

// A configuration file open for reading, positioned behind its byte-order mark.
class ConfigFileReader
{
public:
    // Opens `path` without blocking and checks that it is a regular file.
    // @throws FileIOError "Opening configuration file failed: <why> (<path>)",
    //         with the errno of the failed call (0 when the path is no regular file).
    explicit ConfigFileReader(const std::string &path);
    ~ConfigFileReader();
    ConfigFileReader(const ConfigFileReader &) = delete;
    ConfigFileReader &operator=(const ConfigFileReader &) = delete;

    // The rest of the file. @throws FileIOError when reading fails.
    std::string read_all();
    // The next line without its line end ("\n" or "\r\n"); false at the end of
    // the file. @throws FileIOError when reading fails.
    bool get_line(std::string &line);
    // Back to the start of the file, behind its byte-order mark.
    void rewind();

private:
    void skip_bom();
    [[noreturn]] void throw_read_error() const;

    std::string m_path;
    FilePtr m_file;
    char *m_line_buffer = nullptr;
    size_t m_line_capacity = 0;
};

// The whole content of a configuration file, without its byte-order mark.
// @throws FileIOError as ConfigFileReader does.
std::string read_config_file(const std::string &path);

} // namespace Lamvex

#endif // LAMVEX_CORE_CONFIG_CONFIGFILES_HPP
