#include "core/utils/TextUtils.hpp"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace Lamvex {

std::string xml_escape(std::string text, bool keep_markup)
{
    std::string::size_type pos = 0;
    for (;;) {
        pos = text.find_first_of("\"'&<>", pos);
        if (pos == std::string::npos)
            break;
        const char *repl = nullptr;
        switch (text[pos]) {
        case '"':  repl = "&quot;"; break;
        case '&':  repl = "&amp;"; break;
        case '\'': repl = "&apos;"; break;
        case '<':  repl = keep_markup ? "<" : "&lt;"; break;
        case '>':  repl = keep_markup ? ">" : "&gt;"; break;
        default:   break;
        }
        const size_t len = std::strlen(repl);
        text.replace(pos, 1, repl);
        pos += len;
    }
    return text;
}

std::string xml_escape_attribute(std::string text)
{
    std::string::size_type pos = 0;
    for (;;) {
        pos = text.find_first_of("\t\n\r\"&<", pos);
        if (pos == std::string::npos)
            break;
        const char *repl = nullptr;
        switch (text[pos]) {
        case '\t': repl = "&#x9;"; break;
        case '\n': repl = "&#xA;"; break;
        case '\r': repl = "&#xD;"; break;
        case '"':  repl = "&quot;"; break;
        case '&':  repl = "&amp;"; break;
        default:   repl = "&lt;"; break;
        }
        const size_t len = std::strlen(repl);
        text.replace(pos, 1, repl);
        pos += len;
    }
    return text;
}

std::string xml_unescape(std::string text)
{
    std::string out;
    out.reserve(text.size());
    size_t copied = 0;
    size_t i      = 0;
    while (i < text.size()) {
        if (text[i] == '&') {
            char decoded = 0;
            size_t len   = 0;
            if (text.compare(i, 4, "&lt;") == 0) {
                decoded = '<'; len = 4;
            } else if (text.compare(i, 4, "&gt;") == 0) {
                decoded = '>'; len = 4;
            } else if (text.compare(i, 5, "&amp;") == 0) {
                decoded = '&'; len = 5;
            }
            if (len) {
                out.append(text, copied, i - copied);
                out.push_back(decoded);
                i += len;
                copied = i;
                continue;
            }
        }
        ++i;
    }
    out.append(text, copied, std::string::npos);
    return out;
}

std::string utf8_sanitize(const char *text, size_t len)
{
    static const char replacement[] = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(len);
    const auto *s = reinterpret_cast<const unsigned char *>(text);
    size_t i = 0;
    while (i < len) {
        const unsigned char c = s[i];
        if (c < 0x80) {
            out.push_back(char(c));
            ++i;
            continue;
        }
        size_t n = 0;
        uint32_t cp = 0, min = 0;
        if (c >= 0xC2 && c <= 0xDF) { n = 2; cp = c & 0x1F; min = 0x80; }
        else if (c >= 0xE0 && c <= 0xEF) { n = 3; cp = c & 0x0F; min = 0x800; }
        else if (c >= 0xF0 && c <= 0xF4) { n = 4; cp = c & 0x07; min = 0x10000; }
        size_t k = 1;
        bool ok = n != 0;
        for (; ok && k < n; ++k) {
            if (i + k >= len || (s[i + k] & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        if (ok && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)))
            ok = false;
        if (ok) {
            out.append(text + i, n);
            i += n;
        } else {
            // One replacement per maximal invalid prefix, as a UTF-16 decoder does.
            out.append(replacement);
            i += (n == 0) ? 1 : (k == 0 ? 1 : k);
        }
    }
    return out;
}

std::string to_local_codepage(const char *utf8)
{
    if (utf8 == nullptr || *utf8 == 0)
        return {};
    return utf8_sanitize(utf8, std::strlen(utf8));
}

std::string local_codepage_to_utf8(const char *local)
{
    if (local == nullptr || *local == 0)
        return {};
    return utf8_sanitize(local, std::strlen(local));
}

size_t utf8_char_length(const char *s, size_t remaining)
{
    if (remaining == 0)
        return 0;
    const unsigned char c = static_cast<unsigned char>(*s);
    auto capped = [remaining](size_t n) { return n < remaining ? n : remaining; };
    if (c < 0x80)
        return 1;
    if (c < 0xC0) {
        size_t n = 1;
        while (n < remaining && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80)
            ++n;
        return n;
    }
    if (c < 0xE0) return capped(2);
    if (c < 0xF0) return capped(3);
    if (c < 0xF8) return capped(4);
    if (c < 0xFC) return capped(5);
    if (c < 0xFE) return capped(6);
    return 1;
}

std::string printf_to_string(const char *format, ...)
{
    std::string out(200, '\0');
    va_list args;
    va_start(args, format);
    va_list args2;
    va_copy(args2, args);
    int n = std::vsnprintf(out.data(), out.size(), format, args);
    va_end(args);
    if (n < 0) {
        va_end(args2);
        return {};
    }
    if (size_t(n) + 1 > out.size()) {
        out.assign(size_t(n) + 1, '\0');
        n = std::vsnprintf(out.data(), out.size(), format, args2);
        if (n < 0) {
            va_end(args2);
            return {};
        }
    }
    va_end(args2);
    out.resize(size_t(n));
    return out;
}

} // namespace Lamvex
