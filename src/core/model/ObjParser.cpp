// Line parsers of OBJ and MTL text, and the block reader that feeds them.

#include "core/model/ObjParser.hpp"

#include "core/utils/Exception.hpp"
#include "core/utils/LocalesUtils.hpp"
#include "core/utils/RegularFile.hpp"

#include <boost/log/trivial.hpp>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <new>

namespace Lamvex {
namespace ObjParser {

namespace {

// Bytes read from a file at a time; the buffer holds a pending line of up to
// k_max_line_length bytes behind them.
constexpr size_t k_read_block = 65536;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

const char *skip_blanks(const char *p)
{
    while (is_blank(*p))
        ++p;
    return p;
}

// Only blanks up to the end of the line.
bool at_line_end(const char *p) { return *skip_blanks(p) == '\0'; }

// A number as the C library reads it; false (p unchanged) when none starts here.
bool read_number(const char *&p, float &out)
{
    const char *start = skip_blanks(p);
    if (*start == '\0')
        return false;
    char *end = nullptr;
    const double value = std::strtod(start, &end);
    if (end == start)
        return false;
    // Beyond the float range reads as infinite (a plain cast would be undefined).
    out = std::fabs(value) > double(std::numeric_limits<float>::max()) && std::isfinite(value)
              ? std::copysign(std::numeric_limits<float>::infinity(), float(value > 0. ? 1.f : -1.f))
              : float(value);
    p = end;
    return true;
}

// A base-10 integer that fits 32 bits, no blanks skipped.
bool read_index(const char *&p, int32_t &out)
{
    if (!((*p >= '0' && *p <= '9') || *p == '-' || *p == '+'))
        return false;
    char *end = nullptr;
    errno = 0;
    const long value = std::strtol(p, &end, 10);
    if (end == p || errno == ERANGE || value < std::numeric_limits<int32_t>::min() ||
        value > std::numeric_limits<int32_t>::max())
        return false;
    out = int32_t(value);
    p = end;
    return true;
}

// Zero-based form of an OBJ index: absent (0) gives -1, a positive i gives
// i - 1, a negative i counts back from the `count` entries read so far. A
// negative index reaching before the first entry becomes INT32_MIN, so that it
// can never read as the face terminator -1.
int32_t resolve_index(int32_t index, size_t count)
{
    if (index > 0)
        return index - 1;
    if (index == 0)
        return -1;
    const int64_t resolved = int64_t(index) + int64_t(count);
    return resolved < 0 ? std::numeric_limits<int32_t>::min() : int32_t(resolved);
}

int32_t corner_count(const ObjContent &content) { return int32_t(content.corners.size()); }

// The rest of the line after blanks.
std::string rest_of_line(const char *p) { return std::string(skip_blanks(p)); }

bool starts_with(const char *line, const char *keyword)
{
    return std::strncmp(line, keyword, std::strlen(keyword)) == 0;
}

bool parse_vertex(const char *p, ObjContent &content)
{
    float xyz[3];
    for (int i = 0; i < 3; ++i) {
        if (!read_number(p, xyz[i]))
            return false;
        // x and y need a blank after them, z a blank or the line end.
        if (!(is_blank(*p) || (i == 2 && *p == '\0')))
            return false;
    }
    float extra[4] = {0.f, 0.f, 0.f, 0.f};
    int extra_count = 0;
    while (extra_count < 4 && !at_line_end(p)) {
        if (!read_number(p, extra[extra_count]) || !(is_blank(*p) || *p == '\0'))
            return false;
        ++extra_count;
    }
    if (extra_count > 0) {
        // Only red, green and blue given: the colour is opaque.
        if (extra_count < 4)
            extra[3] = 1.f;
        content.has_extra_values = true;
    }
    content.positions.insert(content.positions.end(), {xyz[0], xyz[1], xyz[2]});
    content.positions.insert(content.positions.end(), extra, extra + 4);
    return true;
}

// Reads up to `max_count` numbers after the keyword, at least `min_count`,
// then nothing but blanks.
bool read_numbers(const char *p, int min_count, int max_count, float *out)
{
    int count = 0;
    while (count < max_count && !at_line_end(p)) {
        if (!read_number(p, out[count]) || !(is_blank(*p) || *p == '\0'))
            return false;
        ++count;
    }
    return count >= min_count && at_line_end(p);
}

bool parse_face(const char *p, ObjContent &content)
{
    p = skip_blanks(p);
    if (*p == '\0')
        return false;
    while (*p != '\0') {
        int32_t values[3] = {0, 0, 0};
        if (*p != '/' && !read_index(p, values[0]))
            return false;
        if (*p == '/') {
            ++p;
            if (*p != '/' && !is_blank(*p) && *p != '\0' && !read_index(p, values[1]))
                return false;
            if (*p == '/') {
                ++p;
                if (!read_index(p, values[2]))
                    return false;
            }
        }
        if (!is_blank(*p) && *p != '\0')
            return false;
        ObjFaceCorner corner;
        corner.position = resolve_index(values[0], content.position_count());
        // Texture indices count entries of two values each.
        corner.texture = resolve_index(values[1], content.texture_count());
        corner.normal = resolve_index(values[2], content.normal_count());
        content.corners.push_back(corner);
        p = skip_blanks(p);
    }
    if (!content.material_uses.empty()) {
        ObjMaterialUse &use = content.material_uses.back();
        use.end_corner = corner_count(content);
        int corners = 0;
        for (auto it = content.corners.rbegin(); it != content.corners.rend() && !it->is_terminator(); ++it)
            ++corners;
        if (corners == 3)
            use.last_triangle += 1;
        else if (corners == 4)
            use.last_triangle += 2;
    }
    content.corners.push_back(ObjFaceCorner{});
    return true;
}

// Triangles of the faces read so far, counted the way the loader splits them.
int32_t triangles_so_far(const ObjContent &content)
{
    int32_t triangles = 0;
    int corners = 0;
    for (const ObjFaceCorner &corner : content.corners) {
        if (!corner.is_terminator()) {
            ++corners;
            continue;
        }
        if (corners == 3)
            triangles += 1;
        else if (corners == 4)
            triangles += 2;
        corners = 0;
    }
    return triangles;
}

bool parse_use_material(const char *p, ObjContent &content)
{
    ObjMaterialUse use;
    use.first_corner = corner_count(content);
    if (!content.material_uses.empty()) {
        content.material_uses.back().end_corner = use.first_corner;
        use.first_triangle = content.material_uses.back().last_triangle + 1;
    } else {
        // Faces before the first use belong to no material, so the range starts after them.
        use.first_triangle = triangles_so_far(content);
    }
    use.last_triangle = use.first_triangle - 1;
    use.name = rest_of_line(p);
    content.material_uses.push_back(std::move(use));
    return true;
}

bool parse_object(const char *p, ObjContent &content)
{
    p = skip_blanks(p);
    const char *word_end = p;
    while (*word_end != '\0' && !is_blank(*word_end))
        ++word_end;
    if (word_end == p || !at_line_end(word_end))
        return false;
    content.objects.push_back({corner_count(content), std::string(p, word_end)});
    return true;
}

bool parse_smoothing(const char *p, ObjContent &content)
{
    p = skip_blanks(p);
    int32_t group = 0;
    if (!read_index(p, group) || !at_line_end(p))
        return false;
    content.smoothing_groups.push_back({corner_count(content), group});
    return true;
}

// Three numbers, the first two followed by a blank, the third by a blank or
// the line end; all or nothing.
bool read_triple(const char *p, float *out)
{
    float values[3];
    for (int i = 0; i < 3; ++i) {
        if (!read_number(p, values[i]))
            return false;
        if (!(is_blank(*p) || (i == 2 && *p == '\0')))
            return false;
    }
    std::copy(values, values + 3, out);
    return true;
}

// A single MTL number, read as far as it parses (0 when nothing does).
float single_number(const char *p) { return float(std::strtod(skip_blanks(p), nullptr)); }

// Feeds every line of the text that `read` hands out in blocks to `parse_line`.
void parse_lines(const std::function<size_t(char *, size_t)> &read, const std::function<void(const char *)> &parse_line,
                 const std::string &failure, const std::string &where)
{
    std::vector<char> buffer(k_max_line_length + k_read_block + 1);
    size_t pending = 0;
    for (;;) {
        const size_t got = read(buffer.data() + pending, k_read_block);
        if (got == 0)
            break;
        const size_t end = pending + got;
        size_t line_start = 0;
        for (size_t i = pending; i < end; ++i) {
            if (buffer[i] != '\r' && buffer[i] != '\n')
                continue;
            buffer[i] = '\0';
            parse_line(skip_blanks(buffer.data() + line_start));
            line_start = i + 1;
        }
        pending = end - line_start;
        if (pending > k_max_line_length)
            throw RuntimeError(failure + ": a line is longer than " + std::to_string(k_max_line_length) + " bytes (" +
                               where + ")");
        std::memmove(buffer.data(), buffer.data() + line_start, pending);
    }
    buffer[pending] = '\0';
    parse_line(skip_blanks(buffer.data()));
}

std::function<size_t(char *, size_t)> text_reader(std::string_view &text)
{
    return [&text](char *out, size_t max) {
        const size_t n = std::min(max, text.size());
        std::memcpy(out, text.data(), n);
        text.remove_prefix(n);
        return n;
    };
}

void parse_file(const std::string &path, const std::string &failure,
                const std::function<void(const char *)> &parse_line)
{
    NumericLocaleGuard locale_guard;
    FilePtr file = open_regular_file(path, failure);
    FILE *f = file.get();
    const auto read = [f, &failure, &path](char *out, size_t max) {
        const size_t n = std::fread(out, 1, max, f);
        if (n == 0 && std::ferror(f) != 0)
            throw FileIOError(failure + ": " + std::strerror(errno) + " (" + path + ")", errno);
        return n;
    };
    try {
        parse_lines(read, parse_line, failure, path);
    } catch (const std::bad_alloc &) {
        throw RuntimeError(failure + ": out of memory (" + path + ")");
    }
}

} // namespace

bool parse_obj_line(const char *line, ObjContent &content)
{
    const char *p = skip_blanks(line);
    switch (*p) {
    case '\0':
    case '#': return true;
    case 'v':
        if (is_blank(p[1]))
            return parse_vertex(p + 1, content);
        if (p[1] == 't' && is_blank(p[2])) {
            // u, optional v, and an optional w that we do not keep.
            float uvw[3] = {0.f, 0.f, 0.f};
            if (!read_numbers(p + 2, 1, 3, uvw))
                return false;
            content.texture_coords.insert(content.texture_coords.end(), {uvw[0], uvw[1]});
            return true;
        }
        if (p[1] == 'n' && is_blank(p[2])) {
            float xyz[3];
            if (!read_numbers(p + 2, 3, 3, xyz))
                return false;
            content.normals.insert(content.normals.end(), xyz, xyz + 3);
            return true;
        }
        if (p[1] == 'p' && is_blank(p[2])) {
            float uvw[3] = {0.f, 0.f, 0.f};
            if (!read_numbers(p + 2, 1, 3, uvw))
                return false;
            content.parameter_vertices.insert(content.parameter_vertices.end(), uvw, uvw + 3);
            return true;
        }
        return false;
    case 'f': return parse_face(p + 1, content);
    case 'm':
        if (!starts_with(p, "mtllib"))
            return false;
        content.material_libraries.push_back(rest_of_line(p + 6));
        return true;
    case 'u':
        if (!starts_with(p, "usemtl"))
            return false;
        return parse_use_material(p + 6, content);
    case 'o': return parse_object(p + 1, content);
    case 'g': content.groups.push_back({corner_count(content), std::string(p + 1)}); return true;
    case 's': return is_blank(p[1]) && parse_smoothing(p + 1, content);
    default: BOOST_LOG_TRIVIAL(error) << "ObjParser: Unknown command: " << *p; return true;
    }
}

bool parse_mtl_line(const char *line, ObjMtlContent &content, std::string &current_name)
{
    const char *p = skip_blanks(line);
    if (*p == '\0')
        return true;
    if (starts_with(p, "newmtl")) {
        current_name = rest_of_line(p + 6);
        content[current_name] = std::make_shared<ObjNewMtl>();
        return true;
    }
    const auto found = content.find(current_name);
    ObjNewMtl *mtl = found == content.end() ? nullptr : found->second.get();
    // Reads into the current material; values before any material are dropped.
    const auto triple = [mtl](const char *q, float *target) {
        float values[3];
        if (!read_triple(q, values))
            return false;
        if (mtl != nullptr)
            std::copy(values, values + 3, target);
        return true;
    };
    ObjNewMtl scratch;
    ObjNewMtl &m = mtl != nullptr ? *mtl : scratch;
    switch (*p) {
    case 'K':
        switch (p[1]) {
        case 'a': return triple(p + 2, m.Ka);
        case 'd': return triple(p + 2, m.Kd);
        case 's': return triple(p + 2, m.Ks);
        case 'e': return triple(p + 2, m.Ke);
        default: return true;
        }
    case 'N':
        if (p[1] == 's')
            m.Ns = single_number(p + 2);
        else if (p[1] == 'i')
            m.Ni = single_number(p + 2);
        return true;
    case 'T':
        if (p[1] == 'f')
            return triple(p + 2, m.Tf);
        if (p[1] == 'r')
            m.Tr = single_number(p + 2);
        return true;
    case 'd': m.d = single_number(p + 1); return true;
    case 'i':
        if (starts_with(p, "illum"))
            m.illum = single_number(p + 5);
        return true;
    case 'm':
        if (starts_with(p, "map_Kd"))
            m.map_Kd = rest_of_line(p + 6);
        return true;
    default: return true;
    }
}

void parse_obj_text(std::string_view text, ObjContent &content)
{
    NumericLocaleGuard locale_guard;
    parse_lines(
        text_reader(text), [&content](const char *line) { parse_obj_line(line, content); }, "Parsing OBJ text failed",
        "text");
}

void parse_mtl_text(std::string_view text, ObjMtlContent &content)
{
    NumericLocaleGuard locale_guard;
    std::string current_name;
    parse_lines(
        text_reader(text), [&](const char *line) { parse_mtl_line(line, content, current_name); },
        "Parsing MTL text failed", "text");
}

void parse_obj_file(const std::string &path, ObjContent &content)
{
    parse_file(path, "Reading OBJ file failed", [&content](const char *line) { parse_obj_line(line, content); });
}

void parse_mtl_file(const std::string &path, ObjMtlContent &content)
{
    std::string current_name;
    parse_file(path, "Reading MTL file failed", [&](const char *line) { parse_mtl_line(line, content, current_name); });
}

} // namespace ObjParser
} // namespace Lamvex
