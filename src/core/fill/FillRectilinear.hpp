#ifndef LAMVEX_CORE_FILL_FILLRECTILINEAR_HPP
#define LAMVEX_CORE_FILL_FILLRECTILINEAR_HPP

// The rectilinear family: regions cut by parallel scan lines into chords
// (exact crossings with every contour edge), the chords linked along the
// boundary, in the ordinary or the monotonic order, and the multi-line
// patterns (grid, triangles, cubic, ...) built from several line sets.

#include <cstdint>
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

private:
    ZagLockParams m_lock;
};

} // namespace Lamvex

#endif
