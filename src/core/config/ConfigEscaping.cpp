#include "core/config/ConfigEscaping.hpp"

namespace Lamvex {

std::string escape_string(const std::string &str)
{
    std::string out;
    out.reserve(str.size() + 2);
    for (char c : str) {
        switch (c) {
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        default: out += c;
        }
    }
    return out;
}

bool unescape_string(const std::string &str, std::string &out)
{
    std::string res;
    res.reserve(str.size());
    for (size_t i = 0; i < str.size(); ++i) {
        char c = str[i];
        if (c == '\\') {
            if (++i == str.size())
                return false;
            c = str[i];
            if (c == 'r')
                c = '\r';
            else if (c == 'n')
                c = '\n';
        }
        res += c;
    }
    out = std::move(res);
    return true;
}

std::string escape_string_list(const std::vector<std::string> &strs)
{
    std::string out;
    for (size_t idx = 0; idx < strs.size(); ++idx) {
        const std::string &s = strs[idx];
        if (idx > 0)
            out += ';';
        // A ";" inside an item also needs quotes: unquoted, the reader would split it.
        bool quote = (s.empty() && strs.size() == 1) || s.find_first_of(" \t\r\n\"\\;") != std::string::npos;
        if (quote) {
            out += '"';
            out += escape_string(s);
            out += '"';
        } else
            out += s;
    }
    return out;
}

bool unescape_string_list(const std::string &str, std::vector<std::string> &out)
{
    if (str.empty())
        return true;
    size_t i = 0;
    const size_t n = str.size();
    for (;;) {
        // Start of an element.
        while (i < n && (str[i] == ' ' || str[i] == '\t'))
            ++i;
        if (i == n)
            return true;
        std::string item;
        if (str[i] == '"') {
            ++i;
            for (;;) {
                if (i == n)
                    return false;
                char c = str[i++];
                if (c == '"')
                    break;
                if (c == '\\') {
                    if (i == n)
                        return false;
                    c = str[i++];
                    if (c == 'r')
                        c = '\r';
                    else if (c == 'n')
                        c = '\n';
                }
                item += c;
            }
        } else {
            size_t end = str.find(';', i);
            if (end == std::string::npos)
                end = n;
            item = str.substr(i, end - i);
            i = end;
        }
        out.emplace_back(std::move(item));
        if (i == n)
            return true;
        while (i < n && (str[i] == ' ' || str[i] == '\t'))
            ++i;
        if (i == n)
            return true;
        if (str[i] != ';')
            return false;
        ++i;
        if (i == n) {
            out.emplace_back();
            return true;
        }
    }
}

} // namespace Lamvex
