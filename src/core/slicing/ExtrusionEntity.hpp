#ifndef LAMVEX_CORE_SLICING_EXTRUSIONENTITY_HPP
#define LAMVEX_CORE_SLICING_EXTRUSIONENTITY_HPP

// Extrusion entities: the toolpaths that the wall, infill and support
// generators plan and the G-code generator prints. A path is a polyline with
// its material per millimetre, line width and height and a role; a
// multi-path is an open chain of paths printed as one; a loop is a closed
// chain of paths. Collections (ExtrusionEntityCollection.hpp) own and nest
// them through the same virtual interface.
//
// Lengths are in scaled units; widths and heights in mm, mm3_per_mm in mm^3/mm.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/geometry/Point.hpp"
#include "core/geometry/Polygon.hpp"
#include "core/geometry/Polyline.hpp"
#include "core/printconfig/ExtrusionRole.hpp"

namespace Lamvex {

class ExtrusionEntity;
using ExtrusionEntitiesPtr = std::vector<ExtrusionEntity *>;

class ExtrusionEntity
{
public:
    // Index of the variable-width wall line the entity belongs to, -1 when none.
    int32_t wall_index = -1;

    ExtrusionEntity() = default;
    ExtrusionEntity(const ExtrusionEntity &) = default;
    ExtrusionEntity(ExtrusionEntity &&) noexcept = default;
    ExtrusionEntity &operator=(const ExtrusionEntity &) = default;
    ExtrusionEntity &operator=(ExtrusionEntity &&) noexcept = default;
    virtual ~ExtrusionEntity() = default;

    virtual ExtrusionKind role() const = 0;
    virtual bool is_collection() const { return false; }
    virtual bool is_loop() const { return false; }
    virtual bool can_reverse() const { return true; }
    virtual bool can_sort() const { return true; }
    virtual void disable_reverse() {}
    // A new heap copy; the caller owns it.
    virtual ExtrusionEntity *clone() const = 0;
    // A new heap object that takes over this one's content; the caller owns it.
    virtual ExtrusionEntity *clone_by_move() = 0;
    virtual void reverse() = 0;
    // @pre the entity holds a point (else OutOfRange)
    virtual Point first_point() const = 0;
    virtual Point last_point() const = 0;
    // Appends the area the entity covers: each polyline offset on both sides
    // by half its width (plus scaled_epsilon), square joins, flat ends.
    virtual void footprint_by_width(Polygons &out, float scaled_epsilon) const = 0;
    // The same by half the spacing of the lines; FlowErrorNegativeSpacing for
    // a path that is not a bridge and too narrow for its height.
    virtual void footprint_by_spacing(Polygons &out, float scaled_epsilon) const = 0;
    // The largest finite double for an entity without paths.
    virtual double min_mm3_per_mm() const = 0;
    virtual Polyline to_polyline() const = 0;
    virtual void append_polylines(Polylines &dst) const = 0;
    virtual void append_points(Points &dst) const = 0;
    virtual Polylines to_polylines() const
    {
        Polylines out;
        this->append_polylines(out);
        return out;
    }
    // Scaled units.
    virtual double length() const = 0;
    // mm^3.
    virtual double volume() const = 0;
};

class ExtrusionPath : public ExtrusionEntity
{
public:
    Polyline polyline;
    double mm3_per_mm = -1.;
    float width = -1.f;  // mm
    float height = -1.f; // mm
    // The G-code generator may print the path backwards.
    bool reversible = true;
    // A move that extrudes nothing.
    bool no_extrusion = false;

    explicit ExtrusionPath(ExtrusionKind role) : m_role(role) {}
    ExtrusionPath(ExtrusionKind role, double mm3_per_mm_, float width_, float height_)
        : mm3_per_mm(mm3_per_mm_), width(width_), height(height_), m_role(role)
    {}
    // `polyline_` with every attribute of `like` (wall_index included).
    ExtrusionPath(const Polyline &polyline_, const ExtrusionPath &like);
    ExtrusionPath(Polyline &&polyline_, const ExtrusionPath &like);
    ExtrusionPath(const ExtrusionPath &) = default;
    ExtrusionPath(ExtrusionPath &&) noexcept = default;
    ExtrusionPath &operator=(const ExtrusionPath &) = default;
    ExtrusionPath &operator=(ExtrusionPath &&) noexcept = default;
    ~ExtrusionPath() override = default;

    ExtrusionKind role() const override { return m_role; }
    void set_role(ExtrusionKind role) { m_role = role; }
    bool can_reverse() const override { return reversible; }
    void disable_reverse() override { reversible = false; }
    ExtrusionPath *clone() const override { return new ExtrusionPath(*this); }
    ExtrusionPath *clone_by_move() override { return new ExtrusionPath(std::move(*this)); }
    void reverse() override { polyline.reverse(); }
    Point first_point() const override;
    Point last_point() const override;
    void footprint_by_width(Polygons &out, float scaled_epsilon) const override;
    void footprint_by_spacing(Polygons &out, float scaled_epsilon) const override;
    double min_mm3_per_mm() const override { return mm3_per_mm; }
    Polyline to_polyline() const override { return polyline; }
    void append_polylines(Polylines &dst) const override;
    void append_points(Points &dst) const override;
    double length() const override { return polyline.length(); }
    double volume() const override;

    // Douglas-Peucker with a tolerance in scaled units; drops the arc records.
    void simplify(double tolerance);
    // Arc fitting; a tolerance of at most 0.0001 mm gives one straight record.
    void fit_arcs(double tolerance);

private:
    ExtrusionKind m_role;
};

using ExtrusionPaths = std::vector<ExtrusionPath>;

// Share of the layer height (z) and of the path's flow (e) at one end of a
// sloped piece; the G-code generator interpolates both between the ends.
struct SlopeRatio
{
    double z_ratio = 1.;
    double e_ratio = 1.;
};

class ExtrusionPathSloped : public ExtrusionPath
{
public:
    SlopeRatio slope_begin;
    SlopeRatio slope_end;

    ExtrusionPathSloped(const Polyline &polyline_, const ExtrusionPath &like, const SlopeRatio &begin,
                        const SlopeRatio &end)
        : ExtrusionPath(polyline_, like), slope_begin(begin), slope_end(end)
    {}
    ExtrusionPathSloped(const ExtrusionPathSloped &) = default;
    ExtrusionPathSloped(ExtrusionPathSloped &&) noexcept = default;
    ExtrusionPathSloped &operator=(const ExtrusionPathSloped &) = default;
    ExtrusionPathSloped &operator=(ExtrusionPathSloped &&) noexcept = default;
    ~ExtrusionPathSloped() override = default;

    // Copies keep their slope.
    ExtrusionPathSloped *clone() const override { return new ExtrusionPathSloped(*this); }
    ExtrusionPathSloped *clone_by_move() override { return new ExtrusionPathSloped(std::move(*this)); }
};

using ExtrusionPathSlopeds = std::vector<ExtrusionPathSloped>;

// An open chain of paths printed as one, each starting where the previous ends.
class ExtrusionMultiPath : public ExtrusionEntity
{
public:
    ExtrusionPaths paths;
    bool reversible = true;

    ExtrusionMultiPath() = default;
    // Takes the wall index of the first path.
    explicit ExtrusionMultiPath(const ExtrusionPaths &paths_);
    explicit ExtrusionMultiPath(ExtrusionPaths &&paths_);
    explicit ExtrusionMultiPath(const ExtrusionPath &path);
    ExtrusionMultiPath(const ExtrusionMultiPath &) = default;
    ExtrusionMultiPath(ExtrusionMultiPath &&) noexcept = default;
    ExtrusionMultiPath &operator=(const ExtrusionMultiPath &) = default;
    ExtrusionMultiPath &operator=(ExtrusionMultiPath &&) noexcept = default;
    ~ExtrusionMultiPath() override = default;

    ExtrusionKind role() const override;
    bool can_reverse() const override { return reversible; }
    void disable_reverse() override { reversible = false; }
    ExtrusionMultiPath *clone() const override { return new ExtrusionMultiPath(*this); }
    ExtrusionMultiPath *clone_by_move() override { return new ExtrusionMultiPath(std::move(*this)); }
    void reverse() override;
    Point first_point() const override;
    Point last_point() const override;
    void footprint_by_width(Polygons &out, float scaled_epsilon) const override;
    void footprint_by_spacing(Polygons &out, float scaled_epsilon) const override;
    double min_mm3_per_mm() const override;
    Polyline to_polyline() const override;
    void append_polylines(Polylines &dst) const override;
    void append_points(Points &dst) const override;
    double length() const override;
    double volume() const override;
};

// Where a point meets a loop: the path, the index of the segment's first
// point in that path, and the foot point on the segment.
struct LoopPoint
{
    size_t path_idx = 0;
    size_t segment_idx = 0;
    Point foot_pt;
};

// A closed chain of paths; the last path ends where the first begins.
class ExtrusionLoop : public ExtrusionEntity
{
public:
    ExtrusionPaths paths;
    // Set by the wall generator, read by the G-code generator; 0 by default.
    uint8_t loop_role = 0;

    ExtrusionLoop() = default;
    // Takes the wall index of the first path.
    explicit ExtrusionLoop(const ExtrusionPaths &paths_, uint8_t loop_role_ = 0);
    explicit ExtrusionLoop(ExtrusionPaths &&paths_, uint8_t loop_role_ = 0);
    explicit ExtrusionLoop(const ExtrusionPath &path, uint8_t loop_role_ = 0);
    explicit ExtrusionLoop(ExtrusionPath &&path, uint8_t loop_role_ = 0);
    ExtrusionLoop(const ExtrusionLoop &) = default;
    ExtrusionLoop(ExtrusionLoop &&) noexcept = default;
    ExtrusionLoop &operator=(const ExtrusionLoop &) = default;
    ExtrusionLoop &operator=(ExtrusionLoop &&) noexcept = default;
    ~ExtrusionLoop() override = default;

    ExtrusionKind role() const override;
    bool is_loop() const override { return true; }
    bool can_reverse() const override { return false; }
    ExtrusionLoop *clone() const override { return new ExtrusionLoop(*this); }
    ExtrusionLoop *clone_by_move() override { return new ExtrusionLoop(std::move(*this)); }
    void reverse() override;
    Point first_point() const override;
    Point last_point() const override { return this->first_point(); }
    void footprint_by_width(Polygons &out, float scaled_epsilon) const override;
    void footprint_by_spacing(Polygons &out, float scaled_epsilon) const override;
    double min_mm3_per_mm() const override;
    // The polygon opened at its first point: every point, then the first again.
    Polyline to_polyline() const override;
    void append_polylines(Polylines &dst) const override;
    void append_points(Points &dst) const override;
    double length() const override;
    double volume() const override;

    // Every path's points except its last, path after path.
    Polygon to_polygon() const;
    // A zero area counts as counter-clockwise.
    bool is_counter_clockwise() const;
    // Reverse the loop when it has the other orientation; true when reversed.
    bool orient_counter_clockwise();
    bool orient_clockwise();

    // The nearest foot point over all paths (the first path on ties); with
    // prefer_non_bridge the nearest on a path whose role is not a bridge role
    // when there is one. {0, 0, (0, 0)} when no path has a segment.
    LoopPoint closest_path_point(const Point &point, bool prefer_non_bridge) const;
    // Makes the loop start at the point of the loop nearest to `point`,
    // snapped to a segment end within snap_distance (scaled units). Nothing
    // happens to an empty loop.
    void start_at_point(const Point &point, bool prefer_non_bridge, double snap_distance);
    // Makes the loop start at the first vertex within `tolerance` of `point`
    // (0: an equal vertex); false, and the loop unchanged, when there is none.
    bool start_at_vertex(const Point &point, double tolerance);
    // `out` becomes a copy of the paths shortened by `distance` at their end.
    void trim_end(double distance, ExtrusionPaths &out) const;
    // False when some vertex turns sharper than angle_threshold (radians),
    // measured between the points chord_length (mm) behind and ahead along
    // the loop. A chord longer than a quarter of the loop is cut to a quarter
    // so that those two points stay apart. @pre chord_length finite, not negative
    bool is_smooth(double angle_threshold, double chord_length) const;
};

using ExtrusionLoops = std::vector<ExtrusionLoop>;

// Slope pieces of a scarf seam are cut no finer than this, in mm: finer
// pieces print nothing different, and a limit of a few scaled units once
// made the halving of segments recurse without end.
constexpr double min_slope_segment_mm = 0.01;

// A loop with a scarf seam: `starts` rises from the seam to full height,
// `paths` holds the rest of the loop at full height, and `ends` passes over
// the slope again at full height to complete its material, stopping end_gap
// short of the end of the slope.
class ExtrusionLoopSloped : public ExtrusionLoop
{
public:
    ExtrusionPathSlopeds starts;
    ExtrusionPathSlopeds ends;

    // `paths_`: the loop after the seam split and gap trim. end_gap and
    // max_segment in scaled units (max_segment raised to min_slope_segment_mm),
    // slope_length in mm (not positive: no slope), start_ratio (below 1) the
    // height and flow share at the seam.
    // @pre end_gap, slope_length and start_ratio finite (else InvalidArgument)
    ExtrusionLoopSloped(const ExtrusionPaths &paths_, double end_gap, double slope_length, double max_segment,
                        double start_ratio, uint8_t loop_role_ = 0);
    ExtrusionLoopSloped(const ExtrusionLoopSloped &) = default;
    ExtrusionLoopSloped(ExtrusionLoopSloped &&) noexcept = default;
    ExtrusionLoopSloped &operator=(const ExtrusionLoopSloped &) = default;
    ExtrusionLoopSloped &operator=(ExtrusionLoopSloped &&) noexcept = default;
    ~ExtrusionLoopSloped() override = default;

    // Copies keep their slope pieces.
    ExtrusionLoopSloped *clone() const override { return new ExtrusionLoopSloped(*this); }
    ExtrusionLoopSloped *clone_by_move() override { return new ExtrusionLoopSloped(std::move(*this)); }

    // Removes `distance` from the end of `ends`, then trim_slope_start(2 * distance).
    void trim_slope(double distance);
    // Removes `distance` (an inner wall: 40 % of the slope's length) from the
    // start of `starts`; nothing when distance is not positive.
    void trim_slope_start(double distance);
    // The pieces in print order: starts, paths, ends.
    std::vector<const ExtrusionPath *> all_paths() const;
};

// An entity with something to print: a path with a point, a multi-path or
// loop whose first and last paths have points, a collection whose first and
// last members have extrusions.
bool has_extrusions(const ExtrusionEntity &entity);

} // namespace Lamvex

#endif
