#include "core/utils/LayerPattern.hpp"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>

namespace Lamvex {

namespace {

// Reads the number at the start of `s` as strtol does in base 10; false when
// there is none or it does not fit an int.
bool read_int(const std::string &s, int64_t &out)
{
    if (s.empty())
        return false;
    const char *begin = s.c_str();
    char       *end   = nullptr;
    errno             = 0;
    const long v      = std::strtol(begin, &end, 10);
    if (end == begin || errno == ERANGE || v > INT_MAX || v < INT_MIN)
        return false;
    out = v;
    return true;
}

// "N#K" / "N#" / "N": false when a number cannot be read.
bool read_run(const std::string &piece, int64_t &n, int64_t &k)
{
    const auto hash = piece.find('#');
    if (hash == std::string::npos) {
        k = 1;
        return read_int(piece, n);
    }
    if (!read_int(piece.substr(0, hash), n))
        return false;
    const std::string rest = piece.substr(hash + 1);
    if (rest.empty()) {
        k = 1;
        return true;
    }
    return read_int(rest, k);
}

} // namespace

bool layer_matches_pattern(const std::string &pattern, int layer_index)
{
    if (pattern.empty() || layer_index < 0)
        return false;
    // 64-bit arithmetic throughout: layer + 1, N + K and L mod N cannot overflow.
    const int64_t layer = int64_t(layer_index) + 1;

    std::string p;
    p.reserve(pattern.size());
    for (char c : pattern)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
            p.push_back(c);
    if (p.empty())
        return false;
    if (p.front() == '"' || p.front() == '\'') {
        p.erase(0, 1);
        if (p.empty())
            return false;
    }
    if (p.back() == '"' || p.back() == '\'') {
        p.pop_back();
        if (p.empty())
            return false;
    }

    if (p.find(',') == std::string::npos) {
        int64_t n = 0, k = 1;
        if (!read_run(p, n, k))
            return false;
        return n > 0 && k > 0 && layer >= n && (layer % n) < k;
    }

    size_t start = 0;
    while (start <= p.size()) {
        size_t comma = p.find(',', start);
        if (comma == std::string::npos)
            comma = p.size();
        const std::string piece = p.substr(start, comma - start);
        start = comma + 1;
        if (piece.empty())
            continue;
        int64_t n = 0, k = 1;
        if (!read_run(piece, n, k))
            continue;
        if (piece.find('#') != std::string::npos) {
            if (n > 0 && k > 0 && layer >= n && layer < n + k)
                return true;
        } else if (n == layer) {
            return true;
        }
    }
    return false;
}

} // namespace Lamvex
