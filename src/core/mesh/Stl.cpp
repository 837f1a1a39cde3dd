// Reading and writing STL files and the other plain mesh formats.
//
// The reader is built for hostile input: only regular files are opened, a
// binary file is only accepted when its size is a header, a facet count and
// whole facets (told before the facets are read into memory); a facet count
// that disagrees with the size is common among exporters, so the size wins
// and the disagreement is logged as a warning. ASCII is parsed by
// tokens (any line layout), coordinates that are not finite drop their facet
// (counted), and every failure leaves a message in the record's `error`.

#include "core/mesh/Stl.hpp"
#include "core/mesh/MeshDetail.hpp"
#include "core/utils/Exception.hpp"
#include "core/utils/LocalesUtils.hpp"
#include "core/utils/RegularFile.hpp"

#include <fast_float/fast_float.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace Lamvex {

using mesh_detail::cat;
using mesh_detail::log_line;
using mesh_detail::LogLevel;
using mesh_detail::stream_ok;
using mesh_detail::write_file_reporting;
using mesh_detail::write_formatted;

// ---- tag words -------------------------------------------------------------

namespace {
std::mutex  g_tag_mutex;
std::string g_tag_word_1;
std::string g_tag_word_2;
} // namespace

std::pair<std::string, std::string> stl_tag_words()
{
    std::lock_guard<std::mutex> lock(g_tag_mutex);
    return {g_tag_word_1, g_tag_word_2};
}

static void set_tag_words(const std::string &a, const std::string &b)
{
    std::lock_guard<std::mutex> lock(g_tag_mutex);
    g_tag_word_1 = a;
    g_tag_word_2 = b;
}

// Reads the tag words from the rest of an ASCII solid line. "QZ" followed by
// one separator and three words "1.0 w1 w2" sets them; another version keeps
// them; no "QZ" or fewer words empties them.
static void update_tag_words_from_solid_name(const std::string &name, std::string &t1, std::string &t2)
{
    size_t pos = name.find("QZ");
    if (pos == std::string::npos) {
        t1.clear();
        t2.clear();
        return;
    }
    std::vector<std::string> words;
    size_t i = pos + 3;
    // Words are cut at 255 characters: nothing is read into fixed buffers.
    while (i < name.size() && words.size() < 3) {
        while (i < name.size() && std::isspace((unsigned char)name[i]))
            ++i;
        if (i >= name.size())
            break;
        size_t j = i;
        while (j < name.size() && !std::isspace((unsigned char)name[j]))
            ++j;
        words.emplace_back(name.substr(i, std::min<size_t>(j - i, 255)));
        i = j;
    }
    if (pos + 3 > name.size() || words.size() < 3) {
        t1.clear();
        t2.clear();
    } else if (words[0] == "1.0") {
        t1 = words[1];
        t2 = words[2];
    }
}

// ---- lists and bounds --------------------------------------------------------

void stl_prepare_lists(stl_mesh_record &rec)
{
    rec.facets.assign(rec.stats.facet_count, stl_face());
    rec.links.assign(rec.stats.facet_count, stl_face_links());
}

void stl_grow_lists(stl_mesh_record &rec)
{
    rec.facets.resize(rec.stats.facet_count);
    rec.links.resize(rec.stats.facet_count);
}

void stl_update_bounds(stl_mesh_record &rec, const stl_face &f, bool &first)
{
    auto &s = rec.stats;
    if (first) {
        s.min_corner = s.max_corner = f.vertices[0];
        Vector3f d = (f.vertices[1] - f.vertices[0]).cwiseAbs();
        s.min_edge_extent = d.maxCoeff();
        first = false;
    }
    for (const Vector3f &v : f.vertices) {
        s.min_corner = s.min_corner.cwiseMin(v);
        s.max_corner = s.max_corner.cwiseMax(v);
    }
}

static void finish_bounds(stl_mesh_stats &s)
{
    s.size = s.max_corner - s.min_corner;
    s.diagonal_length = std::sqrt(s.size.x() * s.size.x() + s.size.y() * s.size.y() + s.size.z() * s.size.z());
}

static bool facet_is_finite(const stl_face &f)
{
    for (const Vector3f &v : f.vertices)
        if (!std::isfinite(v.x()) || !std::isfinite(v.y()) || !std::isfinite(v.z()))
            return false;
    return true;
}

// ---- reading -------------------------------------------------------------------

namespace {

inline float read_le_float(const unsigned char *p)
{
    uint32_t u = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

inline uint32_t read_le_u32(const unsigned char *p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

bool starts_with_solid(const unsigned char *data, size_t size)
{
    size_t i = 0;
    while (i < size && (data[i] == ' ' || data[i] == '\t' || data[i] == '\r' || data[i] == '\n'))
        ++i;
    static const char kw[] = "solid";
    if (size - i < 5)
        return false;
    for (int k = 0; k < 5; ++k)
        if (std::tolower(data[i + k]) != kw[k])
            return false;
    return true;
}

// Bytes looked at to tell an ASCII file from a binary one.
constexpr size_t k_text_probe_bytes = 4096;

// Why a binary file of `size` bytes is refused. @pre the size holds a header
// and a facet count but no whole number of facets after them.
std::string binary_size_error(const std::string &name, uint64_t size)
{
    return cat("stl_open_count_facets: The file ", name, " has the wrong size: ", size,
               " bytes is not a header, a facet count and whole 50-byte facets (truncated file?).");
}

// A binary body larger than this many facets cannot be counted in a record.
constexpr uint64_t k_max_binary_facets = UINT32_MAX;

std::string too_many_facets_error(const std::string &name, uint64_t facets)
{
    return cat("stl_open_count_facets: ", name, " has too many facets: ", facets, ", at most ", k_max_binary_facets,
               " are read.");
}

// True when the bytes hold no NUL. Binary facets almost always carry zero
// bytes (small numbers, the attribute bytes, the facet count), so a binary
// file whose header begins with "solid" fails this quickly.
bool looks_like_text(const unsigned char *data, size_t size)
{
    return std::memchr(data, 0, size) == nullptr;
}

// The progress callable set its cancel flag: the read answers false, which
// is not an error of the file.
struct ReadCancelled
{};

struct Reader
{
    stl_mesh_record            &rec;
    const unsigned char        *data;
    size_t                      size;
    const std::string          &name;
    const stl_read_progress_fn &progress;
    std::string                 tag1, tag2;

    // Ends the read: the reason is logged and stored once, by stl_load_buffer.
    [[noreturn]] bool fail(const std::string &msg) { throw RuntimeError(msg); }

    // Calls the progress callable; throws ReadCancelled when it asked to cancel.
    bool report(uint32_t i, uint32_t total, uint32_t interval)
    {
        if (!progress || interval == 0 || i % interval != 0)
            return true;
        bool cancel = false;
        progress(int(std::min<uint32_t>(i, INT32_MAX)), int(std::min<uint32_t>(total, INT32_MAX)), cancel, tag1, tag2);
        if (cancel)
            throw ReadCancelled();
        return true;
    }

    bool store(const stl_face &f, bool &first, uint32_t &stored)
    {
        if (!facet_is_finite(f)) {
            ++rec.stats.nonfinite_facets;
            ++rec.stats.facets_removed;
            return true;
        }
        rec.facets[stored] = f;
        ++stored;
        stl_update_bounds(rec, f, first);
        return true;
    }

    void finish(uint32_t stored)
    {
        rec.stats.facet_count = stored;
        rec.facets.resize(stored);
        rec.links.resize(stored);
        finish_bounds(rec.stats);
    }

    bool read_binary(size_t header_length)
    {
        auto &s = rec.stats;
        s.encoding = stl_encoding::from_binary;
        const uint64_t body = uint64_t(size) - header_length - 4;
        const uint64_t count = body / 50;
        s.header.assign(header_length + 1, 0);
        std::memcpy(s.header.data(), data, header_length);
        s.facet_count = uint32_t(count);
        s.initial_facet_count = int32_t(std::min<uint64_t>(count, INT32_MAX));
        stl_prepare_lists(rec);
        tag1.clear();
        tag2.clear();
        const uint32_t interval = s.facet_count / 5 + 1;
        bool first = true;
        uint32_t stored = 0;
        const unsigned char *p = data + header_length + 4;
        for (uint32_t i = 0; i < s.facet_count; ++i, p += 50) {
            if (!report(i, s.facet_count, interval))
                return false;
            stl_face f;
            f.normal = Vector3f(read_le_float(p), read_le_float(p + 4), read_le_float(p + 8));
            for (int k = 0; k < 3; ++k)
                f.vertices[k] = Vector3f(read_le_float(p + 12 + 12 * k), read_le_float(p + 16 + 12 * k),
                                         read_le_float(p + 20 + 12 * k));
            f.attribute_bytes = {p[48], p[49]};
            store(f, first, stored);
        }
        finish(stored);
        return true;
    }

    // ---- ASCII -----------------------------------------------------------------
    size_t pos = 0;

    void skip_ws()
    {
        while (pos < size && std::isspace(data[pos]))
            ++pos;
    }
    // Next white-space separated token; empty at the end of the input.
    std::pair<const char *, size_t> token()
    {
        skip_ws();
        size_t b = pos;
        while (pos < size && !std::isspace(data[pos]))
            ++pos;
        return {reinterpret_cast<const char *>(data + b), pos - b};
    }
    static bool is_kw(std::pair<const char *, size_t> t, const char *kw)
    {
        size_t n = std::strlen(kw);
        if (t.second != n)
            return false;
        for (size_t i = 0; i < n; ++i)
            if (std::tolower((unsigned char)t.first[i]) != kw[i])
                return false;
        return true;
    }
    static bool parse_float(std::pair<const char *, size_t> t, float &out)
    {
        const char *b = t.first, *e = t.first + t.second;
        if (b != e && *b == '+')
            ++b;
        if (b == e)
            return false;
        auto r = fast_float::from_chars(b, e, out, fast_float::chars_format::general);
        return r.ec == std::errc() && r.ptr == e;
    }
    // The rest of the line (a solid's name). When the line goes on with one
    // of the keywords (a whole file on one line), the name stops before it.
    std::string rest_of_line(std::initializer_list<const char *> stop_words)
    {
        while (pos < size && (data[pos] == ' ' || data[pos] == '\t'))
            ++pos;
        size_t b = pos;
        size_t eol = pos;
        while (eol < size && data[eol] != '\n' && data[eol] != '\r')
            ++eol;
        size_t e = eol;
        for (size_t q = b; q < eol;) {
            while (q < eol && std::isspace(data[q]))
                ++q;
            size_t t0 = q;
            while (q < eol && !std::isspace(data[q]))
                ++q;
            std::pair<const char *, size_t> tok{reinterpret_cast<const char *>(data + t0), q - t0};
            bool stop = false;
            for (const char *w : stop_words)
                stop = stop || is_kw(tok, w);
            if (stop && tok.second > 0) {
                e = t0;
                break;
            }
        }
        pos = e;
        size_t ne = e;
        while (ne > b && std::isspace(data[ne - 1]))
            --ne;
        ne = std::min(ne, b + 2047);
        return std::string(reinterpret_cast<const char *>(data + b), ne - b);
    }

    bool syntax_error(const std::string &what)
    {
        // Offset in bytes helps locating the fault in a large file.
        return fail(cat("Something is syntactically very wrong with this ASCII STL! ", name, ": ", what,
                        " (at byte ", pos, ")"));
    }

    bool read_ascii(size_t header_length)
    {
        auto &s = rec.stats;
        s.encoding = stl_encoding::from_ascii;
        s.header.assign(header_length + 1, 0);
        for (size_t i = 0; i < header_length && i < size && data[i] != '\n'; ++i)
            s.header[i] = char(data[i]);

        // Expected facet count, for progress and reservation only.
        uint64_t expected = 0;
        {
            const char *b = reinterpret_cast<const char *>(data), *e = b + size;
            for (const char *q = b; (q = static_cast<const char *>(std::memchr(q, 'f', size_t(e - q)))) != nullptr; ++q)
                if (size_t(e - q) >= 5 && (std::memcmp(q, "facet", 5) == 0) && (q == b || std::isspace((unsigned char)q[-1])))
                    ++expected;
        }
        const uint32_t total = uint32_t(std::min<uint64_t>(expected, UINT32_MAX));
        const uint32_t interval = total / 5 + 1;
        rec.facets.clear();
        // A real facet takes at least 80 characters: a file of bare "facet"
        // words must not reserve more than its size warrants.
        rec.facets.reserve(std::min<uint64_t>(total, size / 80 + 1));

        pos = 0;
        auto t = token();
        if (!is_kw(t, "solid"))
            return syntax_error("the file does not begin with \"solid\"");
        {
            std::string solid_name = rest_of_line({"facet", "endsolid"});
            update_tag_words_from_solid_name(solid_name, tag1, tag2);
        }
        bool first = true;
        uint64_t read_count = 0;
        for (;;) {
            t = token();
            if (t.second == 0)
                return syntax_error("unexpected end of file, \"endsolid\" missing");
            if (is_kw(t, "endsolid")) {
                rest_of_line({"solid"});
                skip_ws();
                if (pos >= size)
                    break;
                t = token();
                if (!is_kw(t, "solid"))
                    return syntax_error("\"solid\" expected after \"endsolid\"");
                rest_of_line({"facet", "endsolid"});
                continue;
            }
            if (is_kw(t, "solid")) {
                // A stray solid line between facets is skipped.
                rest_of_line({"facet", "endsolid"});
                continue;
            }
            if (!is_kw(t, "facet"))
                return syntax_error("\"facet\" expected");
            if (read_count >= UINT32_MAX)
                return fail(cat("stl_load_file: ", name, " has too many facets"));
            if (!report(uint32_t(read_count), std::max<uint32_t>(total, uint32_t(read_count + 1)), interval))
                return false;
            stl_face f;
            if (!is_kw(token(), "normal"))
                return syntax_error("\"normal\" expected");
            bool normal_ok = true;
            float n[3];
            for (int k = 0; k < 3; ++k) {
                auto nt = token();
                if (nt.second == 0)
                    return syntax_error("unexpected end of file in a facet normal");
                if (!parse_float(nt, n[k]))
                    normal_ok = false;
            }
            if (normal_ok)
                f.normal = Vector3f(n[0], n[1], n[2]);
            if (!is_kw(token(), "outer") || !is_kw(token(), "loop"))
                return syntax_error("\"outer loop\" expected");
            for (int v = 0; v < 3; ++v) {
                if (!is_kw(token(), "vertex"))
                    return syntax_error("\"vertex\" expected");
                float c[3];
                for (int k = 0; k < 3; ++k)
                    if (!parse_float(token(), c[k]))
                        return syntax_error("a vertex coordinate is not a number");
                f.vertices[v] = Vector3f(c[0], c[1], c[2]);
            }
            if (!is_kw(token(), "endloop"))
                return syntax_error("\"endloop\" expected");
            if (!is_kw(token(), "endfacet"))
                return syntax_error("\"endfacet\" expected");
            ++read_count;
            if (!facet_is_finite(f)) {
                ++s.nonfinite_facets;
                ++s.facets_removed;
                continue;
            }
            rec.facets.push_back(f);
            stl_update_bounds(rec, f, first);
        }
        s.initial_facet_count = int32_t(std::min<uint64_t>(read_count, INT32_MAX));
        s.facet_count = uint32_t(rec.facets.size());
        rec.links.assign(rec.facets.size(), stl_face_links());
        finish_bounds(s);
        return true;
    }

    bool run(size_t header_length)
    {
        const uint64_t hl = header_length;
        bool binary_consistent = false;
        uint64_t body = 0;
        if (uint64_t(size) >= hl + 4) {
            body = uint64_t(size) - hl - 4;
            binary_consistent = body % 50 == 0 && body / 50 == read_le_u32(data + hl);
        }
        if (size == 0)
            return fail(cat("stl_open_count_facets: The input is an empty file: ", name));
        if (!binary_consistent && starts_with_solid(data, size) &&
            looks_like_text(data, std::min<size_t>(size, k_text_probe_bytes)))
            return read_ascii(header_length);
        if (uint64_t(size) < hl + 4)
            return fail(cat("stl_open_count_facets: The file ", name, " is too short: ", size,
                            " bytes, fewer than the ", hl + 4, " bytes of a binary STL header and facet count."));
        if (body % 50 != 0)
            return fail(binary_size_error(name, size));
        if (body / 50 > k_max_binary_facets)
            return fail(too_many_facets_error(name, body / 50));
        if (!binary_consistent)
            log_line(LogLevel::warning,
                     cat("stl_open_count_facets: File size doesn't match number of facets in the header: ", name,
                         ": the header says ", read_le_u32(data + hl), " facets, the file holds ", body / 50,
                         "; reading ", body / 50, "."));
        return read_binary(header_length);
    }
};

} // namespace

bool stl_load_buffer(stl_mesh_record &rec, const void *data, size_t size, const std::string &name,
                     const stl_read_progress_fn &progress, int header_length)
{
    header_length = std::max(header_length, 80);
    rec.clear();
    rec.stats.header.assign(size_t(header_length) + 1, 0);
    Reader r{rec, static_cast<const unsigned char *>(data), size, name, progress, {}, {}};
    {
        auto tw = stl_tag_words();
        r.tag1 = tw.first;
        r.tag2 = tw.second;
    }
    bool ok = false;
    try {
        ok = r.run(size_t(header_length));
    } catch (const CanceledException &) {
        // Cancellation of the whole job passes through to whoever runs it.
        throw;
    } catch (const RepairCanceledException &) {
        throw;
    } catch (const std::bad_alloc &) {
        throw;
    } catch (const ReadCancelled &) {
        rec.error = cat("Loading STL failed: the read was cancelled (", name, ")");
        log_line(LogLevel::info, rec.error);
    } catch (const RuntimeError &ex) {
        rec.error = ex.what();
        log_line(LogLevel::error, rec.error);
    } catch (const std::exception &ex) {
        // Any other failure of the progress callable ends the read as a failed one.
        rec.error = cat("stl_load_file: ", name, ": ", ex.what());
        log_line(LogLevel::error, rec.error);
    }
    set_tag_words(r.tag1, r.tag2);
    if (ok)
        rec.error.clear();
    return ok;
}

namespace {

// Reads up to `count` bytes at the current position; the number read, or -1
// with errno set.
ssize_t read_fully(int fd, unsigned char *out, size_t count)
{
    size_t got = 0;
    while (got < count) {
        // Chunks keep one call within what read(2) handles in one go.
        const ssize_t n = ::read(fd, out + got, std::min<size_t>(count - got, size_t(1) << 24));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        got += size_t(n);
    }
    return ssize_t(got);
}

// Whether a file beginning with these bytes may be read as ASCII: no NUL among
// the probed bytes, and "solid" after any leading white space (or the bytes
// end before that can be told).
bool may_be_ascii(const unsigned char *prefix, size_t len)
{
    if (!looks_like_text(prefix, std::min(len, k_text_probe_bytes)))
        return false;
    size_t i = 0;
    while (i < len && std::isspace(prefix[i]))
        ++i;
    return len - i < 5 || starts_with_solid(prefix, len);
}

} // namespace

bool stl_load_file(stl_mesh_record &rec, const std::string &path, const stl_read_progress_fn &progress,
                   int header_length)
{
    rec.clear();
    const uint64_t hl = uint64_t(std::max(header_length, 80));
    auto fail = [&rec](const std::string &msg) {
        rec.error = msg;
        log_line(LogLevel::error, rec.error);
        return false;
    };
    // Anything but a regular file is refused before a byte is read.
    FilePtr file;
    uint64_t size = 0;
    try {
        file = open_regular_file(path, "Couldn't open STL file for reading", &size);
    } catch (const FileIOError &ex) {
        return fail(ex.what());
    }
    const int fd = ::fileno(file.get());
    if (size > std::numeric_limits<size_t>::max() / 2)
        return fail(cat("stl_open_count_facets: ", path, " is too large: ", size, " bytes"));

    // The header and the first bytes come first: a binary file whose size
    // contradicts its facet count is refused without reading the rest.
    std::vector<unsigned char> buf(size_t(std::min<uint64_t>(size, std::max<uint64_t>(hl + 4, k_text_probe_bytes))));
    ssize_t got = read_fully(fd, buf.data(), buf.size());
    if (got != ssize_t(buf.size()))
        return fail(cat("stl_open_count_facets: Couldn't read ", path));
    if (buf.size() < size) {
        const uint64_t body = size - hl - 4;
        const uint32_t count = read_le_u32(buf.data() + hl);
        const bool binary_consistent = body % 50 == 0 && body / 50 == count;
        if (!binary_consistent && !may_be_ascii(buf.data(), buf.size())) {
            // Only the size decides for a binary file; the count is checked
            // (and may be overruled) once the facets are in.
            if (body % 50 != 0)
                return fail(binary_size_error(path, size));
            if (body / 50 > k_max_binary_facets)
                return fail(too_many_facets_error(path, body / 50));
        }
        const size_t head = buf.size();
        buf.resize(size_t(size));
        got = read_fully(fd, buf.data() + head, buf.size() - head);
        // A file that shrank or grew under us is caught here.
        unsigned char extra;
        if (got != ssize_t(buf.size() - head) || read_fully(fd, &extra, 1) != 0)
            return fail(cat("stl_open_count_facets: Couldn't read ", path));
    }
    return stl_load_buffer(rec, buf.data(), buf.size(), path, progress, header_length);
}

// ---- writing -------------------------------------------------------------------

static std::string sanitized_label(const std::string &label)
{
    std::string out = label;
    for (char &c : out)
        if ((unsigned char)c < 0x20 || c == 0x7f)
            c = '_';
    return out;
}

// The 80-byte header of a binary file: never begins with "solid", which
// would make other readers take the file for ASCII.
std::array<char, 80> stl_binary_header(const std::string &label)
{
    std::array<char, 80> header{};
    std::string l = sanitized_label(label);
    size_t i = 0;
    while (i < l.size() && std::isspace((unsigned char)l[i]))
        ++i;
    if (l.size() - i >= 5 && starts_with_solid(reinterpret_cast<const unsigned char *>(l.data()) + i, l.size() - i))
        l = "binary " + l;
    std::memcpy(header.data(), l.data(), std::min<size_t>(l.size(), 80));
    return header;
}

static void put_le_float(unsigned char *p, float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    p[0] = u & 0xff; p[1] = (u >> 8) & 0xff; p[2] = (u >> 16) & 0xff; p[3] = (u >> 24) & 0xff;
}

bool stl_write_binary(const stl_mesh_record &rec, const std::string &path, const std::string &label)
{
    return write_file_reporting("stl_write_binary", path, [&](AtomicFileWriter &w) {
        auto header = stl_binary_header(label);
        w.write(header.data(), 80);
        unsigned char cnt[4];
        const uint32_t n = std::min<uint32_t>(rec.stats.facet_count, uint32_t(rec.facets.size()));
        cnt[0] = n & 0xff;
        cnt[1] = (n >> 8) & 0xff;
        cnt[2] = (n >> 16) & 0xff;
        cnt[3] = (n >> 24) & 0xff;
        w.write(cnt, 4);
        unsigned char buf[50];
        for (uint32_t i = 0; i < n && stream_ok(w); ++i) {
            const stl_face &f = rec.facets[i];
            for (int k = 0; k < 3; ++k)
                put_le_float(buf + 4 * k, f.normal[k]);
            for (int v = 0; v < 3; ++v)
                for (int k = 0; k < 3; ++k)
                    put_le_float(buf + 12 + 12 * v + 4 * k, f.vertices[v][k]);
            buf[48] = f.attribute_bytes[0];
            buf[49] = f.attribute_bytes[1];
            w.write(buf, 50);
        }
    });
}

bool stl_write_ascii(const stl_mesh_record &rec, const std::string &path, const std::string &label)
{
    NumericLocaleGuard locale_guard;
    return write_file_reporting("stl_write_ascii", path, [&](AtomicFileWriter &w) {
        const std::string l = sanitized_label(label);
        write_formatted(w, "solid  %s\n", l.c_str());
        const uint32_t n = std::min<uint32_t>(rec.stats.facet_count, uint32_t(rec.facets.size()));
        for (uint32_t i = 0; i < n && stream_ok(w); ++i) {
            const stl_face &f = rec.facets[i];
            write_formatted(w, "  facet normal % .8E % .8E % .8E\n", double(f.normal.x()), double(f.normal.y()),
                            double(f.normal.z()));
            write_formatted(w, "    outer loop\n");
            for (const Vector3f &v : f.vertices)
                write_formatted(w, "      vertex % .8E % .8E % .8E\n", double(v.x()), double(v.y()), double(v.z()));
            write_formatted(w, "    endloop\n");
            write_formatted(w, "  endfacet\n");
        }
        write_formatted(w, "endsolid  %s\n", l.c_str());
    });
}

bool stl_write_dxf_faces(const stl_mesh_record &rec, const std::string &path, const std::string &label)
{
    NumericLocaleGuard locale_guard;
    return write_file_reporting("stl_write_dxf_faces", path, [&](AtomicFileWriter &w) {
        write_formatted(w, "999\n%s\n", sanitized_label(label).c_str());
        write_formatted(w, "0\nSECTION\n2\nHEADER\n0\nENDSEC\n");
        write_formatted(w, "0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nLAYER\n70\n1\n\t0\nLAYER\n2\n0\n70\n0\n62\n7\n6\n"
                           "CONTINUOUS\n0\nENDTAB\n0\nENDSEC\n");
        write_formatted(w, "0\nSECTION\n2\nBLOCKS\n0\nENDSEC\n");
        write_formatted(w, "0\nSECTION\n2\nENTITIES\n");
        const uint32_t n = std::min<uint32_t>(rec.stats.facet_count, uint32_t(rec.facets.size()));
        for (uint32_t i = 0; i < n && stream_ok(w); ++i) {
            const auto &v = rec.facets[i].vertices;
            write_formatted(w, "0\n3DFACE\n8\n0\n");
            write_formatted(w, "10\n%f\n20\n%f\n30\n%f\n", double(v[0].x()), double(v[0].y()), double(v[0].z()));
            write_formatted(w, "11\n%f\n21\n%f\n31\n%f\n", double(v[1].x()), double(v[1].y()), double(v[1].z()));
            write_formatted(w, "12\n%f\n22\n%f\n32\n%f\n", double(v[2].x()), double(v[2].y()), double(v[2].z()));
            write_formatted(w, "13\n%f\n23\n%f\n33\n%f\n", double(v[2].x()), double(v[2].y()), double(v[2].z()));
        }
        write_formatted(w, "0\nENDSEC\n0\nEOF\n");
    });
}

bool stl_write_quad_object(const stl_mesh_record &rec, const std::string &path)
{
    NumericLocaleGuard locale_guard;
    return write_file_reporting("stl_write_quad_object", path, [&](AtomicFileWriter &w) {
        write_formatted(w, "CQUAD\n");
        const uint32_t n = std::min<uint32_t>(rec.stats.facet_count, uint32_t(rec.facets.size()));
        for (uint32_t i = 0; i < n && stream_ok(w); ++i) {
            const auto &v = rec.facets[i].vertices;
            for (int k : {0, 1, 2, 2})
                write_formatted(w, "%f %f %f    %1.1f %1.1f %1.1f 1\n", double(v[k].x()), double(v[k].y()),
                                double(v[k].z()), 0., 0., 0.);
        }
    });
}

bool stl_print_neighbors(const stl_mesh_record &rec, const std::string &path)
{
    return write_file_reporting("stl_print_neighbors", path, [&](AtomicFileWriter &w) {
        const uint32_t n = std::min<uint32_t>(rec.stats.facet_count, uint32_t(rec.links.size()));
        for (uint32_t i = 0; i < n && stream_ok(w); ++i) {
            const auto &l = rec.links[i];
            write_formatted(w, "%d, %d,%d, %d,%d, %d,%d\n", int(i), l.neighbor[0], int(l.far_corner[0]), l.neighbor[1],
                            int(l.far_corner[1]), l.neighbor[2], int(l.far_corner[2]));
        }
    });
}

bool stl_write_obj(const indexed_triangle_set &its, const std::string &path)
{
    NumericLocaleGuard locale_guard;
    return write_file_reporting("stl_write_obj", path, [&](AtomicFileWriter &w) {
        for (const Vector3f &v : its.vertices)
            write_formatted(w, "v %f %f %f\n", double(v.x()), double(v.y()), double(v.z()));
        for (const Vector3i &f : its.indices)
            write_formatted(w, "f %d %d %d\n", f[0] + 1, f[1] + 1, f[2] + 1);
    });
}

bool stl_write_off(const indexed_triangle_set &its, const std::string &path)
{
    NumericLocaleGuard locale_guard;
    return write_file_reporting("stl_write_off", path, [&](AtomicFileWriter &w) {
        write_formatted(w, "OFF\n");
        write_formatted(w, "%d %d 0\n", int(its.vertices.size()), int(its.indices.size()));
        for (const Vector3f &v : its.vertices)
            write_formatted(w, "\t%f %f %f\n", double(v.x()), double(v.y()), double(v.z()));
        for (const Vector3i &f : its.indices)
            write_formatted(w, "\t3 %d %d %d\n", f[0], f[1], f[2]);
    });
}

bool stl_write_vrml(const indexed_triangle_set &its, const std::string &path)
{
    NumericLocaleGuard locale_guard;
    return write_file_reporting("stl_write_vrml", path, [&](AtomicFileWriter &w) {
        write_formatted(w, "#VRML V1.0 ascii\n\n");
        write_formatted(w, "Separator {\n");
        write_formatted(w, "\tDEF STLShape ShapeHints {\n");
        write_formatted(w, "\t\tvertexOrdering COUNTERCLOCKWISE\n");
        write_formatted(w, "\t\tfaceType CONVEX\n");
        write_formatted(w, "\t\tshapeType SOLID\n");
        write_formatted(w, "\t\tcreaseAngle 0.0\n");
        write_formatted(w, "\t}\n");
        write_formatted(w, "\tDEF STLModel Separator {\n");
        write_formatted(w, "\t\tDEF STLColor Material {\n");
        write_formatted(w, "\t\t\temissiveColor 0.700000 0.700000 0.000000\n");
        write_formatted(w, "\t\t}\n");
        write_formatted(w, "\t\tDEF STLVertices Coordinate3 {\n");
        write_formatted(w, "\t\t\tpoint [\n");
        // An empty list is closed on a line of its own.
        if (its.vertices.empty())
            write_formatted(w, "\t\t\t]\n");
        for (size_t i = 0; i < its.vertices.size(); ++i) {
            const Vector3f &v = its.vertices[i];
            write_formatted(w, i + 1 < its.vertices.size() ? "\t\t\t\t%f %f %f,\n" : "\t\t\t\t%f %f %f]\n",
                            double(v.x()), double(v.y()), double(v.z()));
        }
        write_formatted(w, "\t\t}\n");
        write_formatted(w, "\t\tDEF STLTriangles IndexedFaceSet {\n");
        write_formatted(w, "\t\t\tcoordIndex [\n");
        if (its.indices.empty())
            write_formatted(w, "\t\t\t]\n");
        for (size_t i = 0; i < its.indices.size(); ++i) {
            const Vector3i &f = its.indices[i];
            write_formatted(w, i + 1 < its.indices.size() ? "\t\t\t\t%d, %d, %d, -1,\n" : "\t\t\t\t%d, %d, %d, -1]\n",
                            f[0], f[1], f[2]);
        }
        write_formatted(w, "\t\t}\n");
        write_formatted(w, "\t}\n");
        write_formatted(w, "}\n");
    });
}

void stl_print_facet(const stl_mesh_record &rec, const char *label, int facet)
{
    if (facet < 0 || size_t(facet) >= rec.facets.size())
        return;
    std::printf("facet (%d)/ %s\n", facet, label ? label : "");
    for (int k = 0; k < 3; ++k)
        stl_print_vertex(rec, facet, k);
}

void stl_print_vertex(const stl_mesh_record &rec, int facet, int corner)
{
    if (facet < 0 || size_t(facet) >= rec.facets.size() || corner < 0 || corner > 2)
        return;
    const Vector3f &v = rec.facets[facet].vertices[corner];
    std::printf("  vertex %d/%d % .8E % .8E % .8E\n", corner, facet, double(v.x()), double(v.y()), double(v.z()));
}

void stl_print_links(const stl_mesh_record &rec, int facet)
{
    if (facet < 0 || size_t(facet) >= rec.links.size())
        return;
    const auto &l = rec.links[facet];
    std::printf("Neighbors %d: %d, %d, %d ;  %d, %d, %d\n", facet, l.neighbor[0], l.neighbor[1], l.neighbor[2],
                int(l.far_corner[0]), int(l.far_corner[1]), int(l.far_corner[2]));
}

} // namespace Lamvex
