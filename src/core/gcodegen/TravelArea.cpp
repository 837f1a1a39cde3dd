// The travel areas a detour walks along: inside an object layer, and between
// the objects of the plate.

#include "core/gcodegen/TravelDetourPlanner.hpp"

#include "core/clipping/ClipperUtils.hpp"
#include "core/print/Print.hpp"
#include "core/print/PrintObject.hpp"
#include "core/slicing/Layer.hpp"
#include "core/utils/Numeric.hpp"

#include <algorithm>
#include <cmath>

namespace Lamvex {

namespace {

// Layers of other objects count as the same height within this (mm).
constexpr double same_height_tolerance_mm = 0.0001;
// Mitre limit (in deltas) of the area offsets, and of the per-vertex inset.
constexpr double area_mitre_limit = 3.0;
constexpr double inset_mitre_limit = 2.0;
// Holes that vanish when shrunk by this (mm) are too small to walk around.
constexpr double small_hole_shrink_mm = 1.;
// Longest piece of a resampled edge (mm).
constexpr double resample_piece_mm = 0.5;
// Regions whose grown box is smaller than this square (mm) keep their shape.
constexpr float tiny_region_side_mm = 0.1f;
// A wall on a vertex's own polygon counts only this far along it, in multiples of the straight distance.
constexpr double own_wall_along_ratio = 0.6 * PI;

coord_t scaled_units(double mm) { return coord_t(std::llround(scale_(mm))); }

bool has_slices(const LayerRegion *region) { return region != nullptr && !region->slices.empty(); }

// The truncated scaled inner-wall spacings of the layer's regions with slices: sum and count.
void add_inner_wall_spacings(const Layer &layer, float &sum, size_t &count)
{
    for (const auto &region : layer.regions())
        if (has_slices(region.get())) {
            sum += float(coord_t(scale_(double(region->flow(FlowKind::InnerWall).spacing()))));
            ++count;
        }
}

Polygons holes_of(const ExPolygons &regions)
{
    Polygons out;
    for (const ExPolygon &e : regions)
        out.insert(out.end(), e.holes.begin(), e.holes.end());
    return out;
}

} // namespace

float mean_nozzle_diameter(const Layer &layer)
{
    std::vector<unsigned int> filaments;
    if (layer.object() != nullptr)
        filaments = layer.object()->object_filaments();
    if (filaments.empty())
        filaments.push_back(0); // an object without filaments prints with the first one
    const std::vector<double> &d = layer.print_config().nozzle_diameter.values;
    float sum = 0.f;
    for (unsigned int f : filaments)
        sum += float(scale_(d.empty() ? 0. : (f < d.size() ? d[f] : d.front())));
    return sum / float(filaments.size());
}

float mean_inner_wall_spacing(const Layer &layer)
{
    float sum = 0.f;
    size_t count = 0;
    add_inner_wall_spacings(layer, sum, count);
    return count > 0 ? sum / float(count) : mean_nozzle_diameter(layer);
}

std::vector<float> local_widths(const Geometry::ContourGrid &grid, size_t k, const Polygon &polygon,
                                const std::vector<float> &lengths, double x, double u)
{
    const Points &v = polygon.points;
    const size_t n = v.size();
    std::vector<float> out;
    if (n < 3)
        return out;
    out.reserve(n);
    const coord_t R = coord_t(std::llround(u));
    const double L = double(lengths.back());
    const bool no_walls = grid.contours().empty();
    for (size_t i = 0; i < n; ++i) {
        const Point &p = v[i];
        const Point &prev = v[i == 0 ? n - 1 : i - 1];
        const Point &next = v[i + 1 == n ? 0 : i + 1];
        const double nx = -double(next.y - prev.y), ny = double(next.x - prev.x);
        if (no_walls) {
            out.push_back(float(u));
            continue;
        }
        bool recorded = false;
        double width = 0.;
        grid.visit_box(BoundingBox(Point(p.x - R, p.y - R), Point(p.x + R, p.y + R)), [&](size_t row, size_t col) {
            const auto [begin, end] = grid.cell_refs(row, col);
            for (const Geometry::ContourGrid::SegmentRef *e = begin; e != end; ++e) {
                const auto [a, b] = grid.segment(*e);
                const double sx = double(b.x - a.x), sy = double(b.y - a.y);
                const double l2 = sx * sx + sy * sy;
                double t = 0.;
                if (l2 > 0.)
                    t = std::clamp((double(p.x - a.x) * sx + double(p.y - a.y) * sy) / l2, 0., 1.);
                const double fx = double(a.x) + t * sx, fy = double(a.y) + t * sy;
                const double w = std::hypot(fx - double(p.x), fy - double(p.y));
                if (recorded && !(width > w))
                    continue;
                if (!(nx * (fx - double(p.x)) + ny * (fy - double(p.y)) > 0.))
                    continue;
                if (e->contour_index == k) {
                    const double pv = double(lengths[i]);
                    const double pf = double(lengths[e->segment_index]) + t * std::sqrt(l2);
                    const double along = std::min(L - std::abs(pv - pf), std::abs(pv - pf));
                    if (x * PI / 2. > along)
                        continue;
                    if (w < u + double(scaled_units(travel_boundary_inset_mm))) {
                        bool inner = false;
                        if (t == 0.)
                            inner = inner_side_at_vertex(polygon, e->segment_index, p);
                        else if (t == 1.)
                            inner =
                                inner_side_at_vertex(polygon, e->segment_index + 1 == n ? 0 : e->segment_index + 1, p);
                        else
                            inner = sx * double(p.y - a.y) - sy * double(p.x - a.x) > 0.;
                        if (!(inner && along > w * own_wall_along_ratio))
                            continue;
                    }
                }
                width = w;
                recorded = true;
            }
        });
        out.push_back(float(recorded ? std::min(u, width) : u));
    }
    return out;
}

bool inner_side_at_vertex(const Polygon &polygon, size_t j, const Point &p)
{
    const Points &v = polygon.points;
    const size_t n = v.size();
    const Point &prev = v[j == 0 ? n - 1 : j - 1];
    const Point &cur = v[j];
    const Point &next = v[j + 1 == n ? 0 : j + 1];
    const bool left1 = cross2(cur - prev, p - prev) > 0.;
    const bool left2 = cross2(next - cur, p - cur) > 0.;
    if (cross2(cur - prev, next - cur) > 0.)
        return left1 && left2;
    return left1 || left2;
}

void resample_polygon(Polygon &polygon, double a, double b)
{
    const Points &v = polygon.points;
    const size_t n = v.size();
    Points out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        const Point &s = v[i];
        const Point &r = v[i + 1 == n ? 0 : i + 1];
        out.push_back(s);
        const double dx = double(r.x - s.x), dy = double(r.y - s.y);
        const double len = std::hypot(dx, dy);
        const double ex = len > 0. ? dx / len : dx, ey = len > 0. ? dy / len : dy;
        const Point o(coord_t(ex * a), coord_t(ey * a));
        if (len > 2. * a && o != Point(0, 0)) {
            const Point s1 = s + o;
            const Point r1 = r - o;
            out.push_back(s1);
            const double mx = double(r1.x - s1.x), my = double(r1.y - s1.y);
            const double m = std::hypot(mx, my);
            if (m > b) {
                const double c = std::ceil(m / b);
                for (double j = 1.; j < c; j += 1.)
                    out.emplace_back(coord_t(double(s1.x) + j / c * mx), coord_t(double(s1.y) + j / c * my));
            }
            out.push_back(r1);
        }
    }
    polygon.points = std::move(out);
}

ExPolygons inset_by_local_width(const ExPolygons &regions, double x)
{
    const double levels[3] = {0.5 * x, x, 2. * x + double(scaled_units(travel_boundary_inset_mm))};
    ExPolygons out = regions;
    const float shrink = float(scale_(small_hole_shrink_mm));
    for (ExPolygon &region : out) {
        Polygons kept;
        for (Polygon &hole : region.holes) {
            // Shrink the hole's own area: the hole as a counter-clockwise outline pulled in.
            Polygon inside = hole;
            inside.reverse();
            if (!polygons_offset(inside, -shrink, ClipperLib::jtMiter, area_mitre_limit).empty())
                kept.push_back(std::move(hole));
        }
        region.holes = std::move(kept);
        resample_polygon(region.contour, 0.5 * x, scale_(resample_piece_mm));
        for (Polygon &hole : region.holes)
            resample_polygon(hole, 0.5 * x, scale_(resample_piece_mm));
    }
    const double tiny = double(float(scale_(double(tiny_region_side_mm))));
    const coord_t grow = scaled_units(travel_boundary_inset_mm);
    for (ExPolygon &region : out) {
        BoundingBox box = region.contour.bounding_box();
        box.inflate(double(grow));
        if (tiny * tiny > double(box.max.x - box.min.x) * double(box.max.y - box.min.y))
            continue;
        Polygons outlines;
        outlines.push_back(region.contour);
        outlines.insert(outlines.end(), region.holes.begin(), region.holes.end());
        std::vector<std::vector<float>> lengths;
        for (const Polygon &p : outlines)
            lengths.push_back(polygon_edge_positions(p));
        for (int level = 0; level < 3; ++level) {
            const double d = levels[level];
            const double u = 2. * (x + d);
            const Geometry::ContourGrid grid =
                travel_contour_grid(outlines, box, std::max<coord_t>(1, coord_t(u * 0.7)));
            std::vector<std::vector<float>> deltas;
            for (size_t k = 0; k < outlines.size(); ++k) {
                const std::vector<float> w = local_widths(grid, k, outlines[k], lengths[k], x, u);
                std::vector<float> dk(outlines[k].points.size(), 0.f);
                for (size_t i = 0; i < w.size(); ++i) {
                    const double wi = double(w[i]);
                    dk[i] = d > wi ? 0.f : (wi > d + 2. * x ? float(-x) : float(-(wi - d) * 0.5));
                }
                deltas.push_back(std::move(dk));
            }
            ExPolygons o = expolygons_inset_per_vertex(region, deltas, inset_mitre_limit);
            if (o.size() == 1 && o.front().holes.size() == region.holes.size()) {
                region = std::move(o.front());
                break;
            }
            if (level < 2)
                continue;
            if (o.size() == 1) {
                region = std::move(o.front());
            } else if (o.size() > 1) {
                size_t best = 0;
                for (size_t i = 1; i < o.size(); ++i)
                    if (o[i].area() > o[best].area())
                        best = i;
                region = std::move(o[best]);
            }
        }
    }
    return out;
}

ExPolygons internal_travel_area(const Layer &layer, float spacing)
{
    const double x = 1.5 * double(spacing);
    ExPolygons area = expolygons_union(inset_by_local_width(layer.sliced_polygons, x));
    if (dynamic_cast<const SupportLayer *>(&layer) != nullptr) {
        if (layer.object() != nullptr)
            if (const Layer *below =
                    layer.object()->get_first_layer_below_print_z(layer.print_z, same_height_tolerance_mm)) {
                ExPolygons more = inset_by_local_width(below->sliced_polygons, x);
                area.insert(area.end(), more.begin(), more.end());
            }
        area = expolygons_union(area);
    }
    ExPolygons tops;
    for (const auto &region : layer.regions())
        if (region != nullptr)
            for (const Surface &s : region->fill_surfaces)
                if (s.surface_type == SurfaceKind::Top)
                    tops.push_back(s.expolygon);
    if (tops.empty())
        return area;
    const float margin = 0.5f * spacing * -1.2f;
    tops = expolygons_offset(expolygons_union(tops), margin, ClipperLib::jtMiter, area_mitre_limit);
    return expolygons_difference(area, tops);
}

Polygons external_travel_area(const Layer &layer)
{
    const PrintObject *object = layer.object();
    const Print *print = object != nullptr ? object->print() : nullptr;
    const bool support = dynamic_cast<const SupportLayer *>(&layer) != nullptr;
    std::vector<const PrintObject *> objects;
    if (print != nullptr)
        for (size_t i = 0; i < print->num_objects(); ++i)
            objects.push_back(print->get_object(i));
    else if (object != nullptr)
        objects.push_back(object);
    float sum = 0.f;
    size_t count = 0;
    for (const PrintObject *o : objects)
        if (const Layer *l = o->get_layer_at_print_z(layer.print_z, same_height_tolerance_mm))
            add_inner_wall_spacings(*l, sum, count);
    const float s = count > 0 ? sum / float(count) : mean_nozzle_diameter(layer);
    Polygons result;
    for (const PrintObject *o : objects) {
        Polygons holes;
        if (const Layer *l = o->get_layer_at_print_z(layer.print_z, same_height_tolerance_mm))
            holes = holes_of(l->sliced_polygons);
        if (support)
            if (const Layer *below = o->get_first_layer_below_print_z(layer.print_z, same_height_tolerance_mm)) {
                const Polygons more = holes_of(below->sliced_polygons);
                holes.insert(holes.end(), more.begin(), more.end());
            }
        for (Polygon &h : holes)
            h.reverse();
        for (const PrintInstance &instance : o->instances())
            for (Polygon h : holes) {
                h.translate(instance.shift);
                result.push_back(std::move(h));
            }
    }
    result = polygons_offset(result, 0.5f * s, ClipperLib::jtMiter, area_mitre_limit);
    for (Polygon &p : result)
        p.reverse();
    return result;
}

} // namespace Lamvex
