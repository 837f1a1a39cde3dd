#include "core/walls/arachne/WallToolPaths.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include <boost/log/trivial.hpp>

#include "core/clipping/ClipperUtils.hpp"
#include "core/printconfig/PrintConfig.hpp"
#include "core/slicing/Flow.hpp"
#include "core/utils/Exception.hpp"
#include "core/voronoi/Voronoi.hpp"
#include "core/walls/arachne/ArachneMath.hpp"
#include "core/walls/arachne/CellGrid.hpp"
#include "core/walls/arachne/SkeletalTrapezoidation.hpp"
#include "core/walls/arachne/beading/BeadingStrategyFactory.hpp"

namespace Lamvex {
namespace Arachne {

namespace {
// Outline preparation tolerances, mm.
constexpr double smallest_segment_mm = 0.5;
constexpr double allowed_distance_mm = 0.025;
constexpr double discretization_step_mm = 0.8;
constexpr double transition_filter_distance_mm = 100.;
// Vertices turning less than this (radians) are dropped from the outline.
constexpr double straight_vertex_angle = 0.005;
// Smallest variable-width ratio of the outer bead.
constexpr double min_variable_ratio = 0.5;
// Simplification of outline polygons: points this close (squared scaled units) are dropped, and points this
// far (scaled units) off a straight run are kept.
constexpr int128_t outline_min_point_distance_sq = 25'000'000;
constexpr double outline_straight_distance = 5000.;
// Cell size of the grid that finds edges near vertices, mm.
constexpr double touching_grid_cell_mm = 2.0;
// Ends of stitched lines this close are one point, mm.
constexpr double stitch_snap_mm = 0.01;
// Split and add thresholds are kept inside this range.
constexpr double threshold_min = 0.01, threshold_max = 0.99;

double signed_area(const Polygon &p)
{
    double a = 0.;
    const size_t n = p.points.size();
    for (size_t i = 0; i < n; ++i) {
        const Point &u = p.points[i], &v = p.points[(i + 1) % n];
        a += double(u.x) * double(v.y) - double(v.x) * double(u.y);
    }
    return a * 0.5;
}

void remove_short_polygons(Polygons &polygons)
{
    polygons.erase(
        std::remove_if(polygons.begin(), polygons.end(), [](const Polygon &p) { return p.points.size() < 3; }),
        polygons.end());
}
} // namespace

WallToolPathSettings make_wall_tool_path_settings(int32_t layer_index, const PrintObjectConfig &object_config,
                                                  const PrintConfig &print_config, WallToolPathSettings settings)
{
    double d = std::numeric_limits<double>::max();
    for (double v : print_config.nozzle_diameter.values)
        d = std::min(d, v);
    if (print_config.nozzle_diameter.values.empty())
        d = 0.;
    if (object_config.min_feature_size.value != 0.)
        settings.min_feature_size = float(object_config.min_feature_size.value / 100. * d);
    settings.min_length_factor =
        object_config.min_length_factor.value != 0. ? float(object_config.min_length_factor.value) : 0.5f;
    const double min_bead =
        layer_index != 0 ? object_config.min_bead_width.value : object_config.initial_layer_min_bead_width.value;
    if (min_bead != 0.)
        settings.min_bead_width = float(min_bead / 100. * d);
    if (object_config.wall_transition_filter_deviation.value != 0.)
        settings.transition_filter_deviation = float(object_config.wall_transition_filter_deviation.value / 100. * d);
    if (object_config.wall_transition_length.value != 0.)
        settings.transition_length = float(object_config.wall_transition_length.value / 100. * d);
    settings.distribution_count = int32_t(object_config.wall_distribution_count.value);
    settings.transition_angle_degrees = float(object_config.wall_transition_angle.value);
    settings.top_or_bottom_layer = false;
    return settings;
}

namespace {
coord_t scaled_float(float mm) { return coord_t(float(mm / float(SCALE_UNIT_MM()))); }
} // namespace

WallToolPaths::WallToolPaths(const Polygons &outline, coord_t outer_bead_width, coord_t inner_bead_width,
                             size_t inset_count, coord_t outer_wall_inset, double layer_height,
                             const WallToolPathSettings &settings)
    : m_outline(outline), m_outer_bead_width(outer_bead_width), m_inner_bead_width(inner_bead_width),
      m_inset_count(inset_count), m_outer_wall_inset(outer_wall_inset), m_layer_height(layer_height),
      m_min_feature_size(scaled_float(settings.min_feature_size)),
      m_min_bead_width(scaled_float(settings.min_bead_width)), m_small_area_length(0.5 * double(outer_bead_width)),
      m_transition_filter_deviation(scaled_float(settings.transition_filter_deviation)), m_settings(settings)
{
    if (outer_bead_width <= 0 || inner_bead_width <= 0 || outer_bead_width > beading_max_thickness ||
        inner_bead_width > beading_max_thickness)
        throw InvalidArgument("Creating wall tool paths failed: bead widths must be positive (" +
                              std::to_string(outer_bead_width) + ", " + std::to_string(inner_bead_width) + ")");
    if (!(layer_height > 0.) || !std::isfinite(layer_height))
        throw InvalidArgument("Creating wall tool paths failed: layer height must be positive (" +
                              std::to_string(layer_height) + ")");
}

const VariableWidthLines &WallToolPaths::tool_paths()
{
    if (m_generated)
        return m_toolpaths;
    return generate_lines();
}

const Polygons &WallToolPaths::inner_outline()
{
    if (m_inset_count == 0)
        return m_outline;
    if (!m_generated)
        generate_lines();
    return m_inner_contour;
}

const VariableWidthLines &WallToolPaths::generate_lines()
{
    if (m_inset_count == 0)
        return m_toolpaths;
    m_toolpaths.clear();
    m_inner_contour.clear();
    try {
        run_pipeline();
    } catch (const CanceledException &) {
        throw;
    } catch (const std::exception &ex) {
        // A degenerate or out-of-range outline must not stop the layer: it simply gets no variable-width walls.
        BOOST_LOG_TRIVIAL(error) << "Generating variable-width walls failed: " << ex.what();
        m_toolpaths.clear();
        m_inner_contour.clear();
        m_generated = false;
    }
    return m_toolpaths;
}

void WallToolPaths::run_pipeline()
{
    // The skeleton is built in the Voronoi builder's coordinate range; a larger outline is refused before the
    // preparation walks grids over its edges.
    if (!m_outline.empty()) {
        const int128_t limit = int128_t(2) * Geometry::VoronoiDiagram::max_local_coordinate;
        coord_t min_x = std::numeric_limits<coord_t>::max(), min_y = min_x;
        coord_t max_x = std::numeric_limits<coord_t>::min(), max_y = max_x;
        for (const Polygon &p : m_outline)
            for (const Point &q : p.points) {
                min_x = std::min(min_x, q.x);
                min_y = std::min(min_y, q.y);
                max_x = std::max(max_x, q.x);
                max_y = std::max(max_y, q.y);
            }
        if (min_x <= max_x && (int128_t(max_x) - min_x > limit || int128_t(max_y) - min_y > limit))
            throw RuntimeError("Generating variable-width walls failed: the outline spans more than the skeleton "
                               "can take (" +
                               std::to_string(double(int128_t(max_x) - min_x)) + " x " +
                               std::to_string(double(int128_t(max_y) - min_y)) + " units)");
    }

    const coord_t smallest_segment = scaled(smallest_segment_mm);
    const coord_t allowed_distance = scaled(allowed_distance_mm);
    const coord_t epsilon_offset = allowed_distance / 2 - 1;
    const float transition_angle = float(m_settings.transition_angle_degrees * PI / 180.);
    const coord_t discretization_step = scaled(discretization_step_mm);

    Polygons prepared = polygons_offset(m_outline, -float(epsilon_offset), ClipperLib::jtMiter, 3.0);
    prepared = polygons_offset(prepared, float(2 * epsilon_offset), ClipperLib::jtMiter, 3.0);
    prepared = polygons_offset(prepared, -float(epsilon_offset), ClipperLib::jtMiter, 3.0);
    simplify_polygons(prepared, smallest_segment, allowed_distance);
    separate_touching_edges(epsilon_offset, prepared);
    remove_spikes(prepared);
    remove_straight_vertices(prepared, straight_vertex_angle);
    separate_touching_edges(epsilon_offset, prepared);
    remove_spikes(prepared);
    drop_small_areas(prepared, m_small_area_length * m_small_area_length, false);
    prepared = polygons_union(prepared);

    double total = 0.;
    for (const Polygon &p : prepared)
        total += signed_area(p);
    if (total <= 0.)
        return;

    const float outer_width_mm =
        Flow::width_from_spacing(float(double(m_outer_bead_width) * SCALE_UNIT_MM()), float(m_layer_height));
    const float inner_width_mm =
        Flow::width_from_spacing(float(double(m_inner_bead_width) * SCALE_UNIT_MM()), float(m_layer_height));
    const double min_bead_mm = double(m_min_bead_width) * SCALE_UNIT_MM();
    const double split_threshold =
        std::clamp(2. * min_bead_mm / double(outer_width_mm) - 1., threshold_min, threshold_max);
    const double add_threshold = std::clamp(min_bead_mm / double(inner_width_mm), threshold_min, threshold_max);
    const coord_t transition_length = std::max<coord_t>(0, scaled_float(m_settings.transition_length));
    // The strategies hold one entry per bead: keep the count within what they accept.
    const size_t inset_limit = size_t(beading_max_bead_count / 2 - 1);
    const coord_t max_bead_count = coord_t(2 * std::min(m_inset_count, inset_limit));

    {
        const BeadingStrategyPtr strategy = create_beading_strategy(
            m_outer_bead_width, m_inner_bead_width, transition_length, transition_angle, m_print_thin_walls,
            std::max<coord_t>(0, m_min_bead_width), std::max<coord_t>(0, m_min_feature_size), split_threshold,
            add_threshold, max_bead_count, m_outer_wall_inset, m_settings.distribution_count, min_variable_ratio);
        SkeletalTrapezoidation trapezoidation(prepared, *strategy, strategy->transition_angle(), discretization_step,
                                              scaled_float(float(transition_filter_distance_mm)),
                                              std::max<coord_t>(0, m_transition_filter_deviation), transition_length);
        trapezoidation.run_bead_phases(m_toolpaths);
    }

    stitch_lines(m_toolpaths, m_inner_bead_width);
    drop_short_odd_lines(m_toolpaths);
    extract_inner_outline();
    simplify_lines(m_toolpaths);
    drop_empty_insets(m_toolpaths);
    m_generated = true;
}

void WallToolPaths::drop_short_odd_lines(VariableWidthLines &lines) const
{
    for (ExtrusionLines &inset : lines) {
        for (size_t i = 0; i < inset.size();) {
            const ExtrusionLine &line = inset[i];
            coord_t min_width = std::numeric_limits<coord_t>::max();
            for (const ExtrusionJunction &j : line.junctions)
                min_width = std::min(min_width, j.width);
            if (!line.odd || line.closed) {
                ++i;
                continue;
            }
            const float min_length =
                m_settings.top_or_bottom_layer ? float(min_width / 2) : float(min_width) * m_settings.min_length_factor;
            const coord_t threshold = double(min_length) >= double(std::numeric_limits<coord_t>::max())
                                          ? std::numeric_limits<coord_t>::max()
                                          : coord_t(min_length);
            bool keep = false;
            coord_t sum = 0;
            const size_t n = line.junctions.size();
            for (size_t k = 0; k < n && !keep; ++k) {
                const Point &a = line.junctions[(k + n - 1) % n].position;
                const Point &b = line.junctions[k].position;
                sum = saturate(int128_t(sum) + length_of(b - a));
                keep = sum >= threshold;
            }
            if (n == 0)
                keep = 0 >= threshold;
            if (keep) {
                ++i;
            } else {
                if (i + 1 != inset.size())
                    inset[i] = std::move(inset.back());
                inset.pop_back();
            }
        }
    }
}

void WallToolPaths::extract_inner_outline()
{
    m_inner_contour.clear();
    VariableWidthLines kept;
    for (ExtrusionLines &inset : m_toolpaths) {
        if (inset.empty())
            continue;
        const ExtrusionLine *last_non_empty = nullptr;
        for (const ExtrusionLine &line : inset)
            if (!line.junctions.empty())
                last_non_empty = &line;
        const bool contour = last_non_empty && last_non_empty->junctions.front().width == 0;
        if (!contour) {
            kept.push_back(std::move(inset));
            continue;
        }
        for (const ExtrusionLine &line : inset) {
            if (line.odd || !line.closed)
                continue;
            Polygon p;
            for (const ExtrusionJunction &j : line.junctions)
                p.points.push_back(j.position);
            m_inner_contour.push_back(std::move(p));
        }
    }
    m_toolpaths = std::move(kept);
    m_inner_contour = polygons_union(m_inner_contour, ClipperLib::pftEvenOdd);
}

void WallToolPaths::drop_empty_insets(VariableWidthLines &lines)
{
    lines.erase(std::remove_if(lines.begin(), lines.end(), [](const ExtrusionLines &l) { return l.empty(); }),
                lines.end());
}

// --- outline preparation ----------------------------------------------------------

void WallToolPaths::simplify_polygon(Polygon &polygon, int64_t smallest_segment_sq, int64_t allowed_error_sq)
{
    Points &pts = polygon.points;
    const size_t n = pts.size();
    if (n < 3) {
        pts.clear();
        return;
    }
    if (n == 3)
        return;
    Points out;
    out.reserve(n);
    Point previous = pts[n - 1];
    Point previous_previous = pts[n - 2];
    int128_t area = cross128(previous, pts[0]);
    for (size_t i = 0; i < n; ++i) {
        Point current = pts[i];
        const Point next = i + 1 < n ? pts[i + 1] : (out.size() >= 2 ? out[0] : pts[0]);
        const int128_t length_sq = sq_length(current - previous);
        const int128_t w = cross128(current, next);
        area += w;
        if (length_sq < outline_min_point_distance_sq)
            continue;
        const int128_t base_sq = sq_length(next - previous);
        if (base_sq == 0)
            continue;
        const int128_t removed = area + int128_t(previous.y) * next.x - int128_t(previous.x) * next.y;
        const double height_sq = std::trunc(double(removed) * double(removed) / double(base_sq));
        if (height_sq <= outline_straight_distance * outline_straight_distance &&
            distance_to_line(current, previous, next) <= outline_straight_distance)
            continue;
        if (length_sq < smallest_segment_sq && height_sq <= double(allowed_error_sq)) {
            if (sq_length(current - next) <= 4 * int128_t(smallest_segment_sq))
                continue;
            Point p;
            if (line_intersection(previous_previous, previous, current, next, p)) {
                const double d = distance_to_line(p, previous, current);
                if (d * d <= double(allowed_error_sq) && sq_length(p - previous) <= smallest_segment_sq &&
                    sq_length(p - next) <= smallest_segment_sq) {
                    if (!out.empty()) {
                        out.pop_back();
                        previous = previous_previous;
                    }
                    current = p;
                }
            }
        }
        out.push_back(current);
        previous_previous = previous;
        previous = current;
        area = w;
    }
    pts = std::move(out);
}

void WallToolPaths::simplify_polygons(Polygons &polygons, coord_t smallest_segment, coord_t allowed_error)
{
    const int64_t s2 = saturate(int128_t(smallest_segment) * smallest_segment);
    const int64_t a2 = saturate(int128_t(allowed_error) * allowed_error);
    for (Polygon &p : polygons)
        simplify_polygon(p, s2, a2);
    remove_short_polygons(polygons);
}

CellGrid<PathsPointIndex> make_segment_grid(const Polygons &polygons, coord_t cell_size)
{
    size_t total = 0;
    for (const Polygon &p : polygons)
        total += p.points.size();
    CellGrid<PathsPointIndex> grid(cell_size, total);
    for (uint32_t k = 0; k < polygons.size(); ++k) {
        const Points &pts = polygons[k].points;
        for (uint32_t m = 0; m < pts.size(); ++m)
            grid.insert_segment(pts[m], pts[(m + 1) % pts.size()], PathsPointIndex{k, m});
    }
    return grid;
}

void WallToolPaths::separate_touching_edges(coord_t epsilon, Polygons &polygons)
{
    if (epsilon >= 1) {
        const coord_t half = (epsilon + 1) / 2;
        const coord_t move_dist = std::max<coord_t>(half - 2, 2);
        const int128_t half_sq = int128_t(half) * half;
        const CellGrid<PathsPointIndex> grid = make_segment_grid(polygons, scaled(touching_grid_cell_mm));
        for (uint32_t i = 0; i < polygons.size(); ++i) {
            Points &pts = polygons[i].points;
            const uint32_t n = uint32_t(pts.size());
            for (uint32_t j = 0; j < n; ++j) {
                const std::vector<PathsPointIndex> candidates = grid.collect_near(pts[j], epsilon);
                for (const PathsPointIndex &c : candidates) {
                    const Points &other_pts = polygons[c.path_idx].points;
                    const uint32_t on = uint32_t(other_pts.size());
                    if (on == 0)
                        continue;
                    const uint32_t c_end = (c.point_idx + 1) % on;
                    if (c.path_idx == i && (c.point_idx == j || c_end == j))
                        continue;
                    const Point a = other_pts[c.point_idx], b = other_pts[c_end];
                    const Point foot = project_to_segment(pts[j], a, b);
                    if (sq_length(pts[j] - foot) > half_sq)
                        continue;
                    const Point other = pts[(j + 1) % n];
                    const int128_t side = int128_t(other.y - a.y) * (b.x - a.x) - int128_t(b.y - a.y) * (other.x - a.x);
                    const Point v = side > 0 ? b - a : a - b;
                    const coord_t len = length_of(v);
                    // A zero-length edge gives no direction to move away from.
                    if (len == 0)
                        continue;
                    pts[j] = Point(pts[j].x - saturate(int128_t(v.y) * move_dist / len),
                                   pts[j].y + saturate(int128_t(v.x) * move_dist / len));
                }
            }
        }
    }
    polygons = polygons_union(polygons, ClipperLib::pftEvenOdd);
}

void WallToolPaths::remove_spikes(Polygons &polygons)
{
    auto degenerate = [](const Point &last, const Point &pt, const Point &next) {
        const Point a = pt - last, b = next - pt;
        return dot128(a, b) == -(int128_t(length_of(a)) * length_of(b));
    };
    for (size_t i = 0; i < polygons.size();) {
        const Points &pts = polygons[i].points;
        const size_t n = pts.size();
        if (n == 0) {
            ++i;
            continue;
        }
        Points out;
        bool changed = false;
        for (size_t j = 1; j <= n; ++j) {
            const Point pt = pts[j - 1];
            const Point last = out.empty() ? pts.back() : out.back();
            Point next;
            if (j < n) {
                next = pts[j];
            } else {
                if (out.empty())
                    break;
                next = out.front();
            }
            if (degenerate(last, pt, next)) {
                changed = true;
                while (out.size() >= 2 && degenerate(out[out.size() - 2], out.back(), next))
                    out.pop_back();
            } else {
                out.push_back(pt);
            }
        }
        if (changed) {
            if (out.size() <= 2) {
                polygons.erase(polygons.begin() + std::ptrdiff_t(i));
                continue;
            }
            polygons[i].points = std::move(out);
        }
        ++i;
    }
}

void WallToolPaths::remove_straight_vertices(Polygon &polygon, double max_deviation_angle)
{
    const float pi_f = float(PI);
    auto turn_angle = [&](const Point &prev, const Point &pt, const Point &next) {
        const Point a = prev - pt, b = next - pt;
        const int128_t c = cross128(a, b);
        if (c == 0)
            return 0.f;
        float angle = float(-std::atan2(double(c), double(dot128(a, b))));
        if (angle < 0.f)
            angle += float(2. * PI);
        if (angle >= pi_f)
            angle -= pi_f;
        return angle;
    };
    for (;;) {
        std::vector<char> process(polygon.points.size(), 1);
        size_t removed_in_cycle = 0;
        // Every changing pass removes a point or ends early; the bound only guards against a broken invariant.
        for (size_t pass = 0; pass <= polygon.points.size() + 1; ++pass) {
            const Points pts = polygon.points;
            const size_t n = pts.size();
            if (n <= 3)
                return;
            Points out;
            std::vector<char> skip;
            bool changed = false;
            size_t removed = 0;
            for (size_t i = 0; i < n; ++i) {
                if (i >= process.size() || !process[i]) {
                    out.push_back(pts[i]);
                    skip.push_back(0);
                    continue;
                }
                if (i == n - 1 && !skip.empty() && skip[0]) {
                    out.push_back(pts[i]);
                    skip.push_back(1);
                    changed = true;
                    break;
                }
                const float angle = turn_angle(pts[(i + n - 1) % n], pts[i], pts[(i + 1) % n]);
                if (double(angle) > max_deviation_angle && double(angle) < PI - max_deviation_angle) {
                    out.push_back(pts[i]);
                    skip.push_back(0);
                    continue;
                }
                ++removed;
                if (i == n - 1)
                    continue;
                out.push_back(pts[i + 1]);
                skip.push_back(1);
                changed = true;
                ++i;
            }
            polygon.points = std::move(out);
            removed_in_cycle += removed;
            process = std::move(skip);
            if (!changed)
                break;
        }
        if (removed_in_cycle == 0)
            return;
    }
}

void WallToolPaths::remove_straight_vertices(Polygons &polygons, double max_deviation_angle)
{
    for (Polygon &p : polygons)
        remove_straight_vertices(p, max_deviation_angle);
    remove_short_polygons(polygons);
}

void WallToolPaths::drop_small_areas(Polygons &polygons, double min_area, bool remove_holes)
{
    size_t end = polygons.size();
    std::vector<size_t> small_holes;
    for (size_t i = 0; i < end;) {
        const double area = signed_area(polygons[i]);
        const bool small = std::fabs(area) < min_area;
        if (remove_holes) {
            if (small) {
                std::swap(polygons[i], polygons[end - 1]);
                --end;
                continue;
            }
        } else if (small && area >= 0.) {
            if (i == end - 1) {
                --end;
                break;
            }
            std::swap(polygons[i], polygons[end - 1]);
            --end;
            continue;
        } else if (small) {
            small_holes.push_back(i);
        }
        ++i;
    }
    const size_t removed_begin = end;
    for (auto it = small_holes.rbegin(); it != small_holes.rend(); ++it) {
        const size_t h = *it;
        if (h >= end || polygons[h].points.empty())
            continue;
        const Point first = polygons[h].points.front();
        bool inside = false;
        for (size_t k = removed_begin; k < polygons.size() && !inside; ++k)
            inside = polygons[k].contains(first, true);
        if (inside) {
            std::swap(polygons[h], polygons[end - 1]);
            --end;
        }
    }
    polygons.erase(polygons.begin() + std::ptrdiff_t(end), polygons.end());
}

// --- stitching ----------------------------------------------------------------------

void WallToolPaths::stitch_lines(VariableWidthLines &lines, coord_t inner_bead_width)
{
    const coord_t max_stitch_distance = inner_bead_width - 1;
    // The grid needs a positive cell size; narrower beads stay unjoined.
    if (max_stitch_distance < 1)
        return;
    const coord_t snap = scaled(stitch_snap_mm);
    for (ExtrusionLines &inset : lines) {
        ExtrusionLines result_lines, result_loops;
        stitch_line_set(inset, result_lines, result_loops, max_stitch_distance, snap);
        inset = std::move(result_lines);
        for (ExtrusionLine &loop : result_loops) {
            if (loop.junctions.empty())
                continue;
            const Point &first = loop.junctions.front().position, &last = loop.junctions.back().position;
            if (first != last && std::sqrt(double(sq_length(first - last))) < double(max_stitch_distance))
                loop.junctions.push_back(loop.junctions.front());
            loop.closed = true;
            inset.push_back(std::move(loop));
        }
    }
}

void WallToolPaths::stitch_line_set(const ExtrusionLines &lines, ExtrusionLines &result_lines,
                                    ExtrusionLines &result_loops, coord_t max_stitch_distance, coord_t snap_distance)
{
    if (lines.empty())
        return;
    CellGrid<PathsPointIndex> grid(max_stitch_distance, 2 * lines.size());
    for (uint32_t k = 0; k < lines.size(); ++k) {
        if (lines[k].junctions.empty())
            continue;
        grid.insert_point(lines[k].junctions.front().position, PathsPointIndex{k, 0});
        grid.insert_point(lines[k].junctions.back().position, PathsPointIndex{k, uint32_t(lines[k].size() - 1)});
    }
    std::vector<char> processed(lines.size(), 0);
    const int128_t snap_sq = int128_t(snap_distance) * snap_distance;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (processed[i] || lines[i].junctions.empty())
            continue;
        processed[i] = 1;
        bool should_close = lines[i].odd;
        ExtrusionLine chain = lines[i];
        bool closing = false;
        bool closed_in_reverse = false;
        for (int pass = 0; pass < 2 && !closing; ++pass) {
            const bool reverse = pass == 1;
            if (reverse)
                std::reverse(chain.junctions.begin(), chain.junctions.end());
            coord_t chain_length = chain.length();
            for (;;) {
                const Point from = chain.junctions.back().position;
                bool found = false;
                PathsPointIndex closest{};
                coord_t closest_distance = std::numeric_limits<coord_t>::max();
                bool closest_is_closing = false;
                grid.visit_near(from, max_stitch_distance, [&](const PathsPointIndex &c) {
                    const ExtrusionLine &other = lines[c.path_idx];
                    const Point p = other.junctions[c.point_idx].position;
                    coord_t dist = length_of(p - from);
                    if (dist > max_stitch_distance)
                        return true;
                    bool is_closing = false;
                    if (sq_length(p - chain.junctions.front().position) < snap_sq) {
                        if (dist + chain_length < 3 * max_stitch_distance || chain.junctions.size() < 3)
                            return true;
                        dist = should_close ? dist - snap_distance : dist + snap_distance;
                        is_closing = true;
                    } else if (processed[c.path_idx]) {
                        return true;
                    }
                    if (!other.odd && (c.point_idx != 0) != reverse)
                        return true;
                    if (chain.odd != other.odd)
                        return true;
                    if (dist < closest_distance) {
                        closest_distance = dist;
                        closest = c;
                        closest_is_closing = is_closing;
                        found = true;
                    }
                    return dist >= snap_distance;
                });
                if (!found)
                    break;
                if (closest_is_closing) {
                    closing = true;
                    closed_in_reverse = reverse;
                    break;
                }
                const ExtrusionLine &other = lines[closest.path_idx];
                const coord_t d = length_of(from - other.junctions[closest.point_idx].position);
                Point prev_pos = from;
                auto append = [&](const ExtrusionJunction &j) {
                    chain_length = saturate(int128_t(chain_length) + length_of(j.position - prev_pos));
                    prev_pos = j.position;
                    chain.junctions.push_back(j);
                };
                if (closest.point_idx != 0) {
                    const size_t m = other.junctions.size();
                    for (size_t k = m; k-- > 0;) {
                        if (k == m - 1 && d < snap_distance)
                            continue;
                        append(other.junctions[k]);
                    }
                } else {
                    for (size_t k = 0; k < other.junctions.size(); ++k) {
                        if (k == 0 && d < snap_distance)
                            continue;
                        append(other.junctions[k]);
                    }
                }
                should_close = should_close && !other.odd;
                processed[closest.path_idx] = 1;
            }
        }
        if (closing) {
            if (closed_in_reverse)
                std::reverse(chain.junctions.begin(), chain.junctions.end());
            result_loops.push_back(std::move(chain));
        } else {
            if (!lines[i].odd)
                std::reverse(chain.junctions.begin(), chain.junctions.end());
            result_lines.push_back(std::move(chain));
        }
    }
}

} // namespace Arachne
} // namespace Lamvex
