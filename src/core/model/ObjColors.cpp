// OBJ colours turned into multi-material painting: one filament per facet,
// or per vertex with the corners of a triangle blended by splitting it.

#include "core/model/Model.hpp"

#include "core/utils/Numeric.hpp"

#include <cmath>

namespace Lamvex {

namespace {

// clang-format off
// Index: filament number; the record of one root leaf in that state.
const char *const k_filament_painting_strings[] = {
    "",   "4",  "8",  "0C", "1C", "2C", "3C", "4C", "5C",
    "6C", "7C", "8C", "9C", "AC", "BC", "CC", "DC",
};
// clang-format on
constexpr int k_filament_painting_count =
    int(sizeof(k_filament_painting_strings) / sizeof(k_filament_painting_strings[0]));

// The object and its volume take the file's first filament; the volume's
// painting is checked against the mesh. Null when the model does not fit.
ModelVolume *prepare_single_volume(Model &model, unsigned char first_filament)
{
    if (model.objects.size() != 1)
        return nullptr;
    ModelObject *o = model.objects.front();
    o->config.set("extruder", int(first_filament));
    if (o->volumes.size() != 1)
        return nullptr;
    ModelVolume *v = o->volumes.front();
    v->config.set("extruder", int(first_filament));
    return v;
}

Vector3f unit_or_zero(const Vector3f &v)
{
    const float n = v.norm();
    return n > 0.f ? Vector3f(v / n) : v;
}

} // namespace

std::string filament_painting_string(int filament)
{
    return filament >= 0 && filament < k_filament_painting_count ? k_filament_painting_strings[filament] : "";
}

TriangleColorClass classify_triangle_colors(int c0, int c1, int c2)
{
    if (c1 == c0)
        return c1 == c2 ? TriangleColorClass{0, -1} : TriangleColorClass{2, 2};
    if (c1 == c2)
        return {2, 0};
    if (c0 == c2)
        return {2, 1};
    return {1, -1};
}

bool apply_obj_face_colors(const std::vector<unsigned char> &filaments, unsigned char first_filament, Model &model)
{
    ModelVolume *v = prepare_single_volume(model, first_filament);
    if (v == nullptr || v->mesh().facets_count() != filaments.size())
        return false;
    for (size_t f = 0; f < filaments.size(); ++f)
        if (filaments[f] > 1)
            v->paint_color.set_triangle_from_string(int(f), filament_painting_string(filaments[f]));
    return true;
}

bool apply_obj_vertex_colors(const std::vector<unsigned char> &filaments, unsigned char first_filament, Model &model)
{
    ModelVolume *v = prepare_single_volume(model, first_filament);
    if (v == nullptr || v->mesh().its.vertices.size() != filaments.size())
        return false;
    const indexed_triangle_set &its = v->mesh().its;
    for (size_t f = 0; f < its.indices.size(); ++f) {
        const Vector3i &face = its.indices[f];
        const int c[3] = {filaments[size_t(face[0])], filaments[size_t(face[1])], filaments[size_t(face[2])]};
        if (c[0] <= 1 && c[1] <= 1 && c[2] <= 1)
            continue;
        const std::string s[3] = {filament_painting_string(c[0]), filament_painting_string(c[1]),
                                  filament_painting_string(c[2])};
        const TriangleColorClass cls = classify_triangle_colors(c[0], c[1], c[2]);
        std::string text;
        if (cls.kind == 0) {
            text = s[0];
        } else if (cls.kind == 2) {
            switch (cls.odd) {
            case 0: text = s[0] + s[1] + s[1] + "2"; break;
            case 1: text = s[1] + s[0] + s[0] + "6"; break;
            default: text = s[2] + s[0] + s[0] + "A"; break;
            }
        } else {
            const Vector3f p0 = its.vertices[size_t(face[0])], p1 = its.vertices[size_t(face[1])],
                           p2 = its.vertices[size_t(face[2])];
            const float a0 = std::acos(unit_or_zero(p1 - p0).dot(unit_or_zero(p2 - p0)));
            const float a1 = std::acos(unit_or_zero(p0 - p1).dot(unit_or_zero(p2 - p1)));
            const float a2 = float(PI) - a0 - a1;
            int widest = 0;
            if (a1 > a0)
                widest = 1;
            if (a2 > a0 && a2 > a1)
                widest = 2;
            text = s[0] + s[1] + s[2];
            switch (widest) {
            case 0: text += s[1] + s[2] + "5" + "3"; break;
            case 1: text += s[0] + s[2] + "9" + "3"; break;
            default: text += s[1] + s[0] + "1" + "3"; break;
            }
        }
        v->paint_color.set_triangle_from_string(int(f), text);
    }
    return true;
}

} // namespace Lamvex
