#ifndef LAMVEX_CORE_GCODEGEN_OVERHANGSPEEDESTIMATOR_HPP
#define LAMVEX_CORE_GCODEGEN_OVERHANGSPEEDESTIMATOR_HPP

// Slows walls and bridges down where they hang over the previous layer:
// each sampled point of a path gets the speed of its distance from the
// supported edge, through a table of overlap levels and speeds, and may be
// slowed further near lines of the previous layer that curled up.

#include "core/config/ConfigOption.hpp"
#include "core/geometry/ExPolygon.hpp"
#include "core/geometry/Point.hpp"
#include "core/slicing/ExtrusionEntity.hpp"

#include <cstdint>
#include <map>
#include <vector>

namespace Lamvex {

// One point of a path with the speed of the segment that starts there (mm/s) and the share of the line width
// that segment has supported (1 fully, 0 or less not at all).
struct SpeedPoint
{
    Point position;
    float speed = 0.f;
    float overlap = 1.f;
};

// A line of the previous layer that may have curled up by `curled_height` (mm).
struct CurledLine
{
    Point a;
    Point b;
    float curled_height = 0.f;
};

// Boundary lines of a layer, in mm, with the distance queries of the estimator.
class BoundaryLineIndex
{
public:
    BoundaryLineIndex() = default;
    explicit BoundaryLineIndex(const ExPolygons &islands);
    bool empty() const { return m_lines.empty(); }
    // Distance to the nearest line, negative inside the islands (0 sign where inside cannot be told).
    double signed_distance(const Vector2d &p) const;
    // Crossings of the segment a-b with the lines, ordered from a.
    std::vector<Vector2d> intersections(const Vector2d &a, const Vector2d &b) const;

private:
    struct Line2
    {
        Vector2d a, b;
    };
    int sign_at(const Vector2d &p) const;
    // Lines whose boxes meet the cells of columns [x0, x1] and rows [y0, y1], each once, ascending.
    std::vector<uint32_t> lines_in_cells(long x0, long y0, long x1, long y1) const;
    long cell_x(double x) const;
    long cell_y(double y) const;

    std::vector<Line2> m_lines;
    // A uniform grid over the lines' box; each cell lists the lines whose boxes meet it.
    Vector2d m_origin = Vector2d::Zero();
    double m_cell = 1.;
    long m_columns = 0;
    long m_rows = 0;
    std::vector<std::vector<uint32_t>> m_cells;
};

class OverhangSpeedEstimator
{
public:
    // The previous layer of an object: its islands and its curled lines. The layer processing moves each
    // object's current layer here when the object's next layer starts.
    void set_previous_layer(uint64_t object, const ExPolygons &islands, std::vector<CurledLine> curled);
    void set_current_object(uint64_t object) { m_current = object; }
    // Whether the current object has a previous layer to measure against.
    bool has_previous_layer() const;

    // One speed point per sampled point of the path. levels are overlap percents, speeds their speeds (percents
    // of base), nominal the path's own speed (mm/s).
    std::vector<SpeedPoint> estimate_speeds(const ExtrusionPath &path, const std::vector<double> &levels,
                                            const std::vector<FloatOrPercent> &speeds, float base, float nominal,
                                            bool curled_slowdown) const;

    struct DistancePoint
    {
        Vector2d position;
        float distance = 0.f;
    };
    // The path's points (mm) with their distance beyond the supported edge, plus the crossings of the edge and
    // the points where the speed starts changing. threshold: distance below which no slow-down happens (-1: none).
    static std::vector<DistancePoint> sample_boundary_distances(const std::vector<Vector2d> &points,
                                                                const BoundaryLineIndex &boundary, float width,
                                                                float threshold);

private:
    float curled_distance(const Vector2d &a, const Vector2d &b, float width, float height) const;

    std::map<uint64_t, BoundaryLineIndex> m_boundaries;
    std::map<uint64_t, std::vector<CurledLine>> m_curled;
    uint64_t m_current = 0;
};

} // namespace Lamvex

#endif
