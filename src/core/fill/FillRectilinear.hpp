#ifndef LAMVEX_CORE_FILL_FILLRECTILINEAR_HPP
#define LAMVEX_CORE_FILL_FILLRECTILINEAR_HPP

// The rectilinear family: regions cut by parallel scan lines into chords
// (exact crossings with every contour edge), the chords linked along the
// boundary, in the ordinary or the monotonic order, and the multi-line
// patterns (grid, triangles, cubic, ...) built from several line sets.

#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "core/fill/Fill.hpp"

namespace Lamvex {

// One chord of a scan line: the piece from y0 up to y1 at x, in the rotated frame.
struct ScanChord
{
    coord_t x = 0;
    coord_t y0 = 0;
    coord_t y1 = 0;
};
// The chords of each scan line, bottom to top.
using ScanChords = std::vector<std::vector<ScanChord>>;

// Cuts the polygons (even-odd) with `count` vertical lines at x0 + i * step.
// An edge crosses x when min(x1, x2) <= x < max(x1, x2), so every line meets
// every closed contour an even number of times.
// @pre step > 0 (else InvalidArgument)
ScanChords cut_by_scan_lines(const Polygons &polygons, coord_t x0, coord_t step, size_t count);

// The print order of chords such that every chord comes after all chords of the
// previous scan line that overlap it in y (its left neighbours).
// Returns (line, chord index) pairs.
std::vector<std::pair<size_t, size_t>> monotonic_chord_order(const ScanChords &chords);

// A run of chords on consecutive scan lines in which each chord is the only
// right neighbour of the one before it and has it as its only left neighbour,
// so the run prints as one zig-zag that stays monotonic whichever end it starts.
struct MonotonicBlock
{
    size_t first_line = 0;
    std::vector<size_t> chords; // chord index on line first_line + k
    // Connection length (mm) of the zig-zag entered at the bottom or at the top
    // of its first chord, less the smaller of the two (so one of them is 0).
    float len_from_low = 0.f;
    float len_from_high = 0.f;
    bool flips = false; // odd number of lines: entered low, it leaves high
    // Blocks touching the first chord from the left and the last chord from
    // the right, in block order.
    std::vector<size_t> left_neighbours;
    std::vector<size_t> right_neighbours;

    size_t last_line() const { return first_line + chords.size() - 1; }
    // Whether the exit of the zig-zag entered at the top (`flipped`) is the top of its last chord.
    bool exits_high(bool flipped) const { return flips != flipped; }
    float length(bool flipped) const { return flipped ? len_from_high : len_from_low; }
};

// Length (mm) of the connection from the end of chord `ja` of line `la` (its
// top when `a_high`) to the end of chord `jb` of line `lb`.
using ChordLinkLength = std::function<float(size_t la, size_t ja, bool a_high, size_t lb, size_t jb, bool b_high)>;

// Splits the chords into monotonic blocks, numbered line by line from the left
// and bottom to top within a line, with their neighbours and their lengths
// measured by `link`.
std::vector<MonotonicBlock> build_monotonic_blocks(const ScanChords &chords, const ChordLinkLength &link);

// One block of a monotonic print order and whether it is entered at the top.
struct BlockPathStep
{
    size_t block = 0;
    bool flipped = false;
};

// An integer in [0, n) from one or more draws, without modulo bias.
// @pre n > 0
uint64_t uniform_index(std::mt19937_64 &rng, uint64_t n);

// A print order of all blocks in which every block follows all its left
// neighbours, with short connections: an ant colony search over the orders,
// its pheromone scaled by a greedy pass. Above `max_colony_blocks` blocks the
// greedy order is taken as it is. Deterministic for a given generator state.
std::vector<BlockPathStep> chain_monotonic_blocks(const std::vector<MonotonicBlock> &blocks,
                                                  const ChordLinkLength &link, std::mt19937_64 &rng);

// Blocks above which the chaining keeps the greedy order (the colony's work
// grows with the square of the block count).
constexpr size_t max_colony_blocks = 400;

// One set of parallel lines of the multi-line engine.
struct LineSet
{
    float angle = 0.f; // radians, added to the fill direction
    float shift = 0.f; // mm, sideways
};

class FillRectilinear : public Fill
{
public:
    std::unique_ptr<Fill> clone() const override { return std::make_unique<FillRectilinear>(*this); }
    bool crosses_itself() const override { return false; }
    Polylines fill_surface(const Surface *surface, const FillParams &params) override;

protected:
    // The single-line engine: parallel lines at the fill angle, linked along the boundary.
    bool fill_surface_by_lines(const Surface *surface, const FillParams &params, float angle_base, float pattern_shift,
                               Polylines &out);
    // The multi-line engine: every line set laid as straight lines, then linked.
    bool fill_surface_by_multilines(const Surface *surface, FillParams params, const std::vector<LineSet> &sets,
                                    Polylines &out);
    // The family's entry guard and the per-class logging of a failed engine.
    Polylines run_lines(const Surface *surface, const FillParams &params, const char *failure_text);
    Polylines run_multilines(const Surface *surface, const FillParams &params, const std::vector<LineSet> &sets,
                             const char *failure_text);
};

class FillAlignedRectilinear : public FillRectilinear
{
public:
    std::unique_ptr<Fill> clone() const override { return std::make_unique<FillAlignedRectilinear>(*this); }
    float layer_rotation(size_t) const override { return 0.f; }
};

class FillMonotonic : public FillRectilinear
{
public:
    std::unique_ptr<Fill> clone() const override { return std::make_unique<FillMonotonic>(*this); }
    bool keeps_order() const override { return true; }
    Polylines fill_surface(const Surface *surface, const FillParams &params) override;
};

class FillMonotonicLines : public FillRectilinear
{
public:
    std::unique_ptr<Fill> clone() const override { return std::make_unique<FillMonotonicLines>(*this); }
    bool keeps_order() const override { return true; }
    Polylines fill_surface(const Surface *surface, const FillParams &params) override;
};

class FillGrid : public FillRectilinear
{
public:
    std::unique_ptr<Fill> clone() const override { return std::make_unique<FillGrid>(*this); }
    bool crosses_itself() const override { return true; }
    float layer_rotation(size_t) const override { return 0.f; }
    Polylines fill_surface(const Surface *surface, const FillParams &params) override;
};

class FillLateralLattice : public FillRectilinear
{
public:
    std::unique_ptr<Fill> clone() const override { return std::make_unique<FillLateralLattice>(*this); }
    float layer_rotation(size_t) const override { return 0.f; }
    Polylines fill_surface(const Surface *surface, const FillParams &params) override;
};

class FillTriangles : public FillRectilinear
{
public:
    std::unique_ptr<Fill> clone() const override { return std::make_unique<FillTriangles>(*this); }
    bool crosses_itself() const override { return true; }
    float layer_rotation(size_t) const override { return 0.f; }
    Polylines fill_surface(const Surface *surface, const FillParams &params) override;
};

class FillStars : public FillRectilinear
{
public:
    std::unique_ptr<Fill> clone() const override { return std::make_unique<FillStars>(*this); }
    bool crosses_itself() const override { return true; }
    float layer_rotation(size_t) const override { return 0.f; }
    Polylines fill_surface(const Surface *surface, const FillParams &params) override;
};

class FillCubic : public FillRectilinear
{
public:
    std::unique_ptr<Fill> clone() const override { return std::make_unique<FillCubic>(*this); }
    bool crosses_itself() const override { return true; }
    float layer_rotation(size_t) const override { return 0.f; }
    Polylines fill_surface(const Surface *surface, const FillParams &params) override;
};

class FillQuarterCubic : public FillRectilinear
{
public:
    std::unique_ptr<Fill> clone() const override { return std::make_unique<FillQuarterCubic>(*this); }
    float layer_rotation(size_t) const override { return 0.f; }
    Polylines fill_surface(const Surface *surface, const FillParams &params) override;
};

class FillSupportBase : public FillRectilinear
{
public:
    std::unique_ptr<Fill> clone() const override { return std::make_unique<FillSupportBase>(*this); }
    float layer_rotation(size_t) const override { return 0.f; }
    Polylines fill_surface(const Surface *surface, const FillParams &params) override;
};

class FillLateralHoneycomb : public FillAlignedRectilinear
{
public:
    std::unique_ptr<Fill> clone() const override { return std::make_unique<FillLateralHoneycomb>(*this); }
    Polylines fill_surface(const Surface *surface, const FillParams &params) override;
};

class FillZigZag : public FillRectilinear
{
public:
    std::unique_ptr<Fill> clone() const override { return std::make_unique<FillZigZag>(*this); }
    bool is_zig_zag() const override { return true; }
};

class FillCrossZag : public FillRectilinear
{
public:
    std::unique_ptr<Fill> clone() const override { return std::make_unique<FillCrossZag>(*this); }
    bool is_zig_zag() const override { return true; }
};

// One group of finished lines with the flow they are extruded with.
struct PolylinesWithFlow
{
    Polylines polylines;
    Flow flow;
};

// Appends one group per entry of `flow_areas`: the lines clipped to its areas
// (grown by a few units), also when nothing is left of them.
void clip_lines_by_flow(std::vector<PolylinesWithFlow> &groups, const ZagLockParams::FlowAreas &flow_areas,
                        const Polylines &lines);

// Zig-zag lines in two interlocking zones: the skin within the skin depth of
// the outline and the skeleton inside it, reaching the lock depth into the
// skin and turned a quarter from it; each zone with its own densities and flows.
class FillLockedZag : public FillRectilinear
{
public:
    std::unique_ptr<Fill> clone() const override { return std::make_unique<FillLockedZag>(*this); }
    bool is_zig_zag() const override { return true; }
    void set_lock_params(const ZagLockParams &p) override
    {
        if (&p != &m_lock)
            m_lock = p;
    }
    const ZagLockParams &lock_params() const { return m_lock; }
    // Extrusions of both zones with their own flows; nothing without lock areas.
    // @pre params.flow is set (else InvalidArgument)
    void make_extrusions(const Surface *surface, const FillParams &params, ExtrusionEntitiesPtr &out) override;
    // Appends the groups of lines of both zones, the skeleton's first.
    void fill_locked_zag(const Surface *surface, const FillParams &params, std::vector<PolylinesWithFlow> &groups);

private:
    ZagLockParams m_lock;
};

} // namespace Lamvex

#endif
