#include "core/gcodegen/GCodeObjectLabels.hpp"

#include "core/gcodegen/GCodeThumbnails.hpp"
#include "core/utils/Exception.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace Lamvex {

namespace {

// The calibration test object keeps this far from the bed's edges (mm).
constexpr double calibration_margin_mm = 25.;
// Hull simplification and grid of the klipper polygon (mm).
constexpr double hull_tolerance_mm = 0.5;
constexpr double hull_grid_mm = 0.1;
// Digits of a number in a label line, like a default-formatted stream.
constexpr int label_digits = 6;
constexpr int calibration_pa_line = 1;
constexpr int calibration_pa_pattern = 2;

std::string number(double v)
{
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof(buf), v, std::chars_format::general, label_digits);
    return std::string(buf, res.ptr);
}

} // namespace

std::string sanitize_label(const std::string &text)
{
    static const char *const special = " !@#$%^&*()=+[]{};:\",'";
    std::string out;
    bool in_run = false;
    for (char c : text) {
        if (c != '\0' && std::strchr(special, c) != nullptr) {
            if (!in_run)
                out += '_';
            in_run = true;
        } else {
            out += c;
            in_run = false;
        }
    }
    if (!out.empty() && out.front() == '_')
        out.erase(out.begin());
    if (!out.empty() && out.back() == '_')
        out.pop_back();
    return out;
}

std::string instance_label_name(const std::string &object_name, size_t object_index, size_t instance_index)
{
    return sanitize_label(sanitize_label(object_name) + "_id_" + std::to_string(object_index) + "_copy_" +
                          std::to_string(instance_index));
}

std::string polygon_to_label_text(const std::vector<Vector2d> &points)
{
    std::string out = "[";
    for (const Vector2d &p : points)
        out += "[" + number(p.x()) + "," + number(p.y()) + "],";
    if (!points.empty())
        out += "[" + number(points.front().x()) + "," + number(points.front().y()) + "]";
    return out + "]";
}

std::string label_definitions(GCodeFlavor flavor, bool vendor_printer, int calibration_mode,
                              const std::vector<Vector2d> &bed_shape, const std::vector<LabelledInstance> &instances)
{
    if (vendor_printer || flavor > gcfMarlinFirmware)
        return {};
    if (calibration_mode == calibration_pa_line || calibration_mode == calibration_pa_pattern) {
        Vector2d lo(std::numeric_limits<double>::max(), std::numeric_limits<double>::max());
        Vector2d hi = -lo;
        for (const Vector2d &p : bed_shape) {
            lo = lo.cwiseMin(p);
            hi = hi.cwiseMax(p);
        }
        if (bed_shape.empty())
            lo = hi = Vector2d::Zero();
        lo += Vector2d(calibration_margin_mm, calibration_margin_mm);
        hi -= Vector2d(calibration_margin_mm, calibration_margin_mm);
        const double x0 = std::round(lo.x()), y0 = std::round(lo.y()), x1 = std::round(hi.x()), y1 = std::round(hi.y());
        return "EXCLUDE_OBJECT_DEFINE NAME=Tessaly-PA-Calibration-Test CENTER=0,0 POLYGON=" +
               polygon_to_label_text({Vector2d(x0, y0), Vector2d(x1, y0), Vector2d(x1, y1), Vector2d(x0, y1)}) + "\n";
    }
    std::string out;
    size_t running = 0;
    for (const LabelledInstance &inst : instances) {
        const std::string name = instance_label_name(inst.object_name, inst.object_index, inst.instance_index);
        if (flavor == gcfKlipper) {
            Polygon hull = inst.hull;
            hull.simplify_in_place(scale_(hull_tolerance_mm));
            std::vector<Vector2d> pts;
            for (const Point &p : hull.points)
                pts.emplace_back(std::round(unscale(p.x) / hull_grid_mm) * hull_grid_mm,
                                 std::round(unscale(p.y) / hull_grid_mm) * hull_grid_mm);
            out += "EXCLUDE_OBJECT_DEFINE NAME=" + name + " CENTER=" + number(inst.center.x()) + "," +
                   number(inst.center.y()) + " POLYGON=" + polygon_to_label_text(pts) + "\n";
        } else if (flavor == gcfRepRapFirmware) {
            out += "M486 S" + std::to_string(running) + " A\"" + name + "\"\nM486 S-1\n";
        } else {
            out += "M486 S" + std::to_string(running) + "\nM486 A" + name + "\nM486 S-1\n";
        }
        ++running;
    }
    return out;
}

std::string label_id_bits(const std::vector<uint64_t> &sorted_label_ids, const std::vector<uint64_t> &ids)
{
    if (ids.empty())
        throw LogicError("Label object id error!");
    uint64_t mask = 0;
    for (uint64_t id : ids) {
        const auto it = std::lower_bound(sorted_label_ids.begin(), sorted_label_ids.end(), id);
        if (it == sorted_label_ids.end() || *it != id)
            throw LogicError("Unknown label object id!");
        mask |= uint64_t(1) << (size_t(it - sorted_label_ids.begin()) % 64);
    }
    std::string bytes(8, '\0');
    for (size_t i = 0; i < 8; ++i)
        bytes[i] = char((mask >> (8 * i)) & 0xff);
    return base64_encode(bytes);
}

} // namespace Lamvex
