#include "core/slicing/RegionExpansion.hpp"

#include <algorithm>
#include <cmath>
#include <tuple>

#include "core/clipping/ClipperUtils.hpp"
#include "core/clipping/clipper/clipper_z.hpp"
#include "core/geometry/BoundingBox.hpp"

namespace Lamvex {

namespace {

constexpr double seed_inflation_mm = 0.05;
constexpr float seed_inflation_share = 0.25f;
constexpr double arc_tolerance_mm = 0.1;
constexpr double min_edge_share = 0.005;
constexpr double search_margin_factor = 1.1;
constexpr float single_wave_inflation_share = 0.2f;
constexpr float single_wave_step_share = 0.8f;
// Offsetters of seeds and waves: miter limit and arc tolerance (scaled units)
// before the parameters' own tolerance is set.
constexpr double offset_miter_limit = 2.;
constexpr double offset_arc_tolerance = 0.25;
// Growth that closes a source against its pieces before uniting (scaled units).
constexpr float merge_close_growth = 10.f;
constexpr double merge_miter_limit = 3.;

using ZPoint = ClipperLib_Z::IntPoint;
using ZPath = ClipperLib_Z::Path;
using ZPaths = ClipperLib_Z::Paths;

struct CrossingRecord
{
    int64_t low_id;
    int64_t high_id;
};

// The start point of one opened source path, and the first piece found to end there.
struct SplitEntry
{
    int64_t x, y, id;
    int32_t path_index;

    bool operator<(const SplitEntry &o) const { return std::tie(x, y, id) < std::tie(o.x, o.y, o.id); }
};

bool same_xyz(const ZPoint &a, const ZPoint &b) { return a.x() == b.x() && a.y() == b.y() && a.z() == b.z(); }
bool same_xy(const ZPoint &a, const ZPoint &b) { return a.x() == b.x() && a.y() == b.y(); }

// Every contour of region i carries the id next_id + i.
void regions_to_id_paths(const ExPolygons &regions, int64_t &next_id, ZPaths &out)
{
    auto append = [&out](const Polygon &p, int64_t id) {
        ZPath path;
        path.reserve(p.points.size());
        for (const Point &pt : p.points)
            path.emplace_back(pt.x, pt.y, id);
        out.push_back(std::move(path));
    };
    for (const ExPolygon &ex : regions) {
        append(ex.contour, next_id);
        for (const Polygon &h : ex.holes)
            append(h, next_id);
        ++next_id;
    }
}

// Contours grown and holes shrunk by `distance`, opened: the first point is
// repeated at the end so that the clipper treats them as open paths.
void inflate_to_open_id_paths(const ExPolygons &regions, float distance, int64_t &next_id, ZPaths &out)
{
    ClipperLib::ClipperOffset co(offset_miter_limit, offset_arc_tolerance, double(distance) * min_edge_share);
    auto add = [&](const Polygon &p, double delta, int64_t id) {
        co.Clear();
        co.AddPath(p.points, ClipperLib::jtSquare, ClipperLib::etClosedPolygon);
        ClipperLib::Paths res;
        co.Execute(res, delta);
        for (const ClipperLib::Path &r : res) {
            if (r.empty())
                continue;
            ZPath path;
            path.reserve(r.size() + 1);
            for (const Point &pt : r)
                path.emplace_back(pt.x, pt.y, id);
            path.push_back(path.front());
            out.push_back(std::move(path));
        }
    };
    for (const ExPolygon &ex : regions) {
        add(ex.contour, double(distance), next_id);
        for (const Polygon &h : ex.holes)
            add(h, -double(distance), next_id);
        ++next_id;
    }
}

// Rejoins pieces that the clip cut apart only at the start point of an opened source path.
void join_split_pieces(ZPaths &pieces, std::vector<SplitEntry> &splits)
{
    auto find = [&splits](const ZPoint &p) -> SplitEntry * {
        const SplitEntry key{p.x(), p.y(), p.z(), -1};
        auto it = std::lower_bound(splits.begin(), splits.end(), key);
        if (it != splits.end() && it->x == key.x && it->y == key.y && it->id == key.id)
            return &*it;
        return nullptr;
    };
    for (size_t k = 0; k < pieces.size();) {
        ZPath &piece = pieces[k];
        if (piece.size() < 2 || same_xy(piece.front(), piece.back())) {
            ++k;
            continue;
        }
        bool front_matched = true;
        SplitEntry *entry = find(piece.front());
        if (entry == nullptr) {
            entry = find(piece.back());
            front_matched = false;
        }
        if (entry == nullptr) {
            ++k;
            continue;
        }
        if (entry->path_index == -1) {
            entry->path_index = int32_t(k);
            ++k;
            continue;
        }
        ZPath &q = pieces[size_t(entry->path_index)];
        const ZPoint split(entry->x, entry->y, entry->id);
        if (same_xyz(q.front(), split)) {
            if (front_matched)
                std::reverse(q.begin(), q.end());
            else
                std::swap(q, piece);
        } else if (!front_matched) {
            std::reverse(piece.begin(), piece.end());
        }
        q.insert(q.end(), piece.begin(), piece.end());
        piece.clear();
        if (k + 1 == pieces.size()) {
            pieces.pop_back();
            break;
        }
        piece = std::move(pieces.back());
        pieces.pop_back();
    }
}

// The first region (in order) whose contour box and area hold the point, borders included; -1 for none.
int find_region_containing(const ExPolygons &regions, const std::vector<BoundingBox> &boxes, const Point &p)
{
    for (size_t i = 0; i < regions.size(); ++i)
        if (boxes[i].contains(p) && regions[i].contains(p, true))
            return int(i);
    return -1;
}

ClipperLib::Paths clip_to_boundary(const ClipperLib::Paths &wave, const ClipperLib::Paths &clip)
{
    ClipperLib::Clipper c;
    c.AddPaths(wave, ClipperLib::ptSubject, true);
    c.AddPaths(clip, ClipperLib::ptClip, true);
    ClipperLib::Paths out;
    c.Execute(ClipperLib::ctIntersection, out, ClipperLib::pftPositive, ClipperLib::pftPositive);
    return out;
}

ClipperLib::Paths first_wave(ClipperLib::ClipperOffset &co, const std::vector<const Points *> &paths, double distance)
{
    ClipperLib::Paths out;
    for (const Points *path : paths) {
        co.Clear();
        const bool closed = path->size() > 1 && path->front() == path->back();
        co.AddPath(*path, ClipperLib::jtRound, closed ? ClipperLib::etClosedLine : ClipperLib::etOpenRound);
        ClipperLib::Paths res;
        co.Execute(res, distance);
        out.insert(out.end(), std::make_move_iterator(res.begin()), std::make_move_iterator(res.end()));
    }
    return out;
}

ClipperLib::Paths next_wave(ClipperLib::ClipperOffset &co, const ClipperLib::Paths &polygons, double distance)
{
    ClipperLib::Paths out;
    for (const ClipperLib::Path &p : polygons) {
        co.Clear();
        co.AddPath(p, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
        ClipperLib::Paths res;
        // A hole shrinks and stays clockwise.
        const bool hole = ClipperLib::Area(p) < 0.;
        co.Execute(res, hole ? -distance : distance);
        if (hole)
            ClipperLib::ReversePaths(res);
        out.insert(out.end(), std::make_move_iterator(res.begin()), std::make_move_iterator(res.end()));
    }
    return out;
}

Polygons grow_seed_group(ClipperLib::ClipperOffset &co, const std::vector<const Points *> &paths,
                         const ExPolygon &boundary, const ExpansionParams &params)
{
    // Point by point: a straight axis-parallel seed still spans a box here.
    BoundingBox box;
    for (const Points *p : paths)
        for (const Point &pt : *p)
            box.merge(pt);
    const auto margin = coord_t(std::lround(double(params.search_margin)));
    box.min -= Point(margin, margin);
    box.max += Point(margin, margin);
    const Polygons clip_polygons = polygons_reduced_to_bbox(boundary, box);
    ClipperLib::Paths clip;
    clip.reserve(clip_polygons.size());
    for (const Polygon &p : clip_polygons)
        if (!p.points.empty())
            clip.push_back(p.points);
    ClipperLib::Paths wave = clip_to_boundary(first_wave(co, paths, double(params.first_step)), clip);
    for (size_t i = 0; i < params.extra_steps; ++i)
        wave = clip_to_boundary(next_wave(co, wave, double(params.step)), clip);
    Polygons out;
    out.reserve(wave.size());
    for (ClipperLib::Path &p : wave)
        out.emplace_back(std::move(p));
    return out;
}

} // namespace

ExpansionParams make_expansion_params(float full, float step_size, size_t max_steps)
{
    ExpansionParams p;
    p.seed_inflation = std::min(float(seed_inflation_mm / SCALE_UNIT_MM()), seed_inflation_share * full);
    const double rest = double(full) - double(p.seed_inflation);
    auto n = size_t(std::max(1., std::ceil(rest / double(step_size))));
    if (max_steps != 0 && max_steps < n)
        n = max_steps;
    double first = rest / double(n);
    if (n > 1 && double(p.seed_inflation) > 0.25 * first) {
        n = size_t(std::max(1., std::floor(rest / (4. * double(p.seed_inflation)))));
        first = rest / double(n);
    }
    if (double(p.seed_inflation) > 0.25 * first || n == 1) {
        p.seed_inflation = single_wave_inflation_share * full;
        first = double(single_wave_step_share * full);
    }
    p.first_step = float(first);
    p.step = p.first_step;
    p.extra_steps = n - 1;
    p.arc_tolerance = arc_tolerance_mm / SCALE_UNIT_MM();
    p.min_edge_length = double(p.first_step) * min_edge_share;
    p.search_margin = float((double(n) * double(p.first_step) + double(p.seed_inflation)) * search_margin_factor);
    return p;
}

std::vector<ExpansionSeed> find_expansion_seeds(const ExPolygons &sources, const ExPolygons &boundaries,
                                                float seed_inflation, bool sort)
{
    std::vector<ExpansionSeed> seeds;
    if (sources.empty() || boundaries.empty())
        return seeds;
    int64_t next_id = 1;
    ZPaths boundary_paths;
    regions_to_id_paths(boundaries, next_id, boundary_paths);
    const int64_t first_source = next_id;
    ZPaths source_paths;
    inflate_to_open_id_paths(sources, seed_inflation, next_id, source_paths);
    const int64_t end_source = next_id;

    std::vector<SplitEntry> splits;
    splits.reserve(source_paths.size());
    for (const ZPath &p : source_paths)
        splits.push_back({p.front().x(), p.front().y(), p.front().z(), -1});
    std::sort(splits.begin(), splits.end());

    std::vector<CrossingRecord> crossings;
    ClipperLib_Z::Clipper clipper;
    clipper.ZFillFunction(
        [&crossings](const ZPoint &e1bot, const ZPoint &e1top, const ZPoint &e2bot, const ZPoint &e2top, ZPoint &pt) {
            int64_t ids[4] = {e1bot.z(), e1top.z(), e2bot.z(), e2top.z()};
            std::sort(ids, ids + 4);
            const auto end = std::unique(ids, ids + 4);
            if (end - ids == 1) {
                pt.z() = ids[0];
            } else {
                crossings.push_back({ids[0], ids[1]});
                pt.z() = -int64_t(crossings.size());
            }
        });
    clipper.AddPaths(boundary_paths, ClipperLib_Z::ptClip, true);
    clipper.AddPaths(source_paths, ClipperLib_Z::ptSubject, false);
    ClipperLib_Z::PolyTree tree;
    clipper.Execute(ClipperLib_Z::ctIntersection, tree, ClipperLib_Z::pftNonZero, ClipperLib_Z::pftNonZero);
    ZPaths pieces;
    pieces.reserve(tree.AllNodes.size());
    for (ClipperLib_Z::PolyNode &node : tree.AllNodes)
        pieces.push_back(std::move(node.Contour));
    join_split_pieces(pieces, splits);

    auto valid = [&](int64_t id) {
        if (id >= 0 || size_t(-id) > crossings.size())
            return false;
        const CrossingRecord &r = crossings[size_t(-id - 1)];
        return r.low_id >= 1 && r.low_id < first_source && r.high_id >= first_source && r.high_id < end_source;
    };
    std::vector<BoundingBox> boxes;
    for (ZPath &piece : pieces) {
        if (piece.empty())
            continue;
        const ZPoint &front = piece.front();
        const ZPoint &back = piece.back();
        const bool closed = same_xyz(front, back);
        if (!closed && front.z() >= 0 && back.z() >= 0)
            continue;
        ZPoint sample = front;
        if (closed && front.z() < first_source)
            for (auto it = piece.rbegin(); it != piece.rend(); ++it)
                if (it->z() >= first_source) {
                    sample = *it;
                    break;
                }
        ExpansionSeed seed;
        if (valid(sample.z())) {
            const CrossingRecord &r = crossings[size_t(-sample.z() - 1)];
            seed.source_id = uint32_t(r.high_id - first_source);
            seed.boundary_id = uint32_t(r.low_id - 1);
        } else if (valid(back.z())) {
            const CrossingRecord &r = crossings[size_t(-back.z() - 1)];
            seed.source_id = uint32_t(r.high_id - first_source);
            seed.boundary_id = uint32_t(r.low_id - 1);
        } else {
            // A piece lying wholly inside a boundary region: found by containment. Only a
            // source point names its source; anything else (a degenerate crossing) is dropped.
            if (sample.z() < first_source || sample.z() >= end_source)
                continue;
            if (boxes.empty()) {
                boxes.reserve(boundaries.size());
                for (const ExPolygon &b : boundaries)
                    boxes.push_back(b.contour.bounding_box());
            }
            const int region = find_region_containing(boundaries, boxes, Point(sample.x(), sample.y()));
            if (region < 0)
                continue;
            seed.source_id = uint32_t(sample.z() - first_source);
            seed.boundary_id = uint32_t(region);
        }
        seed.path.reserve(piece.size());
        for (const ZPoint &p : piece)
            seed.path.emplace_back(p.x(), p.y());
        seeds.push_back(std::move(seed));
    }
    if (sort)
        std::stable_sort(seeds.begin(), seeds.end(), [](const ExpansionSeed &a, const ExpansionSeed &b) {
            return std::tie(a.boundary_id, a.source_id) < std::tie(b.boundary_id, b.source_id);
        });
    return seeds;
}

std::vector<ExpansionPiece> grow_seeds(const std::vector<ExpansionSeed> &seeds, const ExPolygons &boundaries,
                                       const ExpansionParams &params)
{
    std::vector<ExpansionPiece> out;
    ClipperLib::ClipperOffset co(offset_miter_limit, offset_arc_tolerance);
    co.ArcTolerance = params.arc_tolerance;
    co.MinEdgeLength = params.min_edge_length;
    std::vector<const Points *> paths;
    for (size_t b = 0; b < seeds.size();) {
        size_t e = b;
        paths.clear();
        while (e < seeds.size() && seeds[e].boundary_id == seeds[b].boundary_id &&
               seeds[e].source_id == seeds[b].source_id)
            paths.push_back(&seeds[e++].path);
        if (seeds[b].boundary_id < boundaries.size())
            for (Polygon &p : grow_seed_group(co, paths, boundaries[seeds[b].boundary_id], params))
                out.push_back({std::move(p), seeds[b].source_id, seeds[b].boundary_id});
        b = e;
    }
    return out;
}

std::vector<ExpansionPiece> grow_seeds(const ExPolygons &sources, const ExPolygons &boundaries,
                                       const ExpansionParams &params)
{
    return grow_seeds(find_expansion_seeds(sources, boundaries, params.seed_inflation, true), boundaries, params);
}

std::vector<ExpandedRegion> grow_seeds_to_regions(const std::vector<ExpansionSeed> &seeds, const ExPolygons &boundaries,
                                                  const ExpansionParams &params)
{
    std::vector<ExpandedRegion> out;
    std::vector<ExpansionPiece> pieces = grow_seeds(seeds, boundaries, params);
    for (size_t b = 0; b < pieces.size();) {
        size_t e = b + 1;
        while (e < pieces.size() && pieces[e].boundary_id == pieces[b].boundary_id &&
               pieces[e].source_id == pieces[b].source_id)
            ++e;
        if (e == b + 1) {
            out.push_back({ExPolygon(std::move(pieces[b].polygon)), pieces[b].source_id, pieces[b].boundary_id});
        } else {
            Polygons run;
            run.reserve(e - b);
            for (size_t i = b; i < e; ++i)
                run.push_back(std::move(pieces[i].polygon));
            for (ExPolygon &ex : expolygons_union(run, ClipperLib::pftNonZero))
                out.push_back({std::move(ex), pieces[b].source_id, pieces[b].boundary_id});
        }
        b = e;
    }
    return out;
}

std::vector<ExpandedRegion> grow_sources_to_regions(const ExPolygons &sources, const ExPolygons &boundaries,
                                                    const ExpansionParams &params)
{
    return grow_seeds_to_regions(find_expansion_seeds(sources, boundaries, params.seed_inflation, true), boundaries,
                                 params);
}

ExPolygons merge_expansions_into_sources(ExPolygons &&sources, std::vector<ExpansionPiece> &&pieces)
{
    std::stable_sort(pieces.begin(), pieces.end(),
                     [](const ExpansionPiece &a, const ExpansionPiece &b) { return a.source_id < b.source_id; });
    ExPolygons out;
    out.reserve(sources.size());
    size_t next = 0;
    for (size_t b = 0; b < pieces.size();) {
        const size_t s = pieces[b].source_id;
        size_t e = b;
        Polygons all;
        while (e < pieces.size() && pieces[e].source_id == s)
            all.push_back(std::move(pieces[e++].polygon));
        b = e;
        if (s >= sources.size())
            continue;
        for (; next < s; ++next)
            out.push_back(std::move(sources[next]));
        all.push_back(sources[s].contour);
        all.insert(all.end(), sources[s].holes.begin(), sources[s].holes.end());
        ExPolygons merged = expolygons_offset(all, merge_close_growth, ClipperLib::jtMiter, merge_miter_limit);
        if (merged.size() == 1) {
            out.push_back(std::move(merged.front()));
        } else if (!merged.empty() && !sources[s].contour.points.empty()) {
            const Point first = sources[s].contour.points.front();
            for (ExPolygon &m : merged)
                if (m.contour.bounding_box().contains(first) && m.contains(first, true)) {
                    out.push_back(std::move(m));
                    break;
                }
        }
        next = s + 1;
    }
    for (; next < sources.size(); ++next)
        out.push_back(std::move(sources[next]));
    return out;
}

ExPolygons merge_expansions_into_sources(ExPolygons &&sources, const std::vector<ExpandedRegion> &grown)
{
    std::vector<ExpansionPiece> pieces;
    for (const ExpandedRegion &g : grown) {
        pieces.push_back({g.region.contour, g.source_id, g.boundary_id});
        for (const Polygon &h : g.region.holes)
            pieces.push_back({h, g.source_id, g.boundary_id});
    }
    return merge_expansions_into_sources(std::move(sources), std::move(pieces));
}

} // namespace Lamvex
