#include "core/arrange/ArrangeModel.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "core/arrange/Arrange.hpp"
#include "core/arrange/Nesting.hpp"
#include "core/geometry/Transform.hpp"
#include "core/utils/Exception.hpp"

namespace Lamvex {
namespace arrangement {

namespace {

// Minimum margin (scaled units) left beside a record on the shrunk bed before
// its inflation is capped.
constexpr coord_t k_inflation_cap_slack = 5;
// Sequential printing: the smallest gap between short objects (mm).
constexpr float k_min_short_gap_mm = 2.f;
// Added to sequential-printing gaps (mm) so that rounding never undercuts them.
constexpr float k_gap_epsilon_mm = 0.001f;
// Margin around fixed regions (mm).
constexpr float k_fixed_region_margin_mm = 1.f;
// An outline whose second moments differ by less than this ratio is not
// turned toward Y.
constexpr double k_elongation_ratio = 0.66;
// Below this doubled area an outline has no moments to speak of.
constexpr double k_min_moment_area = 0.0001;
// A turn this close to a half turn is no turn.
constexpr double k_half_turn_snap = 0.01;
// Copies tried at most on an unbounded bed.
constexpr size_t k_max_copies_unbounded = 10000;

coord_t to_scaled_or_zero(double mm)
{
    const double v = mm / SCALE_UNIT_MM();
    if (!std::isfinite(v) || std::abs(v) > double(std::numeric_limits<coord_t>::max() / 4))
        return 0;
    return coord_t(v);
}

void apply_to_instance(ModelInstance &instance, const ArrangePolygon &r)
{
    if (!std::isfinite(r.rotation))
        return;
    Geometry::set_rotation_axis(instance.transformation, 2, r.rotation);
    Vector3d off = instance.get_offset();
    off.x() = double(r.translation.x) * SCALE_UNIT_MM();
    off.y() = double(r.translation.y) * SCALE_UNIT_MM();
    instance.set_offset(off);
    instance.arrange_order = r.arrange_order;
    instance.invalidate_convex_hull_2d();
    if (ModelObject *obj = instance.get_object())
        obj->invalidate_bounding_box();
}

std::vector<int> object_extruders(const ModelObject &obj)
{
    std::set<int> ids;
    for (const ModelVolume *v : obj.volumes)
        if (v->is_model_part() && v->extruder_id() > 0)
            ids.insert(v->extruder_id());
    if (ids.empty())
        return {1};
    return std::vector<int>(ids.begin(), ids.end());
}

// The record's contour turned by its rotation and moved by its translation.
Points placed_contour(const ArrangePolygon &r)
{
    Points pts;
    const double c = std::cos(r.rotation);
    const double s = std::sin(r.rotation);
    for (const Point &p : r.outline.contour.points)
        pts.push_back(Point::new_round(c * double(p.x) - s * double(p.y), s * double(p.x) + c * double(p.y)) +
                      r.translation);
    return pts;
}

} // namespace

ArrangePolygon instance_arrange_polygon(ModelInstance &instance)
{
    ArrangePolygon rec;
    ModelObject *obj = instance.get_object();
    if (obj == nullptr)
        throw InvalidArgument("Arranging an instance failed: it belongs to no object");
    Affine3d trafo = instance.transformation;
    Geometry::set_rotation_axis(trafo, 2, 0.);
    trafo.translation() = Vector3d::Zero();
    rec.outline.contour = obj->convex_hull_2d(trafo);
    const Vector3d off = instance.get_offset();
    rec.translation = Point(to_scaled_or_zero(off.x()), to_scaled_or_zero(off.y()));
    const double rz = instance.get_rotation(2);
    rec.rotation = std::isfinite(rz) ? rz : 0.;
    rec.extruder_ids = object_extruders(*obj);
    rec.bed_idx = 0;
    if (!obj->volumes.empty()) {
        const BoundingBox3d bb = obj->instance_bounding_box(instance);
        if (bb.defined)
            rec.height = bb.size().z();
    }
    rec.name = obj->name;
    ModelInstance *target = &instance;
    rec.result_setter = [target](const ArrangePolygon &r) {
        if (r.bed_idx != k_unarranged)
            apply_to_instance(*target, r);
    };
    return rec;
}

ArrangePolygonList collect_arrange_polygons(const Model &model, ModelInstancePtrs &instances)
{
    instances.clear();
    ArrangePolygonList out;
    for (ModelObject *obj : model.objects)
        for (ModelInstance *inst : obj->instances) {
            ArrangePolygon rec = instance_arrange_polygon(*inst);
            rec.bed_idx = k_unarranged;
            rec.result_setter = nullptr;
            out.push_back(std::move(rec));
            instances.push_back(inst);
        }
    return out;
}

bool apply_arrange_results(const ArrangePolygonList &records, const ModelInstancePtrs &instances,
                           const OffBedCallback &off_bed)
{
    if (records.size() != instances.size())
        throw InvalidArgument("Applying arrangement results failed: " + std::to_string(records.size()) +
                              " records for " + std::to_string(instances.size()) + " instances");
    bool all_on_first = true;
    for (size_t i = 0; i < records.size(); ++i) {
        ArrangePolygon rec = records[i];
        if (rec.bed_idx != 0) {
            all_on_first = false;
            if (off_bed)
                off_bed(rec);
        }
        if (rec.bed_idx >= 0)
            apply_to_instance(*instances[i], rec);
    }
    return all_on_first;
}

bool arrange_model(Model &model, const Points &bed, const ArrangeParams &params, const OffBedCallback &off_bed)
{
    ModelInstancePtrs instances;
    ArrangePolygonList records = collect_arrange_polygons(model, instances);
    arrange_items(records, bed, params);
    return apply_arrange_results(records, instances, off_bed);
}

ArrangePolygon model_outline_polygon(const Model &model)
{
    ArrangePolygon out;
    Points pts;
    for (ModelObject *obj : model.objects)
        for (ModelInstance *inst : obj->instances) {
            const ArrangePolygon rec = instance_arrange_polygon(*inst);
            const Points placed = placed_contour(rec);
            pts.insert(pts.end(), placed.begin(), placed.end());
        }
    out.outline.contour.points = nesting::convex_hull_of(pts);
    return out;
}

void duplicate_instances(Model &model, size_t copies_num)
{
    for (ModelObject *obj : model.objects) {
        const ModelInstancePtrs old = obj->instances;
        for (ModelInstance *inst : old)
            for (size_t k = 1; k < copies_num; ++k)
                obj->add_instance(*inst);
        obj->invalidate_bounding_box();
    }
}

void duplicate_by_copies(Model &model, const ArrangePolygonList &copies, const OffBedCallback &off_bed)
{
    for (ModelObject *obj : model.objects) {
        const size_t old_count = obj->instances.size();
        for (size_t i = 0; i < old_count; ++i)
            for (const ArrangePolygon &c : copies) {
                ArrangePolygon copy = c;
                if (copy.bed_idx != 0) {
                    if (!off_bed)
                        throw InvalidArgument("Duplicating the model failed: a copy is off the first plate and no "
                                              "callback places it");
                    off_bed(copy);
                }
                ModelInstance *added = obj->add_instance(*obj->instances[i]);
                added->set_offset(added->get_offset() + Vector3d(double(copy.translation.x) * SCALE_UNIT_MM(),
                                                                 double(copy.translation.y) * SCALE_UNIT_MM(), 0.));
            }
        for (size_t i = 0; i < old_count; ++i)
            obj->delete_instance(0);
        obj->invalidate_bounding_box();
    }
}

void duplicate_model(Model &model, size_t copies_num, const Points &bed, const ArrangeParams &params,
                     const OffBedCallback &off_bed)
{
    if (copies_num == 0)
        return;
    ArrangePolygonList copies(copies_num, model_outline_polygon(model));
    arrange_items(copies, bed, params);
    duplicate_by_copies(model, copies, off_bed);
}

// ---- margins ------------------------------------------------------------------------------

void prepare_arrange_params(ArrangeParams &params, float skirt_distance_mm)
{
    const float s = std::isfinite(skirt_distance_mm) ? std::max(0.f, skirt_distance_mm) : 0.f;
    params.brim_skirt_distance = s;
    params.bed_shrink_x += s;
    params.bed_shrink_y += s;
    if (params.is_seq_print) {
        params.bed_shrink_x -= params.clearance_radius * 0.5f;
        params.bed_shrink_y -= params.clearance_radius * 0.5f;
    }
}

Points shrunk_bed_outline(const Points &bed, const ArrangeParams &params)
{
    if (bed.size() < 3)
        return bed;
    Points out = bed;
    auto shift = [&out](float margin_mm, bool along_x) {
        if (!std::isfinite(margin_mm))
            return;
        const coord_t d = coord_t(margin_mm / float(SCALE_UNIT_MM()));
        const nesting::NestBox b = nesting::box_of_points(out);
        const Point c = b.centre();
        for (Point &p : out) {
            coord_t &v = along_x ? p.x : p.y;
            const coord_t cv = along_x ? c.x : c.y;
            v += cv - v >= 0 ? d : -d;
        }
    };
    shift(params.bed_shrink_x, true);
    shift(params.bed_shrink_y, false);
    return out;
}

void inflate_selected_items(ArrangePolygonList &items, const Points &shrunk_bed, ArrangeParams &params)
{
    if (params.is_seq_print) {
        const bool all_short = std::all_of(items.begin(), items.end(), [&params](const ArrangePolygon &r) {
            return r.height < double(params.nozzle_height);
        });
        const float gap =
            all_short ? std::max(2.f * params.seq_short_gap, k_min_short_gap_mm) : params.clearance_radius;
        params.min_obj_distance =
            std::max(params.min_obj_distance, coord_t((gap + k_gap_epsilon_mm) / float(SCALE_UNIT_MM())));
    }
    double brim = 0.;
    bool tree = false;
    for (const ArrangePolygon &r : items) {
        brim = std::max(brim, r.brim_width);
        tree = tree || r.uses_tree_supports;
    }
    const bool bounded = shrunk_bed.size() >= 3;
    const nesting::NestBox bed_box = bounded ? nesting::box_of_points(shrunk_bed) : nesting::NestBox{};
    for (ArrangePolygon &r : items) {
        if (params.min_obj_distance != 0)
            r.inflate_by = params.min_obj_distance / 2;
        else if (tree)
            r.inflate_by = to_scaled_or_zero(brim * 0.5);
        else
            r.inflate_by = to_scaled_or_zero(r.brim_width);
        if (!bounded || r.outline.contour.points.empty())
            continue;
        const nesting::NestBox b = nesting::box_of_points(r.outline.contour.points);
        const coord_t fx = bed_box.width() - b.width();
        const coord_t fy = bed_box.height() - b.height();
        if (fx - k_inflation_cap_slack > 0 && fy - k_inflation_cap_slack > 0)
            r.inflate_by = std::min(r.inflate_by, (std::min(fx, fy) - k_inflation_cap_slack) / 2);
    }
}

void inflate_fixed_items(ArrangePolygonList &fixed, const ArrangeParams &params)
{
    float margin = k_fixed_region_margin_mm;
    if (params.is_seq_print) {
        margin = std::max(params.clearance_radius * 0.5f + params.bed_shrink_x + 1.f, k_fixed_region_margin_mm);
        const Point shift(coord_t(params.bed_shrink_x / float(SCALE_UNIT_MM())),
                          coord_t(params.bed_shrink_y / float(SCALE_UNIT_MM())));
        for (ArrangePolygon &r : fixed)
            if (r.is_virtual_object)
                r.outline.translate(shift);
    }
    for (ArrangePolygon &r : fixed) {
        if (!r.is_virtual_object)
            r.inflate_by = params.min_obj_distance != 0 ? params.min_obj_distance / 2 : to_scaled_or_zero(r.brim_width);
        else
            r.inflate_by = r.is_flow_calibration_item ? 0 : to_scaled_or_zero(double(margin));
    }
}

void align_items_to_y_axis(ArrangePolygonList &items, const ArrangeParams &params)
{
    if (!params.align_to_y_axis)
        return;
    for (ArrangePolygon &r : items) {
        const Points pts = placed_contour(r);
        if (pts.size() < 3)
            continue;
        double a = 0., sx = 0., sy = 0., sxx = 0., syy = 0., sxy = 0.;
        for (size_t i = 0; i < pts.size(); ++i) {
            const Point &q = pts[(i + pts.size() - 1) % pts.size()];
            const double x = double(pts[i].x), y = double(pts[i].y), xp = double(q.x), yp = double(q.y);
            const double c = xp * y - x * yp;
            a += c;
            sx += (x + xp) * c;
            sy += (y + yp) * c;
            sxx += (x * x + x * xp + xp * xp) * c;
            syy += (y * y + y * yp + yp * yp) * c;
            sxy += ((y + 2 * yp) * xp + (2 * y + yp) * x) * c;
        }
        if (std::abs(a) <= k_min_moment_area)
            continue;
        const double k = a > 0 ? 1. : -1.;
        const double area = k * a / 2;
        const double cx = k * sx / (6 * area);
        const double cy = k * sy / (6 * area);
        const double mu20 = k * sxx / (12 * area) - cx * cx;
        const double mu02 = k * syy / (12 * area) - cy * cy;
        const double mu11 = k * sxy / (24 * area) - cx * cy;
        if (std::abs(mu20) > std::abs(mu02)) {
            if (std::abs(mu02 / mu20) > k_elongation_ratio)
                continue;
        } else if (std::abs(mu02) > 0.) {
            if (std::abs(mu20 / mu02) > k_elongation_ratio)
                continue;
        }
        double w = PI / 2 - 0.5 * std::atan2(2 * mu11, mu20 - mu02);
        if (std::abs(std::abs(w) - PI) < k_half_turn_snap)
            w = 0.;
        if (std::isfinite(w))
            r.rotation += w;
    }
}

size_t max_copies_by_area(const ArrangePolygon &outline, const Points &bed)
{
    const nesting::ConvexShape hull = nesting::convex_hull_of(outline.outline.contour.points);
    if (hull.size() < 3)
        return 1;
    const double r = double(std::max<coord_t>(0, outline.inflate_by));
    double perimeter = 0.;
    for (size_t i = 0; i < hull.size(); ++i) {
        const Point d = hull[(i + 1) % hull.size()] - hull[i];
        perimeter += std::hypot(double(d.x), double(d.y));
    }
    const double footprint = double(nesting::doubled_area(hull)) / 2. + perimeter * r + PI * r * r;
    const nesting::Bed b = nesting::recognise_bed(bed);
    double bed_area = 0.;
    switch (b.kind) {
    case nesting::BedKind::Box: bed_area = b.box.area(); break;
    case nesting::BedKind::Circle: bed_area = PI * b.radius * b.radius; break;
    case nesting::BedKind::Irregular: bed_area = std::abs(double(nesting::doubled_area(b.outline.points))) / 2.; break;
    case nesting::BedKind::Unbounded: return k_max_copies_unbounded;
    }
    if (!(footprint > 0.))
        return 1;
    const double n = std::floor(bed_area / footprint);
    return n < 1. ? 1 : size_t(std::min(n, double(k_max_copies_unbounded)));
}

size_t search_copy_count(size_t requested, const std::function<bool(size_t)> &fits, std::vector<size_t> *tried)
{
    size_t count = requested;
    size_t low = 0;
    size_t up = requested;
    while (count > 0) {
        if (tried)
            tried->push_back(count);
        if (fits(count)) {
            if (up == count || up == count + 1)
                return count;
            low = count;
            count = (low + up) / 2;
            continue;
        }
        if (count == 1)
            return 0;
        if (low == count) {
            up = count;
            --low;
            --count;
        } else {
            up = count;
            count = (low + up) / 2;
        }
    }
    return 0;
}

} // namespace arrangement
} // namespace Lamvex
