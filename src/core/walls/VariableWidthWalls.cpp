#include "core/walls/VariableWidthWalls.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "core/clipping/ClipperUtils.hpp"
#include "core/slicing/ExtrusionOrder.hpp"
#include "core/slicing/VariableWidthExtrusion.hpp"
#include "core/utils/Exception.hpp"
#include "core/walls/WallLoops.hpp"

namespace Lamvex {

namespace {

using ZPoint = ClipperLib_Z::IntPoint;

// Growth of a wall's box before the layer below is reduced to it (scaled units).
constexpr coord_t wall_box_margin = 100;

float width_tolerance() { return float(wall_width_tolerance_mm / SCALE_UNIT_MM()); }
float merge_tolerance() { return float(wall_width_merge_tolerance_mm / SCALE_UNIT_MM()); }

void append_thick_polyline_paths(ExtrusionPaths &out, const ThickPolyline &thick, ExtrusionKind role, const Flow &flow)
{
    if (thick.points.size() < 2)
        return;
    ExtrusionMultiPath multi = multipath_from_thick_polyline(thick, role, flow, width_tolerance(), merge_tolerance());
    append_extrusion_paths(out, multi.paths);
}

// A closed line whose last junction does not repeat the first gets the first appended, so that its paths
// end where they start.
const Arachne::ExtrusionLine &closed_for_printing(const Arachne::ExtrusionLine &line, Arachne::ExtrusionLine &buffer)
{
    if (!line.closed || line.junctions.size() < 2 || line.junctions.front().position == line.junctions.back().position)
        return line;
    buffer = line;
    buffer.junctions.push_back(line.junctions.front());
    return buffer;
}

WidthPath width_path_of(const Arachne::ExtrusionLine &line)
{
    WidthPath out;
    out.reserve(line.junctions.size());
    for (const Arachne::ExtrusionJunction &j : line.junctions)
        out.emplace_back(j.position.x, j.position.y, j.width);
    return out;
}

Point xy(const ZPoint &p) { return Point(p.x(), p.y()); }

// The start of an open wall's chain: walking the path ends in order of first appearance, each end that only
// one path has becomes the start, until one that belongs to no overhang path.
Point open_wall_start(const ExtrusionPaths &paths)
{
    struct EndInfo
    {
        size_t count = 0;
        bool overhang = false;
    };
    std::vector<Point> order;
    std::map<std::pair<coord_t, coord_t>, EndInfo> ends;
    auto count = [&](const Point &p, bool overhang) {
        auto [it, inserted] = ends.try_emplace({p.x, p.y});
        if (inserted)
            order.push_back(p);
        ++it->second.count;
        it->second.overhang = it->second.overhang || overhang;
    };
    for (const ExtrusionPath &path : paths) {
        const bool overhang = path.role() == ExtrusionKind::OverhangWall;
        count(path.first_point(), overhang);
        count(path.last_point(), overhang);
    }
    Point start = paths.front().first_point();
    for (const Point &p : order) {
        const EndInfo &info = ends.at({p.x, p.y});
        if (info.count != 1)
            continue;
        start = p;
        if (!info.overhang)
            break;
    }
    return start;
}

} // namespace

ThickPolyline thick_polyline_from_width_path(const WidthPath &path)
{
    ThickPolyline out;
    out.points.reserve(path.size());
    for (const ZPoint &p : path)
        out.points.emplace_back(p.x(), p.y());
    if (path.size() >= 2) {
        out.widths.reserve(2 * (path.size() - 1));
        for (size_t i = 1; i < path.size(); ++i) {
            out.widths.push_back(double(path[i - 1].z()));
            out.widths.push_back(double(path[i].z()));
        }
    }
    return out;
}

void append_extrusion_paths(ExtrusionPaths &dst, ExtrusionPaths &src)
{
    if (dst.empty()) {
        dst = std::move(src);
    } else {
        dst.reserve(dst.size() + src.size());
        std::move(src.begin(), src.end(), std::back_inserter(dst));
    }
    src.clear();
    src.shrink_to_fit();
}

void extrusion_line_to_paths(ExtrusionPaths &out, const Arachne::ExtrusionLine &line, ExtrusionKind role,
                             const Flow &flow)
{
    if (line.junctions.size() < 2)
        return;
    append_thick_polyline_paths(out, line.to_thick_polyline(), role, flow);
}

void width_paths_to_paths(ExtrusionPaths &out, const WidthPaths &paths, ExtrusionKind role, const Flow &flow)
{
    for (const WidthPath &path : paths)
        append_thick_polyline_paths(out, thick_polyline_from_width_path(path), role, flow);
}

void zfill_wall_width(const ZPoint &e1_bottom, const ZPoint &e1_top, const ZPoint &e2_bottom, const ZPoint &e2_top,
                      ZPoint &point)
{
    const bool first = e1_bottom.z() > 0 || e1_top.z() > 0;
    const ZPoint &s = first ? e1_bottom : e2_bottom;
    const ZPoint &e = first ? e1_top : e2_top;
    auto sq = [](double v) { return v * v; };
    const double num = sq(double(point.x() - s.x())) + sq(double(point.y() - s.y())) + sq(double(point.z() - s.z()));
    const double den = sq(double(e.x() - s.x())) + sq(double(e.y() - s.y())) + sq(double(e.z() - s.z()));
    if (!(den > 0.)) {
        point.z() = s.z();
        return;
    }
    point.z() = s.z() + int64_t(std::sqrt(num / den) * double(e.z() - s.z()));
}

WidthPaths clip_variable_width_path(const WidthPath &subject, const WidthPaths &clip, ClipperLib_Z::ClipType clip_type)
{
    if (clip_type != ClipperLib_Z::ctIntersection && clip_type != ClipperLib_Z::ctDifference)
        throw InvalidArgument("Clipping a variable-width wall failed: only intersection and difference are defined (" +
                              std::to_string(int(clip_type)) + ")");
    WidthPaths result;
    {
        ClipperLib_Z::Clipper clipper;
        clipper.ZFillFunction(zfill_wall_width);
        clipper.AddPath(subject, ClipperLib_Z::ptSubject, false);
        clipper.AddPaths(clip, ClipperLib_Z::ptClip, true);
        ClipperLib_Z::PolyTree tree;
        clipper.Execute(clip_type, tree, ClipperLib_Z::pftNonZero, ClipperLib_Z::pftNonZero);
        ClipperLib_Z::PolyTreeToPaths(std::move(tree), result);
    }
    if (subject.size() <= 2)
        return result;
    for (WidthPath &path : result)
        for (ZPoint &p : path) {
            if (p.z() != 0)
                continue;
            const Point q0 = xy(p);
            double best = std::numeric_limits<double>::max();
            for (size_t i = 1; i < subject.size(); ++i) {
                const ZPoint &a = subject[i - 1], &b = subject[i];
                const Point pa = xy(a), pb = xy(b);
                const Point q = project_onto_segment(q0, pa, pb);
                const double d = double(q.squared_distance_to(q0));
                if (!(d < best))
                    continue;
                best = d;
                const double len = pa.distance_to(pb);
                const double t = len > 0. ? q.distance_to(pa) / len : 0.;
                p.z() = int64_t(double(b.z() - a.z()) * t + double(a.z()));
            }
        }
    return result;
}

ExtrusionEntityCollection variable_width_walls_to_extrusions(PerimeterGenerator &generator,
                                                             const std::vector<Arachne::OrderedWall> &walls,
                                                             coord_t min_bead_width, bool &reverse_contour_walls,
                                                             bool &reverse_hole_walls)
{
    const PrintRegionConfig &cfg = *generator.config;
    const int raft_layers = generator.object_config->raft_layers.value;
    const bool odd_layer = cfg.overhang_reverse.value && generator.layer_id >= 0 && generator.layer_id % 2 == 1;
    // Without a layer below there is nothing to hang over (and nothing to test steepness against).
    const bool detect =
        cfg.detect_overhang_wall.value && generator.layer_id > raft_layers && generator.lower_layer_slices != nullptr;

    ExtrusionEntityCollection out;
    for (const Arachne::OrderedWall &wall : walls) {
        if (wall.line == nullptr || wall.line->junctions.empty())
            continue;
        Arachne::ExtrusionLine line = *wall.line;
        if (generator.fuzzy_skin_present)
            Feature::FuzzySkin::fuzzify_wall_line(line, generator.fuzzy_skin_areas, generator.layer_id,
                                                  generator.slice_z, !line.closed || wall.is_island, min_bead_width,
                                                  generator.random_engine);
        Arachne::ExtrusionLine closing;
        const Arachne::ExtrusionLine &printed = closed_for_printing(line, closing);

        const bool outer = printed.inset_index == 0;
        const ExtrusionKind role = outer ? ExtrusionKind::OuterWall : ExtrusionKind::InnerWall;
        const Flow &flow = outer ? generator.outer_wall_flow : generator.inner_wall_flow;
        bool &kind_flag = wall.is_island ? reverse_contour_walls : reverse_hole_walls;
        ExtrusionPaths paths;
        if (detect) {
            const WidthPath subject = width_path_of(printed);
            BoundingBox box;
            for (const Arachne::ExtrusionJunction &j : printed.junctions)
                box.merge(j.position);
            box.inflate(wall_box_margin);
            WidthPaths clip;
            for (const Polygon &poly : generator.lower_layer_polygons) {
                const Points near = reduce_to_bbox(poly.points, box);
                if (near.empty())
                    continue;
                WidthPath zp;
                zp.reserve(near.size());
                for (const Point &p : near)
                    zp.emplace_back(p.x, p.y, 0);
                clip.push_back(std::move(zp));
            }
            width_paths_to_paths(paths, clip_variable_width_path(subject, clip, ClipperLib_Z::ctIntersection), role,
                                 flow);
            if (odd_layer && generator.fuzzy_skin_present) {
                if (wall.is_island)
                    reverse_contour_walls = true;
                else if (generator.fuzzy_skin_beyond_contours)
                    reverse_hole_walls = true;
            }
            if (odd_layer && !kind_flag) {
                std::map<double, std::vector<const ExtrusionPath *>> by_width;
                for (const ExtrusionPath &p : paths)
                    by_width[double(p.width)].push_back(&p);
                for (const auto &[width, group] : by_width) {
                    Polylines lines;
                    BoundingBox gbox;
                    for (const ExtrusionPath *p : group) {
                        lines.push_back(p->polyline);
                        gbox.merge(p->polyline.points);
                    }
                    if (has_steep_overhang(cfg, wall.is_island, gbox, width, std::move(lines),
                                           *generator.lower_layer_slices, reverse_contour_walls, reverse_hole_walls))
                        break;
                }
            }
            width_paths_to_paths(paths, clip_variable_width_path(subject, clip, ClipperLib_Z::ctDifference),
                                 ExtrusionKind::OverhangWall, generator.overhang_wall_flow);
            if (!paths.empty()) {
                const Point start = printed.closed ? paths.front().first_point() : open_wall_start(paths);
                reorder_extrusion_paths(paths, &start);
                if (odd_layer && std::any_of(paths.begin(), paths.end(), [](const ExtrusionPath &p) {
                        return p.role() == ExtrusionKind::OverhangWall;
                    }))
                    kind_flag = true;
            }
        } else {
            if (odd_layer && generator.layer_id > raft_layers) {
                reverse_contour_walls = true;
                reverse_hole_walls = true;
            }
            extrusion_line_to_paths(paths, printed, role, flow);
        }
        if (paths.empty())
            continue;

        const int32_t inset = int32_t(printed.inset_index);
        for (ExtrusionPath &p : paths)
            p.wall_index = inset;
        if (printed.closed) {
            ExtrusionLoop loop(std::move(paths), wall.is_island ? lkContourWithIsland : lkHole);
            loop.wall_index = inset;
            loop.orient_counter_clockwise();
            out.append(std::move(loop));
            continue;
        }
        ExtrusionPaths run;
        auto finish = [&]() {
            if (run.empty())
                return;
            ExtrusionMultiPath multi(std::move(run));
            multi.reversible = true;
            multi.wall_index = inset;
            out.append(std::move(multi));
            run.clear();
        };
        for (ExtrusionPath &p : paths) {
            if (!run.empty() && run.back().last_point() != p.first_point())
                finish();
            run.push_back(std::move(p));
        }
        finish();
    }
    return out;
}

Arachne::WallToolPathSettings wall_tool_path_settings_for_layer(int32_t layer_index,
                                                                const PrintObjectConfig &object_config,
                                                                const PrintConfig &print_config)
{
    // The options' own defaults stand in where the object's option is 0.
    static const PrintObjectConfig defaults;
    const Arachne::WallToolPathSettings start =
        Arachne::make_wall_tool_path_settings(layer_index, defaults, print_config);
    return Arachne::make_wall_tool_path_settings(layer_index, object_config, print_config, start);
}

} // namespace Lamvex
