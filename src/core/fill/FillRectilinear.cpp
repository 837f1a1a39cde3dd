#include "core/fill/FillRectilinear.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <unordered_map>

#include "core/clipping/ClipperUtils.hpp"
#include "core/fill/ConnectAlongBoundary.hpp"
#include "core/geometry/ShortestPath.hpp"
#include "core/utils/Exception.hpp"
#include "core/utils/Logging.hpp"

namespace Lamvex {

namespace {

// Scan lines one cut may take (a 3.2 m wide region at 0.1 mm line distance),
// and chords one fill may make: beyond them a region is absurdly large for its
// line distance, and linking that many lines would take unbounded time.
constexpr size_t max_scan_lines = size_t(1) << 15;
constexpr size_t max_fill_chords = size_t(1) << 17;
// Chords shorter than this (scaled units) carry no line.
constexpr coord_t min_chord_length = 100;
// Longest contour link (in line spacings) of the monotonic order when no limit is set.
constexpr double monotonic_link_spacings = 3.;
// Every monotonic fill draws its order from a generator seeded afresh with this.
constexpr uint64_t monotonic_seed = 5489;
// Lock areas grow by this much (scaled units) before they clip, so that
// neighbouring areas meet without a gap.
constexpr coord_t lock_area_growth = 10;
// Polylines whose ends lie this close in both axes are joined (scaled units).
constexpr coord_t join_end_distance = 100;
// Polygons below this share of a squared line spacing are dropped as slivers.
constexpr double min_region_area_ratio = 0.01;
// Stars shift their third line set by this share of the group distance.
constexpr double stars_shift_factor = 1.5;

struct Crossing
{
    coord_t y;
    size_t contour;
    size_t edge;
};

struct Chord
{
    ScanChord c;
    Crossing lo, hi;
};

coord_t floor_div(coord_t a, coord_t b)
{
    coord_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

// y of the edge p1-p2 at x, rounded to the nearest unit.
coord_t crossing_y(const Point &p1, const Point &p2, coord_t x)
{
    const int128_t num = int128_t(x - p1.x) * int128_t(p2.y - p1.y);
    const int128_t den = int128_t(p2.x - p1.x);
    int128_t q = num / den, r = num % den;
    // Round half away from zero.
    const int128_t ar = r < 0 ? -r : r, ad = den < 0 ? -den : den;
    if (2 * ar >= ad)
        q += ((num < 0) != (den < 0)) ? -1 : 1;
    return p1.y + coord_t(q);
}

std::vector<std::vector<Chord>> cut_chords(const Polygons &polygons, coord_t x0, coord_t step, size_t count)
{
    if (step <= 0)
        throw InvalidArgument("Cutting a region by scan lines failed: the line spacing is not positive");
    if (count > max_scan_lines)
        throw InfillFailedException("Infill failed: the region needs " + std::to_string(count) + " scan lines " +
                                    std::to_string(double(step) * SCALE_UNIT_MM()) + " mm apart (at most " +
                                    std::to_string(max_scan_lines) + ")");
    // The range of scan lines edge e of polygon k crosses, empty when il > ir.
    const auto line_range = [&](const Point &p1, const Point &p2, coord_t &il, coord_t &ir) {
        const coord_t l = std::min(p1.x, p2.x), r = std::max(p1.x, p2.x);
        il = 1;
        ir = 0;
        if (p1.x == p2.x || r <= x0)
            return;
        // Lines with l <= x < r.
        il = l <= x0 ? 0 : (l - x0 + step - 1) / step;
        ir = std::min((r - 1 - x0) / step, coord_t(count) - 1);
    };
    size_t crossings = 0;
    for (const Polygon &poly : polygons)
        for (size_t e = 0; poly.points.size() >= 2 && e < poly.points.size(); ++e) {
            coord_t il = 0, ir = 0;
            line_range(poly.points[e], poly.points[(e + 1) % poly.points.size()], il, ir);
            crossings += il <= ir ? size_t(ir - il + 1) : 0;
        }
    if (crossings / 2 > max_fill_chords)
        throw InfillFailedException("Infill failed: the region would need " + std::to_string(crossings / 2) +
                                    " lines (at most " + std::to_string(max_fill_chords) + ")");
    std::vector<std::vector<Crossing>> lines(count);
    for (size_t k = 0; k < polygons.size(); ++k) {
        const Points &pts = polygons[k].points;
        if (pts.size() < 2)
            continue;
        for (size_t e = 0; e < pts.size(); ++e) {
            const Point &p1 = pts[e], &p2 = pts[(e + 1) % pts.size()];
            coord_t il = 0, ir = 0;
            line_range(p1, p2, il, ir);
            for (coord_t i = il; i <= ir; ++i) {
                const coord_t x = x0 + i * step;
                lines[size_t(i)].push_back({crossing_y(p1, p2, x), k, e});
            }
        }
    }
    std::vector<std::vector<Chord>> out(count);
    for (size_t i = 0; i < count; ++i) {
        std::vector<Crossing> &c = lines[i];
        if (c.size() % 2 != 0)
            throw InfillFailedException("Infill failed");
        std::sort(c.begin(), c.end(), [](const Crossing &a, const Crossing &b) {
            return std::tie(a.y, a.contour, a.edge) < std::tie(b.y, b.contour, b.edge);
        });
        const coord_t x = x0 + coord_t(i) * step;
        for (size_t j = 0; j + 1 < c.size(); j += 2)
            if (c[j + 1].y - c[j].y >= min_chord_length)
                out[i].push_back({{x, c[j].y, c[j + 1].y}, c[j], c[j + 1]});
    }
    return out;
}

// The contour path from a point on edge ea to a point on edge eb of `poly`
// (edge e runs from point e to point e + 1), the shorter way round; empty when
// longer than max_len. The result ends with `to`.
Points contour_link(const Polygon &poly, size_t ea, const Point &from, size_t eb, const Point &to, double max_len)
{
    const Points &p = poly.points;
    const size_t n = p.size();
    const auto walk = [&](bool forward, double &len) {
        Points out;
        len = 0.;
        Point last = from;
        const double along_a = dot(from - p[ea], p[(ea + 1) % n] - p[ea]);
        const double along_b = dot(to - p[ea], p[(ea + 1) % n] - p[ea]);
        if (ea == eb && (forward ? along_a <= along_b : along_a >= along_b)) {
            len = from.distance_to(to);
            out.push_back(to);
            return out;
        }
        size_t i = forward ? (ea + 1) % n : ea;
        for (size_t steps = 0; steps <= n; ++steps) {
            len += last.distance_to(p[i]);
            if (len > max_len)
                return Points();
            out.push_back(p[i]);
            last = p[i];
            if (i == (forward ? eb : (eb + 1) % n))
                break;
            i = forward ? (i + 1) % n : (i + n - 1) % n;
        }
        len += last.distance_to(to);
        if (len > max_len)
            return Points();
        out.push_back(to);
        return out;
    };
    double lf = 0., lb = 0.;
    Points f = walk(true, lf), b = walk(false, lb);
    if (f.empty())
        return b;
    if (b.empty())
        return f;
    return lb < lf ? b : f;
}

Point snap_down_to_grid(const Point &p, coord_t step, const Point &base)
{
    return Point(base.x + floor_div(p.x - base.x, step) * step, base.y + floor_div(p.y - base.y, step) * step);
}

void finish_new_lines(Polylines &out, size_t first_new, float angle, const FillParams &params)
{
    for (size_t i = first_new; i < out.size(); ++i) {
        Polyline &pl = out[i];
        if (angle != 0.f)
            pl.rotate(double(angle));
        pl.remove_duplicate_points();
        if (params.mirror_lines)
            pl.mirror_x(params.mirror_axis_x);
    }
    out.erase(std::remove_if(out.begin() + std::ptrdiff_t(first_new), out.end(),
                             [](const Polyline &pl) { return pl.points.size() < 2; }),
              out.end());
}

// Chords of line `line` whose y range meets [y0, y1]: [first, last).
std::pair<size_t, size_t> overlapping(const std::vector<ScanChord> &line, coord_t y0, coord_t y1)
{
    // Chords of one line are disjoint and sorted, so both ends are sorted too.
    const auto first =
        std::lower_bound(line.begin(), line.end(), y0, [](const ScanChord &c, coord_t y) { return c.y1 < y; });
    const auto last = std::upper_bound(first, line.end(), y1, [](coord_t y, const ScanChord &c) { return y < c.y0; });
    return {size_t(first - line.begin()), size_t(last - line.begin())};
}

// Pheromone every link starts with, before the greedy pass scales it.
constexpr float ant_initial_pheromone = 0.5f;
// Added to a link length before inverting it, so a zero length stays finite (mm).
constexpr float ant_length_guard = 1e-4f;
constexpr size_t ant_count_max = 10;
constexpr int ant_rounds_max = 25;
constexpr int ant_rounds_without_gain = 8;
// Share of choices an ant takes greedily rather than by roulette.
constexpr float ant_greedy_share = 0.9f;
// Evaporation weight of the local and the round updates.
constexpr float ant_evaporation = 0.9f;
// Greedy path length to first pheromone: tau0 = this / length.
constexpr float ant_pheromone_scale = 0.1f;
constexpr float two_pow_minus_64 = 5.42101086e-20f;

struct AntLink
{
    float length = -1.f;
    float visibility = -1.f;
    float pheromone = ant_initial_pheromone;
};

// The links between block ends, measured on first use. Stored sparsely: the
// ants look at few of the (2n)^2 pairs, and a flat table would not fit large n.
class AntLinkMatrix
{
public:
    AntLinkMatrix(const std::vector<MonotonicBlock> &blocks, const ChordLinkLength &link)
        : m_blocks(blocks), m_link(link), m_default_pheromone(ant_initial_pheromone)
    {}
    AntLink &at(size_t a, bool fa, size_t b, bool fb)
    {
        const uint64_t n2 = 2 * uint64_t(m_blocks.size());
        const uint64_t key = (2 * uint64_t(a) + uint64_t(fa)) * n2 + 2 * uint64_t(b) + uint64_t(fb);
        auto [it, inserted] = m_links.try_emplace(key);
        AntLink &l = it->second;
        if (inserted) {
            const MonotonicBlock &ba = m_blocks[a], &bb = m_blocks[b];
            l.pheromone = m_default_pheromone;
            l.length =
                m_link(ba.last_line(), ba.chords.back(), ba.exits_high(fa), bb.first_line, bb.chords.front(), fb);
            l.visibility = 1.f / (l.length + ant_length_guard);
        }
        return l;
    }
    void set_pheromone(float value)
    {
        m_default_pheromone = value;
        for (auto &entry : m_links)
            entry.second.pheromone = value;
    }

private:
    const std::vector<MonotonicBlock> &m_blocks;
    const ChordLinkLength &m_link;
    float m_default_pheromone;
    std::unordered_map<uint64_t, AntLink> m_links;
};

float fraction(std::mt19937_64 &rng) { return float(rng()) * two_pow_minus_64; }

// The greedy order: from the last starting block, always the ready block with
// the shortest connection, right neighbours before the waiting queue.
std::vector<BlockPathStep> greedy_block_path(const std::vector<MonotonicBlock> &blocks, AntLinkMatrix &links,
                                             std::vector<size_t> queue, std::vector<size_t> counter, float &total)
{
    std::vector<BlockPathStep> path;
    size_t cur = queue.back();
    queue.pop_back();
    bool cur_f = false;
    counter[cur] = 0;
    total = blocks[cur].length(false);
    path.push_back({cur, false});
    while (!queue.empty() || !blocks[cur].right_neighbours.empty()) {
        size_t best = SIZE_MAX;
        bool best_f = false;
        float best_vis = 0.f;
        const auto consider = [&](size_t b) {
            for (const bool f : {false, true}) {
                const float v = links.at(cur, cur_f, b, f).visibility;
                if (v > best_vis) {
                    best_vis = v;
                    best = b;
                    best_f = f;
                }
            }
        };
        for (const size_t r : blocks[cur].right_neighbours)
            if (counter[r] == 2)
                consider(r);
        const bool from_queue = best == SIZE_MAX;
        if (from_queue)
            for (const size_t q : queue)
                consider(q);
        if (best == SIZE_MAX)
            break; // only when the block graph is broken; keeps the loop finite
        for (const size_t r : blocks[cur].right_neighbours)
            if (counter[r]-- == 2 && r != best)
                queue.push_back(r);
        if (from_queue) {
            const auto it = std::find(queue.begin(), queue.end(), best);
            *it = queue.back();
            queue.pop_back();
        }
        total += blocks[best].length(best_f) + links.at(cur, cur_f, best, best_f).length;
        cur = best;
        cur_f = best_f;
        counter[cur] = 0;
        path.push_back({cur, cur_f});
    }
    return path;
}

struct AntCandidate
{
    size_t block;
    bool flipped;
    float probability;
};

} // namespace

uint64_t uniform_index(std::mt19937_64 &rng, uint64_t n)
{
    if (n == 0)
        throw InvalidArgument("Drawing an index failed: the range is empty");
    uint128_t m = uint128_t(rng()) * n;
    if (uint64_t(m) < n) {
        const uint64_t t = (uint64_t(0) - n) % n;
        while (uint64_t(m) < t)
            m = uint128_t(rng()) * n;
    }
    return uint64_t(m >> 64);
}

std::vector<MonotonicBlock> build_monotonic_blocks(const ScanChords &chords, const ChordLinkLength &link)
{
    constexpr size_t none = SIZE_MAX;
    std::vector<MonotonicBlock> blocks;
    std::vector<std::vector<size_t>> block_of(chords.size());
    for (size_t i = 0; i < chords.size(); ++i)
        block_of[i].assign(chords[i].size(), none);
    for (size_t i = 0; i < chords.size(); ++i)
        for (size_t j = 0; j < chords[i].size(); ++j) {
            if (block_of[i][j] != none)
                continue;
            MonotonicBlock b;
            b.first_line = i;
            b.chords.push_back(j);
            block_of[i][j] = blocks.size();
            for (size_t l = i, k = j; l + 1 < chords.size(); ++l) {
                const ScanChord &c = chords[l][k];
                const auto [r0, r1] = overlapping(chords[l + 1], c.y0, c.y1);
                if (r1 - r0 != 1)
                    break;
                const ScanChord &d = chords[l + 1][r0];
                const auto [q0, q1] = overlapping(chords[l], d.y0, d.y1);
                if (q1 - q0 != 1 || block_of[l + 1][r0] != none)
                    break;
                k = r0;
                block_of[l + 1][k] = blocks.size();
                b.chords.push_back(k);
            }
            b.flips = b.chords.size() % 2 == 1;
            blocks.push_back(std::move(b));
        }
    for (size_t a = 0; a < blocks.size(); ++a) {
        MonotonicBlock &ba = blocks[a];
        const size_t l = ba.last_line();
        // Only a block's last chord meets another block's chords on the right,
        // and only their first ones: inner chords have a single neighbour each way.
        if (l + 1 < chords.size()) {
            const ScanChord &c = chords[l][ba.chords.back()];
            const auto [r0, r1] = overlapping(chords[l + 1], c.y0, c.y1);
            for (size_t r = r0; r < r1; ++r)
                ba.right_neighbours.push_back(block_of[l + 1][r]);
        }
        for (const bool flipped : {false, true}) {
            float len = 0.f;
            bool high = flipped;
            for (size_t k = 0; k + 1 < ba.chords.size(); ++k) {
                high = !high; // the chord is printed to its other end
                len += link(ba.first_line + k, ba.chords[k], high, ba.first_line + k + 1, ba.chords[k + 1], high);
            }
            (flipped ? ba.len_from_high : ba.len_from_low) = len;
        }
        const float m = std::min(ba.len_from_low, ba.len_from_high);
        ba.len_from_low -= m;
        ba.len_from_high -= m;
    }
    for (size_t a = 0; a < blocks.size(); ++a) {
        std::vector<size_t> &r = blocks[a].right_neighbours;
        std::sort(r.begin(), r.end());
        r.erase(std::unique(r.begin(), r.end()), r.end());
        for (const size_t b : r)
            blocks[b].left_neighbours.push_back(a); // a ascends, so these stay sorted
    }
    return blocks;
}

std::vector<BlockPathStep> chain_monotonic_blocks(const std::vector<MonotonicBlock> &blocks,
                                                  const ChordLinkLength &link, std::mt19937_64 &rng)
{
    if (blocks.empty())
        return {};
    AntLinkMatrix links(blocks, link);
    std::vector<size_t> start_counter(blocks.size()), start_queue;
    for (size_t b = 0; b < blocks.size(); ++b) {
        start_counter[b] = 1 + blocks[b].left_neighbours.size();
        if (blocks[b].left_neighbours.empty())
            start_queue.push_back(b);
    }
    float greedy_total = 0.f;
    std::vector<BlockPathStep> greedy = greedy_block_path(blocks, links, start_queue, start_counter, greedy_total);
    if (blocks.size() > max_colony_blocks || greedy.size() != blocks.size())
        return greedy;
    const float tau0 = ant_pheromone_scale / greedy_total;
    links.set_pheromone(tau0);

    float best_len = std::numeric_limits<float>::max();
    std::vector<BlockPathStep> best, path;
    const size_t ants = std::min(blocks.size(), ant_count_max);
    std::vector<AntCandidate> cands;
    for (int round = 0, idle = 0; round < ant_rounds_max && idle < ant_rounds_without_gain; ++round) {
        bool improved = false;
        for (size_t ant = 0; ant < ants; ++ant) {
            std::vector<size_t> queue = start_queue, counter = start_counter;
            path.clear();
            const size_t qi = size_t(uniform_index(rng, queue.size()));
            const size_t start = queue[qi];
            const bool start_f = rng() > uint64_t(INT64_MAX);
            path.push_back({start, start_f});
            queue[qi] = queue.back();
            queue.pop_back();
            --counter[start];
            float len = blocks[start].length(start_f);
            while (!queue.empty() || !blocks[path.back().block].right_neighbours.empty()) {
                const size_t p = path.back().block;
                const bool pf = path.back().flipped;
                cands.clear();
                for (const size_t r : blocks[p].right_neighbours)
                    if (counter[r]-- == 2)
                        for (const bool f : {false, true})
                            cands.push_back({r, f, 0.f});
                const bool from_queue = cands.empty();
                if (from_queue)
                    for (const size_t q : queue)
                        for (const bool f : {false, true})
                            cands.push_back({q, f, 0.f});
                if (cands.empty())
                    break; // only when the block graph is broken
                size_t pick = 0;
                for (size_t c = 0; c < cands.size(); ++c) {
                    const AntLink &l = links.at(p, pf, cands[c].block, cands[c].flipped);
                    cands[c].probability = l.pheromone * l.visibility * l.visibility;
                    if (cands[c].probability > cands[pick].probability)
                        pick = c;
                }
                if (!(fraction(rng) < ant_greedy_share)) {
                    float sum = 0.f;
                    for (const AntCandidate &c : cands)
                        sum += c.probability;
                    float u = float(rng()) * sum * two_pow_minus_64;
                    pick = cands.size() - 1;
                    for (size_t c = 0; c < cands.size(); ++c) {
                        u -= cands[c].probability;
                        if (u <= 0.f) {
                            pick = c;
                            break;
                        }
                    }
                }
                const AntCandidate chosen = cands[pick];
                if (from_queue) {
                    const auto it = std::find(queue.begin(), queue.end(), chosen.block);
                    *it = queue.back();
                    queue.pop_back();
                } else {
                    for (const AntCandidate &c : cands)
                        if (c.block != chosen.block && (queue.empty() || queue.back() != c.block))
                            queue.push_back(c.block);
                }
                AntLink &l = links.at(p, pf, chosen.block, chosen.flipped);
                l.pheromone = ant_evaporation * l.pheromone + (1.f - ant_evaporation) * tau0;
                len += blocks[chosen.block].length(chosen.flipped) + l.length;
                path.push_back({chosen.block, chosen.flipped});
                counter[chosen.block] = 0;
            }
            if (path.size() != blocks.size())
                continue; // a broken block graph; the greedy order stands
            if (len < best_len) {
                best_len = len;
                std::swap(best, path);
                improved = true;
                if (len == 0.f)
                    return best;
            }
        }
        const float reinforce = (1.f - ant_evaporation) / (best_len + ant_length_guard);
        for (size_t s = 0; s + 1 < path.size(); ++s) {
            AntLink &l = links.at(path[s].block, path[s].flipped, path[s + 1].block, path[s + 1].flipped);
            l.pheromone = ant_evaporation * l.pheromone + reinforce;
        }
        idle = improved ? 0 : idle + 1;
    }
    return best.empty() ? greedy : best;
}

ScanChords cut_by_scan_lines(const Polygons &polygons, coord_t x0, coord_t step, size_t count)
{
    ScanChords out;
    for (const std::vector<Chord> &line : cut_chords(polygons, x0, step, count)) {
        out.emplace_back();
        for (const Chord &c : line)
            out.back().push_back(c.c);
    }
    return out;
}

std::vector<std::pair<size_t, size_t>> monotonic_chord_order(const ScanChords &chords)
{
    const ChordLinkLength straight = [&](size_t la, size_t ja, bool ah, size_t lb, size_t jb, bool bh) {
        const ScanChord &a = chords[la][ja], &b = chords[lb][jb];
        return float(Point(a.x, ah ? a.y1 : a.y0).distance_to(Point(b.x, bh ? b.y1 : b.y0)) * SCALE_UNIT_MM());
    };
    const std::vector<MonotonicBlock> blocks = build_monotonic_blocks(chords, straight);
    std::mt19937_64 rng(monotonic_seed);
    std::vector<std::pair<size_t, size_t>> order;
    for (const BlockPathStep &step : chain_monotonic_blocks(blocks, straight, rng)) {
        const MonotonicBlock &b = blocks[step.block];
        for (size_t k = 0; k < b.chords.size(); ++k)
            order.emplace_back(b.first_line + k, b.chords[k]);
    }
    return order;
}

Polylines FillRectilinear::run_lines(const Surface *surface, const FillParams &params, const char *failure_text)
{
    Polylines out;
    if (!this->params_usable(params))
        return out;
    if (!this->fill_surface_by_lines(surface, params, 0.f, 0.f, out))
        BOOST_LOG_TRIVIAL(error) << failure_text;
    return out;
}

Polylines FillRectilinear::run_multilines(const Surface *surface, const FillParams &params,
                                          const std::vector<LineSet> &sets, const char *failure_text)
{
    Polylines out;
    if (!this->params_usable(params))
        return out;
    if (!this->fill_surface_by_multilines(surface, params, sets, out))
        BOOST_LOG_TRIVIAL(error) << failure_text;
    return out;
}

Polylines FillRectilinear::fill_surface(const Surface *surface, const FillParams &params)
{
    if (params.density > fill_solid_density || params.multiline == 1 || params.pattern == ipZigZag ||
        params.pattern == ipCrossZag || params.pattern == ipLockedZag)
        return this->run_lines(surface, params, "Filling a rectilinear region failed (single lines)");
    return this->run_multilines(surface, params, {LineSet{}}, "Filling a rectilinear region failed (multiple lines)");
}

bool FillRectilinear::fill_surface_by_lines(const Surface *surface, const FillParams &params, float angle_base,
                                            float pattern_shift, Polylines &out)
{
    const size_t first_new = out.size();
    const FillDirection dir = this->layout_direction(surface);
    float ang = dir.angle;
    if (params.quarter_turn)
        ang += fill_quarter_turn;
    ang += angle_base;
    coord_t ls = coord_t((this->spacing / SCALE_UNIT_MM()) / double(params.density));
    if (ls <= 0)
        return true;
    ExPolygon src = surface->expolygon;
    if (ang != 0.f)
        src.rotate(-double(ang));
    Polygons inner =
        polygons_offset(src, float((this->overlap - 0.5 * this->spacing) / SCALE_UNIT_MM()), ClipperLib::jtMiter, 3.);
    const double half_spacing = 0.5 * this->spacing / SCALE_UNIT_MM();
    inner.erase(std::remove_if(inner.begin(), inner.end(),
                               [&](const Polygon &p) {
                                   return std::abs(p.area()) < min_region_area_ratio * half_spacing * half_spacing ||
                                          p.points.size() < 3;
                               }),
                inner.end());
    if (inner.empty())
        return true;
    const BoundingBox src_box = src.contour.bounding_box();
    BoundingBox box = src_box;
    if (this->is_zig_zag() && this->bounding_box.defined) {
        // The object's grid, reaching over the region wherever the caller placed it.
        box = rotation_cover_box(*this);
        box.merge(src_box);
    }
    const bool solid = params.density > fill_solid_density;
    bool centred = solid;
    if (params.even_lines && params.even_lines_max_spacing > 0.f) {
        box = bounding_box_of(inner);
        const coord_t e = 20000, f = box.max.x - box.min.x - 2 * e;
        if (f < ls) {
            box.min.x = (box.min.x + box.max.x) / 2 - (ls + 100) / 2;
            box.max.x = box.min.x + ls - 1;
        } else {
            ls = f / std::max<coord_t>(f / ls, 1);
            const coord_t m = coord_t(double(params.even_lines_max_spacing) / SCALE_UNIT_MM());
            if (m > 0 && m < ls)
                ls = f / std::max<coord_t>((m + f - 1) / m, 1);
            const coord_t h = (ls + 100) / 2;
            box.min.x += e - h;
            box.max.x += h - e;
        }
        centred = false;
    } else if (solid && !params.keep_spacing) {
        ls = Fill::fit_spacing_to_width(src_box.max.x - src_box.min.x, ls);
        this->spacing = double(ls) * SCALE_UNIT_MM();
    } else {
        Point ref = dir.center;
        ref.rotate(-double(ang));
        coord_t s = coord_t(double(pattern_shift) / SCALE_UNIT_MM()) % ls;
        if (s < 0)
            s += ls;
        ref.x -= s;
        box.merge(snap_down_to_grid(box.min, ls, ref));
    }
    if (ls <= 0)
        return true;
    size_t count = size_t(std::max<coord_t>((box.max.x - box.min.x - 1 + ls) / ls, 0));
    coord_t x0 = box.min.x + (centred ? (ls + 100) / 2 : 0);
    if (params.zag_shift != 0.f) {
        int32_t k = int32_t(params.zag_shift / float(ls));
        if (k % 2 != 0) {
            ++count;
            --k;
        }
        x0 = coord_t(float(x0) + (params.zag_shift - float(coord_t(k) * ls)));
    }
    const std::vector<std::vector<Chord>> chords = cut_chords(inner, x0, ls, count);

    const double anchor_max = double(params.anchor_length_max) / SCALE_UNIT_MM();
    if (params.monotonic) {
        ScanChords plain(chords.size());
        for (size_t i = 0; i < chords.size(); ++i)
            for (const Chord &c : chords[i])
                plain[i].push_back(c.c);
        double max_link =
            this->link_length_limit > 0 ? double(this->link_length_limit) : monotonic_link_spacings * double(ls);
        if (params.anchor_length_max < fill_min_connect_anchor_mm)
            max_link = 0.;
        max_link = std::min(max_link, anchor_max);
        // The contour path joining two chord ends on neighbouring lines (ending
        // at the second end), with its length; empty where they do not join.
        const auto contour_join = [&](size_t la, size_t ja, bool ah, size_t lb, size_t jb, bool bh, double &len) {
            Points pts;
            len = 0.;
            if (lb != la + 1 || max_link <= 0.)
                return pts;
            const Chord &ca = chords[la][ja], &cb = chords[lb][jb];
            const Crossing &ea = ah ? ca.hi : ca.lo, &eb = bh ? cb.hi : cb.lo;
            if (ea.contour != eb.contour)
                return pts;
            const Point pa(ca.c.x, ea.y), pb(cb.c.x, eb.y);
            pts = contour_link(inner[ea.contour], ea.edge, pa, eb.edge, pb, max_link);
            Point last = pa;
            for (const Point &q : pts) {
                len += last.distance_to(q);
                last = q;
            }
            return pts;
        };
        const ChordLinkLength link_length = [&](size_t la, size_t ja, bool ah, size_t lb, size_t jb, bool bh) {
            double len = 0.;
            if (contour_join(la, ja, ah, lb, jb, bh, len).empty()) {
                const Chord &ca = chords[la][ja], &cb = chords[lb][jb];
                len = Point(ca.c.x, ah ? ca.c.y1 : ca.c.y0).distance_to(Point(cb.c.x, bh ? cb.c.y1 : cb.c.y0));
            }
            return float(len * SCALE_UNIT_MM());
        };
        const std::vector<MonotonicBlock> blocks = build_monotonic_blocks(plain, link_length);
        std::mt19937_64 rng(monotonic_seed);
        bool open = false;
        size_t end_line = 0, end_chord = 0;
        bool end_high = false;
        // Prints chord (l, j) from its top when `from_high`, joined to the open
        // polyline along the contour where the two ends meet.
        const auto print_chord = [&](size_t l, size_t j, bool from_high) {
            const ScanChord &c = chords[l][j].c;
            const Point s(c.x, from_high ? c.y1 : c.y0), e(c.x, from_high ? c.y0 : c.y1);
            double len = 0.;
            Points link;
            if (open)
                link = contour_join(end_line, end_chord, end_high, l, j, from_high, len);
            if (link.empty())
                out.emplace_back().points.push_back(s);
            else
                out.back().points.insert(out.back().points.end(), link.begin(), link.end());
            out.back().points.push_back(e);
            open = true;
            end_line = l;
            end_chord = j;
            end_high = !from_high;
        };
        for (const BlockPathStep &step : chain_monotonic_blocks(blocks, link_length, rng)) {
            const MonotonicBlock &b = blocks[step.block];
            bool high = step.flipped;
            for (size_t k = 0; k < b.chords.size(); ++k, high = !high)
                print_chord(b.first_line + k, b.chords[k], high);
        }
        // A polyline starting where the one before it ended continues it.
        size_t kept = first_new;
        for (size_t k = first_new; k < out.size(); ++k) {
            if (k > first_new) {
                Polyline &prev = out[kept - 1];
                const Point &pe = prev.points.back(), &ns = out[k].points.front();
                if (std::abs(pe.x - ns.x) <= join_end_distance && std::abs(pe.y - ns.y) <= join_end_distance) {
                    prev.points.back() = Point((pe.x + ns.x) / 2, (pe.y + ns.y) / 2);
                    prev.points.insert(prev.points.end(), out[k].points.begin() + 1, out[k].points.end());
                    continue;
                }
            }
            if (kept != k)
                out[kept] = std::move(out[k]);
            ++kept;
        }
        out.resize(kept);
    } else {
        Polylines lines;
        for (size_t i = 0; i < chords.size(); ++i)
            for (const Chord &c : chords[i]) {
                const bool up = i % 2 == 0;
                lines.emplace_back(Point(c.c.x, up ? c.c.y0 : c.c.y1), Point(c.c.x, up ? c.c.y1 : c.c.y0));
            }
        if (params.anchor_length_max >= fill_min_connect_anchor_mm) {
            connect_lines_along_boundary(std::move(lines), inner, bounding_box_of(inner), out, this->spacing, params);
        } else {
            if (lines.size() >= 2)
                lines = chain_lines(std::move(lines));
            for (Polyline &l : lines)
                out.push_back(std::move(l));
        }
    }
    finish_new_lines(out, first_new, ang, params);
    return true;
}

bool FillRectilinear::fill_surface_by_multilines(const Surface *surface, FillParams params,
                                                 const std::vector<LineSet> &sets, Polylines &out)
{
    if (sets.empty())
        return true;
    params.density = float(double(params.density) / double(sets.size()));
    const int m = std::max(params.multiline, 1);
    Polygons boundary = polygons_offset(
        surface->expolygon, float((this->overlap - 0.5 * this->spacing) / SCALE_UNIT_MM()), ClipperLib::jtMiter, 3.);
    boundary.erase(std::remove_if(boundary.begin(), boundary.end(), [](const Polygon &p) { return p.size() < 3; }),
                   boundary.end());
    if (boundary.empty())
        return true;
    const coord_t ls = coord_t(this->spacing / SCALE_UNIT_MM());
    const coord_t g = coord_t(double(m) * (this->spacing / SCALE_UNIT_MM()) / double(params.density));
    if (ls <= 0 || g <= 0)
        return true;
    const FillDirection dir = this->layout_direction(surface);
    Polylines lines;
    for (const LineSet &set : sets) {
        const float a = dir.angle + set.angle;
        Polygons rotated = boundary;
        if (a != 0.f)
            for (Polygon &p : rotated)
                p.rotate(-double(a));
        const BoundingBox box = bounding_box_of(rotated);
        for (int i = 0; i < m; ++i) {
            const coord_t off = coord_t((float(i) - float(m - 1) * 0.5f) * float(ls));
            const coord_t shift = off + coord_t(double(set.shift) / SCALE_UNIT_MM());
            Point ref = dir.center;
            ref.rotate(-double(a));
            ref.x += shift % g;
            const coord_t x0 = snap_down_to_grid(box.min, g, ref).x;
            const size_t count = size_t((box.max.x - x0) / g + 1);
            for (const std::vector<Chord> &line : cut_chords(rotated, x0, g, count))
                for (const Chord &c : line) {
                    if (lines.size() >= max_fill_chords)
                        throw InfillFailedException("Infill failed: the line sets would need more than " +
                                                    std::to_string(max_fill_chords) + " lines");
                    Polyline pl(Point(c.c.x, c.c.y0), Point(c.c.x, c.c.y1));
                    if (a != 0.f)
                        pl.rotate(double(a));
                    lines.push_back(std::move(pl));
                }
        }
    }
    if ((params.pattern == ipLateralHoneycomb || params.pattern == ipLateralLattice) && m > 1) {
        // Sets that coincide at this height would print one line twice.
        // Kept midpoints are binned in cells of the threshold's size, so a line
        // looks at the nine cells around it instead of every kept line.
        const double threshold = 0.75 * double(ls);
        const coord_t cell = std::max<coord_t>(coord_t(threshold), 1);
        std::unordered_map<uint64_t, std::vector<Point>> bins;
        const auto bin_key = [](coord_t cx, coord_t cy) { return (uint64_t(cx) << 32) ^ (uint64_t(cy) & 0xffffffffu); };
        Polylines kept;
        for (Polyline &l : lines) {
            const Point mid((l.points.front().x + l.points.back().x) / 2, (l.points.front().y + l.points.back().y) / 2);
            const coord_t cx = floor_div(mid.x, cell), cy = floor_div(mid.y, cell);
            bool duplicate = false;
            for (coord_t dx = -1; dx <= 1 && !duplicate; ++dx)
                for (coord_t dy = -1; dy <= 1 && !duplicate; ++dy) {
                    const auto it = bins.find(bin_key(cx + dx, cy + dy));
                    if (it != bins.end())
                        duplicate = std::any_of(it->second.begin(), it->second.end(),
                                                [&](const Point &q) { return q.distance_to(mid) < threshold; });
                }
            if (duplicate)
                continue;
            bins[bin_key(cx, cy)].push_back(mid);
            kept.push_back(std::move(l));
        }
        lines = std::move(kept);
    }
    if (lines.empty())
        return true;
    if (params.anchor_length_max < fill_min_connect_anchor_mm) {
        if (lines.size() >= 2)
            lines = chain_lines(std::move(lines));
        for (Polyline &l : lines)
            out.push_back(std::move(l));
    } else {
        connect_lines_along_boundary(std::move(lines), boundary, surface->expolygon.contour.bounding_box(), out,
                                     this->spacing, params);
    }
    return true;
}

Polylines FillMonotonic::fill_surface(const Surface *surface, const FillParams &params)
{
    FillParams p = params;
    p.monotonic = true;
    return this->run_lines(surface, p, "Filling a monotonic region failed");
}

Polylines FillMonotonicLines::fill_surface(const Surface *surface, const FillParams &params)
{
    FillParams p = params;
    p.monotonic = true;
    p.anchor_length_max = 0.f;
    return this->run_lines(surface, p, "Filling a monotonic-lines region failed");
}

Polylines FillGrid::fill_surface(const Surface *surface, const FillParams &params)
{
    Polylines out =
        this->run_multilines(surface, params, {{0.f, 0.f}, {fill_quarter_turn, 0.f}}, "Filling a grid region failed");
    if (this->layer_index != fill_layer_unset && (this->layer_index & 1) != 0)
        for (Polyline &pl : out)
            pl.reverse();
    return out;
}

Polylines FillTriangles::fill_surface(const Surface *surface, const FillParams &params)
{
    return this->run_multilines(surface, params, {{0.f, 0.f}, {1.0471976f, 0.f}, {2.0943952f, 0.f}},
                                "Filling a triangles region failed");
}

Polylines FillStars::fill_surface(const Surface *surface, const FillParams &params)
{
    if (!this->params_usable(params))
        return {};
    const float t = float(double(params.multiline) * (this->spacing * stars_shift_factor) / double(params.density));
    return this->run_multilines(surface, params, {{0.f, 0.f}, {1.0471976f, 0.f}, {2.0943952f, t}},
                                "Filling a tri-hexagon region failed");
}

Polylines FillCubic::fill_surface(const Surface *surface, const FillParams &params)
{
    const float c = float(std::sqrt(0.5) * this->z);
    return this->run_multilines(surface, params, {{0.f, c}, {1.0471976f, -c}, {2.0943952f, c}},
                                "Filling a cubic region failed");
}

Polylines FillQuarterCubic::fill_surface(const Surface *surface, const FillParams &params)
{
    if (!this->params_usable(params))
        return {};
    const coord_t sp = coord_t(this->spacing / SCALE_UNIT_MM());
    const coord_t period = 4 * coord_t(double(sp) / double(params.density));
    if (period <= 0)
        return {};
    const coord_t zs = coord_t(this->z / SCALE_UNIT_MM()), hw = sp / 2, hp = period / 2;
    const auto shift = [&](double f) {
        const coord_t r = coord_t((2. * f * double(period) + double(zs)) * 0.7071067690849304) % period;
        coord_t s = std::min(r, period - r);
        s = std::min(s, hp - hw);
        s = std::max(s, hw);
        return float(double(s) * SCALE_UNIT_MM());
    };
    const float q0 = shift(0.), q1 = shift(0.5);
    return this->run_multilines(surface, params,
                                {{0.f, q0}, {0.f, -q0}, {fill_quarter_turn, q1}, {fill_quarter_turn, -q1}},
                                "Filling a quarter-cubic region failed");
}

Polylines FillLateralLattice::fill_surface(const Surface *surface, const FillParams &params)
{
    const double pi = 3.141592653589793;
    const float l1 = float(std::tan(params.lattice_angle_1 * pi / 180.) * this->z);
    const float l2 = float(std::tan(params.lattice_angle_2 * pi / 180.) * this->z);
    Polylines out = this->run_multilines(surface, params, {{fill_quarter_turn, l1}, {fill_quarter_turn, l2}},
                                         "Filling a lateral-lattice region failed");
    if (this->layer_index != fill_layer_unset && (this->layer_index & 1) != 0)
        for (Polyline &pl : out)
            pl.reverse();
    return out;
}

Polylines FillLateralHoneycomb::fill_surface(const Surface *surface, const FillParams &params)
{
    if (!this->params_usable(params))
        return {};
    const float c = float(this->spacing) * 0.6666667f * float(params.multiline) / params.density;
    const float tan_a = std::tan(params.overhang_angle * 0.017453292f);
    if (!(c > 0.f) || !(tan_a > 0.f) || !std::isfinite(tan_a))
        return {};
    const float e = (float(this->z) * 3.f) / ((c * 3.f) / tan_a);
    const int32_t k = int32_t(e);
    const int32_t phase = (k + 1) % 3, g = (k + 1) / 3;
    const float h = (g % 2 != 0) ? c : 0.f;
    FillParams p = params;
    std::vector<LineSet> sets;
    if (phase != 0) {
        p.density = float(double(params.density) * 0.75);
        sets = {{fill_quarter_turn, h}};
    } else {
        p.density = float(double(params.density) * 1.5);
        const float d = (1.f - (e - float(k))) * c;
        sets = {{fill_quarter_turn, h - d}, {fill_quarter_turn, h + d}};
    }
    Polylines out = this->run_multilines(surface, p, sets, "Filling a lateral-honeycomb region failed");
    if (this->layer_index != fill_layer_unset && (this->layer_index & 1) != 0)
        for (Polyline &pl : out)
            pl.reverse();
    return out;
}

Polylines FillSupportBase::fill_surface(const Surface *surface, const FillParams &params)
{
    // One set of lines on the grid of the reference point, so that the lines of
    // consecutive base layers stack, joined along the support's outline.
    Polylines out;
    if (!this->params_usable(params))
        return out;
    const FillDirection dir = this->layout_direction(surface);
    ExPolygon src = surface->expolygon;
    if (dir.angle != 0.f)
        src.rotate(-double(dir.angle));
    Polygons region = polygons_offset(
        src, float(coord_t(float((this->overlap - 0.5 * this->spacing) / SCALE_UNIT_MM()))), ClipperLib::jtMiter, 3.);
    region.erase(std::remove_if(region.begin(), region.end(), [](const Polygon &p) { return p.size() < 3; }),
                 region.end());
    if (region.empty())
        return out;
    const coord_t ls = coord_t((this->spacing / SCALE_UNIT_MM()) / double(params.density));
    if (ls <= 0)
        return out;
    Point ref = dir.center;
    ref.rotate(-double(dir.angle));
    const BoundingBox box = bounding_box_of(region);
    const coord_t x0 = snap_down_to_grid(box.min, ls, ref).x;
    const size_t count = size_t((box.max.x - x0) / ls + 1);
    Polylines lines;
    for (const std::vector<Chord> &line : cut_chords(region, x0, ls, count))
        for (const Chord &c : line)
            lines.emplace_back(Point(c.c.x, c.c.y0), Point(c.c.x, c.c.y1));
    connect_support_base_lines(std::move(lines), region, box, out, this->spacing, params);
    if (dir.angle != 0.f) {
        // Single precision, as the lines of every base layer must come back on the same grid.
        const double c = double(std::cos(dir.angle)), s = double(std::sin(dir.angle));
        for (Polyline &pl : out)
            pl.rotate(c, s);
    }
    return out;
}

void clip_lines_by_flow(std::vector<PolylinesWithFlow> &groups, const ZagLockParams::FlowAreas &flow_areas,
                        const Polylines &lines)
{
    for (const auto &[flow, areas] : flow_areas)
        groups.push_back(
            {polylines_intersection(lines, expolygons_offset(areas, float(lock_area_growth), ClipperLib::jtMiter, 3.)),
             flow});
}

void FillLockedZag::fill_locked_zag(const Surface *surface, const FillParams &params,
                                    std::vector<PolylinesWithFlow> &groups)
{
    const ExPolygons whole{surface->expolygon};
    const ExPolygons core = expolygons_offset(whole, -params.skin_depth, ClipperLib::jtMiter, 3.);
    const ExPolygons ring = expolygons_difference(whole, core);
    const auto fill_parts = [&](const ExPolygons &parts, const FillParams &p, Polylines &lines) {
        for (const ExPolygon &part : parts) {
            const Surface piece(*surface, part);
            Polylines got = this->fill_surface(&piece, p);
            lines.insert(lines.end(), std::make_move_iterator(got.begin()), std::make_move_iterator(got.end()));
        }
    };
    // The skeleton keeps the quarter turn and reaches the lock depth into the skin.
    FillParams skeleton = params;
    skeleton.zag_shift = 0.f;
    Polylines skeleton_lines;
    for (const auto &[density, areas] : m_lock.skeleton_density_areas) {
        ExPolygons parts =
            expolygons_intersection(expolygons_offset(areas, float(lock_area_growth), ClipperLib::jtMiter, 3.), core);
        skeleton.density = density;
        parts = expolygons_intersection(expolygons_offset(parts, params.lock_depth, ClipperLib::jtMiter, 3.), whole);
        fill_parts(parts, skeleton, skeleton_lines);
    }
    clip_lines_by_flow(groups, m_lock.skeleton_flow_areas, skeleton_lines);
    // The skin keeps the shift and runs a quarter turn from the skeleton.
    FillParams skin = params;
    skin.quarter_turn = false;
    Polylines skin_lines;
    for (const auto &[density, areas] : m_lock.skin_density_areas) {
        const ExPolygons parts =
            expolygons_intersection(expolygons_offset(areas, float(lock_area_growth), ClipperLib::jtMiter, 3.), ring);
        skin.density = density;
        fill_parts(parts, skin, skin_lines);
    }
    clip_lines_by_flow(groups, m_lock.skin_flow_areas, skin_lines);
}

void FillLockedZag::make_extrusions(const Surface *surface, const FillParams &params, ExtrusionEntitiesPtr &out)
{
    if (!params.flow)
        throw InvalidArgument("Making locked zag extrusions failed: no flow given");
    std::vector<PolylinesWithFlow> groups;
    try {
        this->fill_locked_zag(surface, params, groups);
    } catch (const InfillFailedException &) {
        // The groups finished before the failing part are kept.
    }
    if (groups.empty())
        return;
    auto *collection = new ExtrusionEntityCollection();
    out.push_back(collection);
    collection->no_sort = this->keeps_order() || params.keep_order;
    for (PolylinesWithFlow &g : groups) {
        double mm3 = g.flow.mm3_per_mm();
        float width = g.flow.width();
        if (!params.keep_flow_spacing) {
            const Flow f = g.flow.with_spacing(float(this->spacing));
            mm3 = f.mm3_per_mm();
            width = f.width();
        }
        Polylines lines;
        for (Polyline &pl : g.polylines)
            if (pl.points.size() >= 2)
                lines.push_back(std::move(pl));
        append_paths_from_polylines(collection->entities, std::move(lines), params.extrusion_role, mm3, width,
                                    g.flow.height(), true);
        g.polylines.clear();
    }
    if (!params.can_reverse)
        forbid_reverse(*collection);
}

} // namespace Lamvex
