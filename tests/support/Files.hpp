#ifndef LAMVEX_TESTS_SUPPORT_FILES_HPP
#define LAMVEX_TESTS_SUPPORT_FILES_HPP

#include <fstream>
#include <sstream>
#include <string>

// The whole content of a file as bytes; empty when it cannot be opened.
inline std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

#endif
