#ifndef LAMVEX_CORE_UTILS_SEMVER_HPP
#define LAMVEX_CORE_UTILS_SEMVER_HPP

// Semantic versions (SemVer 2.0.0 text form) with two additions: a fourth
// number folded into the patch as patch * 100 + build (01.10.01.50 -> patch
// 150), and the pre-release "dev", which sorts below every other pre-release.

#include <optional>
#include <string>

namespace Lamvex {

// The plain record; the texts are malloc'ed and owned by the record.
struct semver_t
{
    int   major{0};
    int   minor{0};
    int   patch{0};
    char *metadata{nullptr};
    char *prerelease{nullptr};
};

// 0 on success, -1 on failure (the record may then be partly set; release it).
// Numbers beyond the 32-bit range saturate at 2147483647, also after folding
// in a fourth part.
int semver_parse(const char *text, semver_t *ver);
// -1, 0 or 1; the metadata is not compared.
int semver_compare(const semver_t &x, const semver_t &y);
int compare_prerelease_text(const char *x, const char *y);
semver_t semver_copy(const semver_t &ver);
void semver_release(semver_t *ver);
char *semver_duplicate_text(const char *text);

class SemanticVersion
{
public:
    SemanticVersion() = default;
    SemanticVersion(int major, int minor, int patch, std::optional<std::string> metadata = std::nullopt,
                    std::optional<std::string> prerelease = std::nullopt);
    // Throws RuntimeError("Could not parse version string: <text>").
    explicit SemanticVersion(const std::string &text);
    SemanticVersion(const SemanticVersion &other);
    SemanticVersion(SemanticVersion &&other) noexcept;
    SemanticVersion &operator=(const SemanticVersion &other);
    SemanticVersion &operator=(SemanticVersion &&other) noexcept;
    ~SemanticVersion();

    static std::optional<SemanticVersion> parse(const std::string &text);

    int maj() const { return m_ver.major; }
    int min() const { return m_ver.minor; }
    int patch() const { return m_ver.patch; }
    std::optional<std::string> metadata() const;
    std::optional<std::string> prerelease() const;
    void set_metadata(std::optional<std::string> text);
    void set_prerelease(std::optional<std::string> text);

    bool operator<(const SemanticVersion &o) const { return semver_compare(m_ver, o.m_ver) < 0; }
    bool operator<=(const SemanticVersion &o) const { return semver_compare(m_ver, o.m_ver) <= 0; }
    bool operator>(const SemanticVersion &o) const { return semver_compare(m_ver, o.m_ver) > 0; }
    bool operator>=(const SemanticVersion &o) const { return semver_compare(m_ver, o.m_ver) >= 0; }
    bool operator==(const SemanticVersion &o) const { return semver_compare(m_ver, o.m_ver) == 0; }
    bool operator!=(const SemanticVersion &o) const { return semver_compare(m_ver, o.m_ver) != 0; }

    // Always four numbers: "2.4.0.1-beta+exp" for "2.4.1-beta+exp".
    std::string to_string() const;

private:
    semver_t m_ver;
};

} // namespace Lamvex

#endif
