#ifndef LAMVEX_CORE_MODEL_OBJPARSER_HPP
#define LAMVEX_CORE_MODEL_OBJPARSER_HPP

// The text parser of Wavefront OBJ files and their MTL material libraries.
// It records what each line says, indices already zero-based, and judges no
// geometry: polygon checks, triangulation and colours belong to the OBJ
// loader (core/model/ObjFile.hpp), its only caller.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace Lamvex {
namespace ObjParser {

// Values stored per entry of the flat lists below.
constexpr size_t k_position_stride = 7;
constexpr size_t k_texture_stride = 2;
constexpr size_t k_normal_stride = 3;
constexpr size_t k_parameter_stride = 3;

// The longest line (bytes) a file parse accepts.
constexpr size_t k_max_line_length = 65536;

// One corner of a face; -1 where an index is absent. A corner whose three
// indices are all -1 ends a face.
struct ObjFaceCorner
{
    int32_t position = -1;
    int32_t texture = -1;
    int32_t normal = -1;

    bool is_terminator() const { return position == -1 && texture == -1 && normal == -1; }
};

// One "usemtl" line: the corners and the triangles (a triangle counts one, a
// quad two, other faces nothing) that use the material. The first use starts
// after the triangles read before it, each later one after its predecessor.
struct ObjMaterialUse
{
    int32_t first_corner = 0;
    // -1 until a later face or "usemtl" line closes it.
    int32_t end_corner = -1;
    int32_t first_triangle = 0;
    // first_triangle - 1 while the range is empty.
    int32_t last_triangle = -1;
    std::string name;
};

// An "o" or "g" line.
struct ObjNamedStart
{
    int32_t first_corner = 0;
    std::string name;
};

// An "s" line.
struct ObjSmoothingStart
{
    int32_t first_corner = 0;
    int32_t group = 0;
};

// The result of parsing one OBJ file.
struct ObjContent
{
    int32_t version = 0;
    // x, y, z and four extra values (read as red, green, blue, alpha).
    std::vector<float> positions;
    // Set once any vertex line carried more than three numbers.
    bool has_extra_values = false;
    std::vector<float> texture_coords;
    std::vector<float> normals;
    std::vector<float> parameter_vertices;
    std::vector<std::string> material_libraries;
    std::vector<ObjMaterialUse> material_uses;
    std::vector<ObjNamedStart> objects;
    std::vector<ObjNamedStart> groups;
    std::vector<ObjSmoothingStart> smoothing_groups;
    // The corners of every face, each face followed by a terminator.
    std::vector<ObjFaceCorner> corners;

    size_t position_count() const { return positions.size() / k_position_stride; }
    size_t texture_count() const { return texture_coords.size() / k_texture_stride; }
    size_t normal_count() const { return normals.size() / k_normal_stride; }
};

// One MTL material; every number 0 except Tr, both strings empty.
struct ObjNewMtl
{
    std::string name;
    float Ns = 0.f;
    float Ni = 0.f;
    float d = 0.f;
    float illum = 0.f;
    float Tr = 1.f;
    float Tf[3] = {0.f, 0.f, 0.f};
    float Ka[3] = {0.f, 0.f, 0.f};
    float Kd[3] = {0.f, 0.f, 0.f};
    float Ks[3] = {0.f, 0.f, 0.f};
    float Ke[3] = {0.f, 0.f, 0.f};
    std::string map_Kd;
};

// Materials by name; several libraries may be parsed into one map.
using ObjMtlContent = std::unordered_map<std::string, std::shared_ptr<ObjNewMtl>>;

// Parses one line (no line break, leading blanks allowed) into `content`.
// False when the line is malformed; what it appended before failing stays.
// An unknown statement is logged and counts as parsed.
bool parse_obj_line(const char *line, ObjContent &content);
// Parses one MTL line; values go to the material named `current_name`
// (dropped when the map has none), "newmtl" changes that name.
bool parse_mtl_line(const char *line, ObjMtlContent &content, std::string &current_name);

// Parses a whole text, lines ended by CR or LF, malformed lines skipped.
// Throws RuntimeError when a line is longer than k_max_line_length.
void parse_obj_text(std::string_view text, ObjContent &content);
void parse_mtl_text(std::string_view text, ObjMtlContent &content);

// Parses a file the same way. Throws FileIOError when it cannot be opened
// or read, RuntimeError as above; both name the path.
void parse_obj_file(const std::string &path, ObjContent &content);
void parse_mtl_file(const std::string &path, ObjMtlContent &content);

} // namespace ObjParser
} // namespace Lamvex

#endif
