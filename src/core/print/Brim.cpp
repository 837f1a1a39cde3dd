#include "core/print/Brim.hpp"

#include <algorithm>
#include <cmath>
#include <set>
#include <string>

#include "core/clipping/ClipperUtils.hpp"
#include "core/geometry/GeometryUtils.hpp"
#include "core/geometry/MultiPoint.hpp"
#include "core/model/BrimInputs.hpp"
#include "core/print/Print.hpp"
#include "core/print/PrintObject.hpp"
#include "core/utils/Exception.hpp"
#include "core/utils/Numeric.hpp"

namespace Lamvex {

namespace {

// Automatic width: reference values of the stiffness and tipping terms.
constexpr double auto_width_diagonal_factor = 8.;
constexpr double auto_width_height_saturation_mm = 30.;
constexpr double auto_width_tipping_divisor = 1920.;
constexpr double auto_width_max_mm = 18.;
constexpr double auto_width_min_mm = 5.;
constexpr double auto_width_diagonal_cap = 1.5;
// Tall thin regions of an automatic brim get this much extra width (mm) ...
constexpr double auto_width_extra_mm = 5.;
// ... when taller than this (mm) ...
constexpr double auto_width_extra_min_height_mm = 10.;
// ... and narrower than this area-to-perimeter ratio (mm).
constexpr double auto_width_extra_max_ratio_mm = 1.1;
// Loops inset one spacing per level: in by this much, out by the rest.
constexpr double loop_inset_factor = 1.3;
constexpr double loop_outset_factor = 0.3;
// Brim pieces farther than this many spacings from anything they belong to
// are dropped.
constexpr double isolation_spacings = 2.;
// Adhesion factors of filament types.
constexpr double adhesion_sticky = 2.;
constexpr double adhesion_slippery = 0.5;

double round_join_tolerance() { return scale_(brim_resolution_mm); }

ExPolygons grow_round(const ExPolygons &regions, float delta)
{
    return expolygons_offset(regions, delta, ClipperLib::jtRound, round_join_tolerance());
}
ExPolygons grow_round(const Polygons &polygons, float delta)
{
    return expolygons_offset(polygons, delta, ClipperLib::jtRound, round_join_tolerance());
}
ExPolygons grow_miter(const Polygons &polygons, float delta)
{
    return expolygons_offset(polygons, delta, ClipperLib::jtMiter, brim_miter_limit);
}

void append(ExPolygons &dst, const ExPolygons &src) { dst.insert(dst.end(), src.begin(), src.end()); }

void append_translated(ExPolygons &dst, const ExPolygons &src, const Point &shift)
{
    for (ExPolygon e : src) {
        e.translate(shift);
        dst.push_back(std::move(e));
    }
}

// Rounding a width in scaled units down to an even number of spacings.
float round_scaled_to_even(float width, float spacing) { return std::floor(width / spacing * 0.5f) * 2.f * spacing; }

Polygon ear_disc(const Point &center, double radius)
{
    Polygon disc;
    disc.points.reserve(brim_ear_sides);
    for (size_t k = 0; k < brim_ear_sides; ++k) {
        const double a = double(k) * 2. * PI / double(brim_ear_sides);
        disc.points.emplace_back(center.x + coord_t(std::lround(radius * std::cos(a))),
                                 center.y + coord_t(std::lround(radius * std::sin(a))));
    }
    return disc;
}

ExPolygons polygons_to_regions(Polygons polygons)
{
    ExPolygons out;
    out.reserve(polygons.size());
    for (Polygon &p : polygons)
        out.emplace_back(std::move(p));
    return out;
}

bool any_overlap(const ExPolygons &a, const ExPolygons &b)
{
    return !a.empty() && !b.empty() && !expolygons_intersection(a, b).empty();
}

struct BrimFlags
{
    bool outer = false;
    bool inner = false;
};

BrimFlags brim_flags(BrimType type)
{
    switch (type) {
    case btAutoBrim: return {true, false};
    case btEar: return {true, true};
    case btPainted: return {true, true};
    case btOuterOnly: return {true, false};
    case btInnerOnly: return {false, true};
    case btOuterAndInner: return {true, true};
    default: return {false, false};
    }
}

const PrintObject *object_by_id(const Print &print, ObjectID id)
{
    for (size_t i = 0; i < print.num_objects(); ++i)
        if (print.get_object(i)->id() == id)
            return print.get_object(i);
    return nullptr;
}

const ExPolygons &first_layer_islands(const PrintObject &object)
{
    static const ExPolygons none;
    return object.layer_count() == 0 ? none : object.get_layer(0)->sliced_polygons;
}

ModelVolumePtrs model_parts(const ModelObject &object)
{
    ModelVolumePtrs out;
    for (ModelVolume *v : object.volumes)
        if (v != nullptr && v->is_model_part())
            out.push_back(v);
    return out;
}

// The area support on the first layer covers, in object coordinates.
Polygons first_support_area(const PrintObject &object)
{
    Polygons out;
    if (object.support_layer_count() == 0)
        return out;
    for (const ExtrusionEntity *e : object.get_support_layer(0)->support_fills.entities)
        e->footprint_by_spacing(out, 0.f);
    return out;
}

} // namespace

float brim_scaled_spacing(const Flow &flow)
{
    const float s = std::trunc(float(scale_(double(flow.spacing()))));
    if (!(s >= 1.f))
        throw InvalidArgument("Brim spacing failed: the line spacing is below one scaled unit (" +
                              std::to_string(flow.spacing()) + " mm)");
    return s;
}

double round_to_even_lines(double width_mm, double spacing_mm)
{
    return std::floor(width_mm / spacing_mm * 0.5) * 2. * spacing_mm;
}

Polygons brim_loops_from_area(const ExPolygons &area, float spacing)
{
    if (!(spacing >= 1.f))
        throw InvalidArgument("Brim loops failed: the spacing is below one scaled unit (" + std::to_string(spacing) +
                              ")");
    const double tolerance = scale_(brim_resolution_mm);
    auto simplify = [tolerance](ExPolygons &regions) {
        for (ExPolygon &e : regions)
            e.douglas_peucker(tolerance);
    };
    ExPolygons work = area;
    simplify(work);
    work = grow_round(work, -0.5f * spacing);
    Polygons loops;
    // Each level insets by a whole spacing of at least one unit, so the area
    // runs out after a bounded number of levels.
    while (!work.empty()) {
        simplify(work);
        for (const ExPolygon &e : work) {
            loops.push_back(e.contour);
            loops.insert(loops.end(), e.holes.begin(), e.holes.end());
        }
        work = grow_round(work, -float(loop_inset_factor) * spacing);
        simplify(work);
        work = grow_round(work, float(loop_outset_factor) * spacing);
    }
    return loops;
}

ExtrusionEntityCollection brim_extrusions_from_area(const ExPolygons &area, const Flow &flow, const Point &origin)
{
    const float spacing = brim_scaled_spacing(flow);
    const Polygons loops = polygons_union_outside_in(brim_loops_from_area(area, spacing));
    ExtrusionPath like(ExtrusionKind::Brim, flow.mm3_per_mm(), flow.width(), flow.height());
    ExtrusionEntityCollection out;
    for (const Polygon &loop : loops) {
        if (loop.points.size() < 2)
            continue;
        Polyline line = loop.split_at_index(0);
        line.translate(origin);
        out.append(ExtrusionLoop(ExtrusionPath(std::move(line), like)));
    }
    return out;
}

bool polygon_second_moments(const Polygon &polygon, double &ix, double &iy)
{
    ix = iy = 0.;
    if (polygon.points.size() < 3)
        return false;
    Polygon p = polygon;
    p.make_counter_clockwise();
    const size_t n = p.points.size();
    for (size_t i = 0; i < n; ++i) {
        const double ax = double(p.points[i].x), ay = double(p.points[i].y);
        const double bx = double(p.points[(i + 1) % n].x), by = double(p.points[(i + 1) % n].y);
        const double c = ax * by - bx * ay;
        ix += c * (ay * ay + ay * by + by * by) / 12.;
        iy += c * (ax * ax + ax * bx + bx * bx) / 12.;
    }
    return true;
}

double auto_brim_width(double adhesion, double max_speed, const ModelVolumePtrs &volumes, const ExPolygons &slices,
                       double &height_mm)
{
    BoundingBox3d box;
    for (const ModelVolume *v : volumes) {
        if (v == nullptr || !v->is_model_part())
            continue;
        const ModelObject *object = v->get_object();
        Affine3d t = v->get_transformation();
        if (object != nullptr && !object->instances.empty())
            t = object->instances.front()->transformation * t;
        box.merge(v->mesh().transformed_bounding_box(t));
    }
    const double h = box.defined ? box.size().z() : 0.;
    height_mm = h;
    BoundingBox footprint;
    for (const ExPolygon &e : slices)
        footprint.merge(e.contour.points);
    if (!footprint.defined)
        return 0.;
    const double sx = unscale(footprint.size().x), sy = unscale(footprint.size().y);
    const double d = std::sqrt(sx * sx + sy * sy);
    const double stiffness = volumes_min_brim_material_factor(volumes);
    const double w1 = auto_width_diagonal_factor * d / stiffness * std::min(h, auto_width_height_saturation_mm) /
                      auto_width_height_saturation_mm;
    double w2 = 0.;
    double ix = 0., iy = 0.;
    // A footprint with no area or a zero moment (a line, a point) has no
    // tipping term: it would divide by zero.
    if (region_second_moments(slices, ix, iy)) {
        const double mm4 = std::pow(SCALE_UNIT_MM(), 4);
        ix *= mm4;
        iy *= mm4;
        if (ix > 0. && iy > 0.)
            w2 = std::max(sx * h / iy, sy * h / ix) * h / auto_width_tipping_divisor * max_speed;
    }
    double w = std::max(w1, w2);
    if (!std::isfinite(w))
        w = 0.;
    w = std::min(w, auto_width_max_mm);
    w = std::min(w, auto_width_diagonal_cap * d);
    w *= adhesion;
    if (w < auto_width_min_mm && w < auto_width_diagonal_cap * d)
        w = 0.;
    return std::min(w, auto_width_max_mm);
}

double first_layer_adhesion_factor(const PrintObject &object)
{
    const ModelObject *mo = object.model_object();
    if (mo == nullptr || object.layer_count() == 0)
        return 1.;
    std::vector<unsigned int> filaments;
    for (const auto &lr : object.get_layer(0)->regions())
        if (!lr->slices.empty() || !lr->perimeters.empty() || !lr->fills.empty() || !lr->thin_fills.empty())
            filaments.push_back(lr->region().extruder(FlowKind::OuterWall));
    const auto &table = brim_auto_params().filaments;
    double factor = 1.;
    for (const ModelVolume *v : mo->volumes) {
        if (v == nullptr)
            continue;
        for (unsigned int u : filaments) {
            if (v->extruder_id() != int(u))
                continue;
            auto it = table.find(int(u));
            if (it == table.end())
                continue;
            if (it->second.type == "PETG" || it->second.type == "PCTG")
                factor = adhesion_sticky;
            else if (it->second.type == "TPU")
                factor = adhesion_slippery;
        }
    }
    return factor;
}

ExPolygons detected_brim_ears(const ExPolygons &regions, coord_t ear_size, coord_t detection_length,
                              double max_angle_deg, bool outer)
{
    ExPolygons out;
    if (ear_size <= 0)
        return out;
    const double threshold = (180. - max_angle_deg) * PI / 180.;
    for (const ExPolygon &region : regions) {
        Polygon contour = region.contour;
        if (detection_length > 0 && contour.points.size() >= 3) {
            Points closed = contour.points;
            closed.push_back(closed.front());
            Points simple = MultiPoint::douglas_peucker(closed, double(detection_length));
            if (simple.size() > 4) {
                simple.pop_back();
                contour = Polygon(std::move(simple));
            }
        }
        // No corner is sharper than a zero angle.
        if (max_angle_deg <= 0.)
            continue;
        const Points corners = outer ? contour.convex_vertices(threshold) : contour.concave_vertices(threshold);
        for (const Point &c : corners)
            out.emplace_back(ear_disc(c, double(ear_size)));
    }
    return out;
}

ExPolygons painted_brim_ears(const PrintObject &object, double spacing_mm, float gap)
{
    ExPolygons out;
    const ModelObject *mo = object.model_object();
    if (mo == nullptr || mo->brim_points.empty() || mo->instances.empty() || object.instances().empty())
        return out;
    const Affine3d &m = mo->instances.front()->transformation;
    const Point shift = object.instances().front().shift;
    const float s = float(std::trunc(scale_(spacing_mm)));
    for (const BrimPoint &bp : mo->brim_points) {
        const Vector3d p = m * bp.position.cast<double>();
        // Only points on or below the bed hold an ear.
        if (float(p.z()) > 0.f)
            continue;
        const double rho = scale_(round_to_even_lines(double(bp.head_front_radius), spacing_mm));
        const double r = std::trunc(rho - double(gap) - double(s));
        if (!(r > 0.))
            continue;
        const Point center(scaled(p.x()) - shift.x, scaled(p.y()) - shift.y);
        out.emplace_back(ear_disc(center, r));
    }
    return out;
}

std::vector<BrimObjectEntry> default_brim_object_list(const Print &print)
{
    std::vector<BrimObjectEntry> out;
    for (size_t i = 0; i < print.num_objects(); ++i) {
        const PrintObject *o = print.get_object(i);
        BrimObjectEntry e;
        e.id = o->id();
        if (o->num_regions() > 0)
            e.filament = std::max(1u, o->region(0).extruder(FlowKind::OuterWall));
        out.push_back(e);
    }
    return out;
}

namespace {

struct ObjectBrimProgress
{
    bool object_pending = true;
    bool support_pending = true;
};

class BrimPlanner
{
public:
    BrimPlanner(const Print &print, float spacing) : m_print(print), m_s(spacing)
    {
        m_v = double(m_s) * SCALE_UNIT_MM();
    }

    ExPolygons plan(const std::vector<BrimObjectEntry> &object_list, const std::vector<unsigned int> &filaments);
    std::map<ObjectID, ExPolygons> &areas() { return m_areas; }

private:
    void object_brim(const PrintObject &o, ExPolygons &result);
    void region_brim(const PrintObject &o, const ExPolygon &r, float wg, double height, ExPolygons &brim,
                     ExPolygons &exclusions) const;
    void support_obstacles(const PrintObject &o, const BrimObjectEntry &entry, unsigned int pass_filament,
                           const std::vector<unsigned int> &filaments);
    void clip_and_isolate(ExPolygons &result);

    const Print &m_print;
    float m_s;
    double m_v = 0.;
    std::map<ObjectID, ExPolygons> m_areas;
    std::map<ObjectID, ObjectBrimProgress> m_progress;
    ExPolygons m_exclusion;
    ExPolygons m_obstacles;
};

ExPolygons BrimPlanner::plan(const std::vector<BrimObjectEntry> &object_list,
                             const std::vector<unsigned int> &filaments)
{
    for (const BrimObjectEntry &e : object_list)
        m_progress[e.id] = ObjectBrimProgress();
    ExPolygons result;
    for (unsigned int f : filaments) {
        const unsigned int pass = f + 1;
        for (const BrimObjectEntry &entry : object_list) {
            const PrintObject *o = object_by_id(m_print, entry.id);
            if (o == nullptr)
                continue;
            ObjectBrimProgress &progress = m_progress[entry.id];
            if ((o->config().brim_type.value == btPainted || entry.filament == pass) && progress.object_pending) {
                progress.object_pending = false;
                this->object_brim(*o, result);
            }
            this->support_obstacles(*o, entry, pass, filaments);
        }
    }
    // The band beyond the printable area keeps brims off the bed's edge.
    const Points &bed = brim_auto_params().printable_area;
    if (bed.size() >= 3) {
        const Polygons area{Polygon(bed)};
        const ExPolygons band =
            expolygons_difference(to_polygons(grow_round(area, float(scale_(brim_bed_band_mm)))), area);
        if (!band.empty())
            m_exclusion.push_back(band.front());
    }
    m_exclusion = expolygons_offset2(m_exclusion, m_s, -m_s, ClipperLib::jtMiter, brim_miter_limit);
    this->clip_and_isolate(result);
    return result;
}

void BrimPlanner::object_brim(const PrintObject &o, ExPolygons &result)
{
    const PrintObjectConfig &cfg = o.config();
    const float gap = float(scale_(cfg.brim_object_gap.value));
    const float width = float(scale_(round_to_even_lines(cfg.brim_width.value, m_v)));
    ExPolygons brim, exclusions;
    const ModelObject *mo = o.model_object();
    const ExPolygons &islands = first_layer_islands(o);
    if (mo != nullptr && !islands.empty()) {
        // The first layer as one group made of the object's parts.
        const ModelVolumePtrs volumes = model_parts(*mo);
        if (!volumes.empty()) {
            double height = 0.;
            float wg = width;
            if (cfg.brim_type.value == btAutoBrim) {
                const double w = auto_brim_width(first_layer_adhesion_factor(o), object_max_print_speed(*mo), volumes,
                                                 islands, height);
                wg = float(scale_(round_to_even_lines(w, m_v)));
            }
            for (const ExPolygon &r : islands)
                this->region_brim(o, r, wg, height, brim, exclusions);
        }
    }
    const ExPolygons grown = grow_round(islands, gap);
    append(exclusions, grown);
    for (const PrintInstance &inst : o.instances()) {
        if (!brim.empty()) {
            ExPolygons placed;
            append_translated(placed, brim, inst.shift);
            placed = expolygons_difference(placed, result);
            append(m_areas[o.id()], placed);
        }
        append_translated(m_exclusion, exclusions, inst.shift);
        append_translated(m_obstacles, grown, inst.shift);
    }
    auto it = m_areas.find(o.id());
    if (it != m_areas.end())
        append(result, it->second);
}

void BrimPlanner::region_brim(const PrintObject &o, const ExPolygon &r, float wg, double height, ExPolygons &brim,
                              ExPolygons &exclusions) const
{
    const PrintObjectConfig &cfg = o.config();
    const BrimType type = cfg.brim_type.value;
    const BrimFlags flags = brim_flags(type);
    const float gap = float(scale_(cfg.brim_object_gap.value));
    const coord_t detection = scaled(cfg.brim_ears_detection_length.value);
    const double max_angle = cfg.brim_ears_max_angle.value;

    float wr = wg;
    if (type == btAutoBrim) {
        const double ratio = r.area() / std::max(r.contour.length(), 1.);
        if (wg < float(scale_(auto_width_min_mm)) && height > auto_width_extra_min_height_mm &&
            ratio < scale_(auto_width_extra_max_ratio_mm) && wg < m_s)
            wr = wg + float(scale_(round_to_even_lines(auto_width_extra_mm, m_v)));
        const BoundingBox box = bounding_box_of(r.contour);
        wr = std::min(wr, float(std::max(box.size().x, box.size().y)));
    }
    wr = round_scaled_to_even(wr, m_s);

    Polygons holes = r.holes;
    for (Polygon &h : holes)
        h.make_counter_clockwise();

    if (flags.outer) {
        const ExPolygons grown = grow_round(Polygons{r.contour}, gap);
        ExPolygons shape;
        if (type == btPainted)
            shape = painted_brim_ears(o, m_v, gap);
        else if (type == btEar)
            shape = detected_brim_ears(grown, coord_t(std::trunc(wr - gap - m_s)), detection, max_angle, true);
        else
            shape = grow_round(grown, wr);
        append(brim, expolygons_difference(shape, grown));
    }
    if (flags.inner && !holes.empty()) {
        const ExPolygons away = grow_miter(holes, -(wg + gap));
        ExPolygons shape;
        if (type == btPainted)
            shape = painted_brim_ears(o, m_v, gap);
        else if (type == btEar)
            shape = detected_brim_ears(grow_miter(holes, -gap), coord_t(std::trunc(wg - gap - m_s)), detection,
                                       max_angle, false);
        else
            shape = grow_miter(holes, -gap);
        append(brim, expolygons_intersection(expolygons_difference(shape, away), holes));
    }
    if (!flags.inner && !holes.empty())
        append(exclusions, expolygons_difference(holes, to_polygons(grow_miter(holes, -m_s))));
    if (!flags.outer)
        append(exclusions, expolygons_difference(to_polygons(grow_miter(Polygons{r.contour}, m_s)), holes));
}

void BrimPlanner::support_obstacles(const PrintObject &o, const BrimObjectEntry &entry, unsigned int pass_filament,
                                    const std::vector<unsigned int> &filaments)
{
    const PrintObjectConfig &cfg = o.config();
    unsigned int fs = unsigned(std::max(0, cfg.support_filament.value));
    if (fs == 0 && (cfg.enable_support.value || cfg.raft_layers.value > 0 || cfg.enforce_support_layers.value > 0))
        fs = m_print.config().print_sequence.value == psByObject ? entry.filament : filaments.front() + 1;
    ObjectBrimProgress &progress = m_progress[entry.id];
    if (fs != pass_filament || !progress.support_pending)
        return;
    progress.support_pending = false;
    const ExPolygons support = polygons_to_regions(first_support_area(o));
    for (const PrintInstance &inst : o.instances())
        append_translated(m_exclusion, support, inst.shift);
}

void BrimPlanner::clip_and_isolate(ExPolygons &result)
{
    std::vector<ObjectID> order;
    for (const ObjectID id : m_print.print_object_ids())
        if (m_areas.count(id) != 0)
            order.push_back(id);
    for (const ObjectID id : order)
        m_areas[id] = expolygons_difference(m_areas[id], m_exclusion);

    result.clear();
    const float reach = float(isolation_spacings) * m_s;
    for (const ObjectID id : order) {
        ExPolygons others;
        for (const ObjectID other : order)
            if (other != id)
                append(others, m_areas[other]);
        ExPolygons pieces = std::move(m_areas[id]);
        ExPolygons &kept = m_areas[id];
        kept.clear();
        for (size_t i = 0; i < pieces.size(); ++i) {
            const ExPolygons grown = grow_round(ExPolygons{pieces[i]}, reach);
            ExPolygons siblings;
            for (size_t j = 0; j < pieces.size(); ++j)
                if (j != i)
                    siblings.push_back(pieces[j]);
            if (any_overlap(grown, m_obstacles) || any_overlap(grown, siblings) || any_overlap(grown, others))
                kept.push_back(pieces[i]);
        }
        append(result, kept);
    }
}

} // namespace

BrimResult make_brims(const Print &print, const Flow &flow, const std::vector<BrimObjectEntry> &object_list,
                      const std::vector<unsigned int> &first_layer_filaments, const Point &origin)
{
    if (!(flow.nozzle_diameter() > 0.f))
        throw ConfigurationError("Brim generation failed: the nozzle diameter is not positive (" +
                                 std::to_string(flow.nozzle_diameter()) + ")");
    if (!(flow.spacing() > 0.f) || !(scale_(double(flow.spacing())) >= 1.))
        throw ConfigurationError("Brim generation failed: the line spacing is below one scaled unit (" +
                                 std::to_string(flow.spacing()) + " mm)");
    const float s = brim_scaled_spacing(flow);
    BrimResult out;
    BrimPlanner planner(print, s);
    const ExPolygons kept = planner.plan(object_list, first_layer_filaments);
    out.object_brim_areas = std::move(planner.areas());

    for (size_t i = 0; i < print.num_objects(); ++i) {
        const PrintObject &o = *print.get_object(i);
        BoundingBox box;
        for (const ExPolygon &e : first_layer_islands(o))
            for (const PrintInstance &inst : o.instances()) {
                Polygon c = e.contour;
                c.translate(inst.shift);
                box.merge(c.points);
            }
        const Polygons support = first_support_area(o);
        for (const Polygon &p : support)
            for (const PrintInstance &inst : o.instances()) {
                Polygon c = p;
                c.translate(inst.shift);
                box.merge(c.points);
            }
        auto it = out.object_brim_areas.find(o.id());
        if (it != out.object_brim_areas.end())
            for (const ExPolygon &e : it->second)
                box.merge(e.contour.points);
        out.first_layer_boxes[o.id()] = box;
    }

    out.islands = to_polygons(kept);
    for (Polygon &p : out.islands)
        p.translate(origin);
    for (const auto &[id, regions] : out.object_brim_areas)
        if (!regions.empty())
            out.object_brims.emplace(id, brim_extrusions_from_area(regions, flow, origin));
    return out;
}

BrimResult make_brims(const Print &print, const Flow &flow, const Point &origin)
{
    const std::vector<BrimObjectEntry> list = default_brim_object_list(print);
    std::set<unsigned int> filaments;
    for (const BrimObjectEntry &e : list)
        filaments.insert(e.filament - 1);
    return make_brims(print, flow, list, std::vector<unsigned int>(filaments.begin(), filaments.end()), origin);
}

} // namespace Lamvex
