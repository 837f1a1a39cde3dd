#include "core/utils/Semver.hpp"

#include "core/utils/Exception.hpp"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace Lamvex {

namespace {

const char *const allowed_chars = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-+";
constexpr size_t max_text_len = 255;
constexpr size_t max_part_len = 50;

// Reads a whole part as a non-negative decimal number, saturating at INT_MAX.
bool read_number(const char *part, size_t len, int &out)
{
    if (len > max_part_len)
        return false;
    if (len == 0) {
        out = 0;
        return true;
    }
    char buf[max_part_len + 1];
    std::memcpy(buf, part, len);
    buf[len] = 0;
    char *end = nullptr;
    errno = 0;
    const long v = std::strtol(buf, &end, 10);
    if (end != buf + len)
        return false;
    out = v > INT_MAX ? INT_MAX : (v < INT_MIN ? INT_MIN : int(v));
    return true;
}

// An identifier is numeric when strtol reads it to its end (empty: 0).
bool numeric_identifier(const char *s, size_t len, long &out)
{
    if (len == 0) {
        out = 0;
        return true;
    }
    std::string buf(s, len);
    char *end = nullptr;
    out = std::strtol(buf.c_str(), &end, 10);
    return end == buf.c_str() + len;
}

} // namespace

char *semver_duplicate_text(const char *text)
{
    if (text == nullptr)
        return nullptr;
    const size_t len = std::strlen(text);
    char *out = static_cast<char *>(std::malloc(len + 1));
    if (out)
        std::memcpy(out, text, len + 1);
    return out;
}

int semver_parse(const char *text, semver_t *ver)
{
    if (text == nullptr || ver == nullptr)
        return -1;
    const size_t len = std::strlen(text);
    if (len > max_text_len || std::strspn(text, allowed_chars) != len)
        return -1;
    char buf[max_text_len + 1] = {};
    std::memcpy(buf, text, len);

    ver->metadata   = nullptr;
    ver->prerelease = nullptr;
    if (char *plus = std::strchr(buf, '+')) {
        ver->metadata = semver_duplicate_text(plus + 1);
        if (!ver->metadata)
            return -1;
        *plus = 0;
    }
    if (char *minus = std::strchr(buf, '-')) {
        ver->prerelease = semver_duplicate_text(minus + 1);
        if (!ver->prerelease)
            return -1;
        *minus = 0;
    }

    ver->patch = 0;
    int parts  = 0;
    const char *p = buf;
    for (;;) {
        const char *dot = std::strchr(p, '.');
        const size_t n  = dot ? size_t(dot - p) : std::strlen(p);
        int value = 0;
        if (!read_number(p, n, value))
            return -1;
        switch (++parts) {
        case 1: ver->major = value; break;
        case 2: ver->minor = value; break;
        case 3: ver->patch = value; break;
        case 4: {
            // Folded without overflow: patch * 100 + build, saturated.
            const int64_t folded = int64_t(ver->patch) * 100 + int64_t(value);
            ver->patch = folded > INT_MAX ? INT_MAX : (folded < INT_MIN ? INT_MIN : int(folded));
            break;
        }
        default: return -1;
        }
        if (!dot)
            break;
        p = dot + 1;
    }
    return parts >= 2 ? 0 : -1;
}

int compare_prerelease_text(const char *x, const char *y)
{
    if (!x && !y) return 0;
    if (!x) return 1;
    if (!y) return -1;
    const bool xdev = std::strcmp(x, "dev") == 0, ydev = std::strcmp(y, "dev") == 0;
    if (xdev && ydev) return 0;
    if (xdev) return -1;
    if (ydev) return 1;
    for (;;) {
        const char *xd = std::strchr(x, '.');
        const char *yd = std::strchr(y, '.');
        const size_t xl = xd ? size_t(xd - x) : std::strlen(x);
        const size_t yl = yd ? size_t(yd - y) : std::strlen(y);
        long xn = 0, yn = 0;
        const bool xnum = numeric_identifier(x, xl, xn), ynum = numeric_identifier(y, yl, yn);
        if (xnum && ynum) {
            if (xn != yn)
                return xn < yn ? -1 : 1;
        } else if (xnum) {
            return -1;
        } else if (ynum) {
            return 1;
        } else {
            const int c = std::strncmp(x, y, xl < yl ? xl : yl);
            if (c != 0)
                return c < 0 ? -1 : 1;
            if (xl != yl)
                return xl < yl ? -1 : 1;
        }
        if (!xd)
            return yd ? -1 : 0;
        if (!yd)
            return 1;
        x = xd + 1;
        y = yd + 1;
    }
}

int semver_compare(const semver_t &x, const semver_t &y)
{
    if (x.major != y.major) return x.major < y.major ? -1 : 1;
    if (x.minor != y.minor) return x.minor < y.minor ? -1 : 1;
    if (x.patch != y.patch) return x.patch < y.patch ? -1 : 1;
    return compare_prerelease_text(x.prerelease, y.prerelease);
}

semver_t semver_copy(const semver_t &ver)
{
    semver_t out;
    out.major      = ver.major;
    out.minor      = ver.minor;
    out.patch      = ver.patch;
    out.metadata   = semver_duplicate_text(ver.metadata);
    out.prerelease = semver_duplicate_text(ver.prerelease);
    return out;
}

void semver_release(semver_t *ver)
{
    if (!ver)
        return;
    std::free(ver->metadata);
    std::free(ver->prerelease);
    ver->metadata   = nullptr;
    ver->prerelease = nullptr;
}

SemanticVersion::SemanticVersion(int major, int minor, int patch, std::optional<std::string> metadata,
                                 std::optional<std::string> prerelease)
{
    m_ver.major = major;
    m_ver.minor = minor;
    m_ver.patch = patch;
    if (metadata)
        m_ver.metadata = semver_duplicate_text(metadata->c_str());
    if (prerelease)
        m_ver.prerelease = semver_duplicate_text(prerelease->c_str());
}

SemanticVersion::SemanticVersion(const std::string &text)
{
    auto v = parse(text);
    if (!v)
        throw RuntimeError("Could not parse version string: " + text);
    *this = std::move(*v);
}

SemanticVersion::SemanticVersion(const SemanticVersion &other) : m_ver(semver_copy(other.m_ver)) {}

SemanticVersion::SemanticVersion(SemanticVersion &&other) noexcept : m_ver(other.m_ver) { other.m_ver = semver_t{}; }

SemanticVersion &SemanticVersion::operator=(const SemanticVersion &other)
{
    if (this != &other) {
        semver_release(&m_ver);
        m_ver = semver_copy(other.m_ver);
    }
    return *this;
}

SemanticVersion &SemanticVersion::operator=(SemanticVersion &&other) noexcept
{
    if (this != &other) {
        semver_release(&m_ver);
        m_ver       = other.m_ver;
        other.m_ver = semver_t{};
    }
    return *this;
}

SemanticVersion::~SemanticVersion() { semver_release(&m_ver); }

std::optional<SemanticVersion> SemanticVersion::parse(const std::string &text)
{
    // Texts with an embedded NUL are not versions.
    if (text.find('\0') != std::string::npos)
        return std::nullopt;
    semver_t ver;
    if (semver_parse(text.c_str(), &ver) != 0) {
        semver_release(&ver);
        return std::nullopt;
    }
    SemanticVersion out;
    out.m_ver = ver;
    return out;
}

std::optional<std::string> SemanticVersion::metadata() const
{
    return m_ver.metadata ? std::optional<std::string>(m_ver.metadata) : std::nullopt;
}

std::optional<std::string> SemanticVersion::prerelease() const
{
    return m_ver.prerelease ? std::optional<std::string>(m_ver.prerelease) : std::nullopt;
}

void SemanticVersion::set_metadata(std::optional<std::string> text)
{
    std::free(m_ver.metadata);
    m_ver.metadata = text ? semver_duplicate_text(text->c_str()) : nullptr;
}

void SemanticVersion::set_prerelease(std::optional<std::string> text)
{
    std::free(m_ver.prerelease);
    m_ver.prerelease = text ? semver_duplicate_text(text->c_str()) : nullptr;
}

std::string SemanticVersion::to_string() const
{
    std::string out = std::to_string(m_ver.major) + "." + std::to_string(m_ver.minor) + "." +
                      std::to_string(m_ver.patch / 100) + "." + std::to_string(m_ver.patch % 100);
    if (m_ver.prerelease)
        out += std::string("-") + m_ver.prerelease;
    if (m_ver.metadata)
        out += std::string("+") + m_ver.metadata;
    return out;
}

} // namespace Lamvex
