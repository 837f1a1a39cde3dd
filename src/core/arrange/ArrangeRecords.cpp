#include "core/arrange/ArrangeRecords.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <iostream>

namespace Lamvex {
namespace arrangement {

void ArrangeParams::default_progress(unsigned count, std::string text)
{
    std::cout << "st=" << count << ", " << text << std::endl;
}

namespace {

// Shortest round-trip text, independent of the locale.
std::string number_text(float v)
{
    if (!std::isfinite(v))
        return "null";
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof(buf), v);
    return std::string(buf, res.ptr);
}

const char *bool_text(bool v) { return v ? "true" : "false"; }

} // namespace

std::string arrange_params_text(const ArrangeParams &p)
{
    std::string s = "{";
    auto add = [&s](const char *key, const std::string &value) {
        if (s.size() > 1)
            s += ", ";
        s += '"';
        s += key;
        s += "\": ";
        s += value;
    };
    add("min_obj_distance", std::to_string(p.min_obj_distance));
    add("accuracy", number_text(p.accuracy));
    add("parallel", bool_text(p.parallel));
    add("allow_rotations", bool_text(p.allow_rotations));
    add("do_final_align", bool_text(p.do_final_align));
    add("allow_multi_materials_on_same_plate", bool_text(p.allow_multi_materials_on_same_plate));
    add("avoid_extrusion_cali_region", bool_text(p.avoid_extrusion_cali_region));
    add("is_seq_print", bool_text(p.is_seq_print));
    add("bed_shrink_x", number_text(p.bed_shrink_x));
    add("bed_shrink_y", number_text(p.bed_shrink_y));
    add("brim_skirt_distance", number_text(p.brim_skirt_distance));
    add("clearance_height_to_rod", number_text(p.clearance_height_to_rod));
    add("clearance_height_to_lid", number_text(p.clearance_height_to_lid));
    add("clearance_radius", number_text(p.clearance_radius));
    add("printable_height", number_text(p.printable_height));
    s += "}";
    return s;
}

} // namespace arrangement
} // namespace Lamvex
