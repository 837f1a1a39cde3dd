#ifndef LAMVEX_CORE_PRINT_WALLCURLING_HPP
#define LAMVEX_CORE_PRINT_WALLCURLING_HPP

// How far outer walls printed out over the edge of the layer below may curl
// up, layer after layer: the curl of a wall carries into the walls above it.
// Positions inside are millimetres; recorded segments are scaled points.

#include <cstdint>
#include <vector>

#include "core/geometry/Eigen.hpp"
#include "core/geometry/Point.hpp"
#include "core/slicing/ExtrusionEntity.hpp"
#include "core/slicing/Layer.hpp"

namespace Lamvex {

// A stretch of outer wall whose estimated curl is worth recording.
struct CurledSegment
{
    Point a;
    Point b;
    float curled_height = 0.f; // mm
};
using CurledSegments = std::vector<CurledSegment>;

// Parameters of the curl estimate.
struct SupportSpotsParams
{
    float bridge_distance = 16.f;          // mm between points inserted into long segments
    float malformation_band_low = 0.2f;    // band of distances, as factors of the flow width,
    float malformation_band_high = 1.1f;   // in which a segment curls
    float max_curled_height_factor = 10.f; // cap of a curl in layer heights
    float distance_scale = 1.f;            // factor of a segment's signed distance
    float curling_tolerance = 0.1f;        // mm; larger curls are recorded
};

// One point of a wall path with what the estimate needs of it.
struct AnnotatedPoint
{
    Vector2d position{0., 0.}; // mm
    // Distance to the nearest wall line of the previous layer (mm); infinite
    // when there is none, 0 for inserted crossing points.
    float distance = 0.f;
    // Signed turning around the point, radians per mm, positive to the left.
    float curvature = 0.f;
};

// One segment of an outer wall.
struct WallLine
{
    Vector2f a{0.f, 0.f}; // mm
    Vector2f b{0.f, 0.f}; // mm
    float length = 0.f;   // mm
    // The entity the segment was taken from; valid while its region is processed.
    const ExtrusionEntity *source = nullptr;
    float factor = 1.f;
    float curled_height = 0.f; // mm
};

// Wall lines with a bounding-box tree for nearest-line and crossing queries.
class WallLineIndex
{
public:
    struct Nearest
    {
        int index = -1;
        Vector2f point{0.f, 0.f};
        float distance = 0.f; // infinite when there are no lines
    };
    struct Crossing
    {
        Vector2f point{0.f, 0.f};
        int index = -1;
    };

    WallLineIndex() = default;
    explicit WallLineIndex(std::vector<WallLine> lines);

    const std::vector<WallLine> &lines() const { return m_lines; }
    bool empty() const { return m_lines.empty(); }
    Nearest nearest(const Vector2f &p) const;
    // Every point where the segment a-b crosses a line (not nearly parallel,
    // end points included), ordered by the distance from a.
    std::vector<Crossing> crossings(const Vector2f &a, const Vector2f &b) const;

    struct Node
    {
        Vector2f min{0.f, 0.f};
        Vector2f max{0.f, 0.f};
        int left = -1;
        int right = -1;
        int line = -1; // leaf: the line's index; -1 for an inner node
    };

private:
    int build(std::vector<int> &ids, size_t begin, size_t end);

    std::vector<WallLine> m_lines;
    std::vector<Node> m_nodes;
};

// The points of one scaled wall path in mm, with their distances to the
// previous layer's wall lines, crossing points inserted where the distance
// changes side, long segments cut every `longest_segment` mm (when > 0) and
// curvatures over windows of 3, 9 and 16 mm.
std::vector<AnnotatedPoint> annotate_path_points(const Points &path, const WallLineIndex &previous, float flow_width,
                                                 float longest_segment);

// The curl (mm) of a segment at signed distance d from the walls below, of
// curvature c, on a layer of height h with flow width w, over a wall curled
// by `below`.
float curled_height_of_line(float d, float c, float h, float w, float below, const SupportSpotsParams &params);

// The curled segments of every layer of one object (bottom to top), one list
// per layer, in layer order.
std::vector<CurledSegments> estimate_wall_curling(const std::vector<const Layer *> &layers,
                                                  const SupportSpotsParams &params);

} // namespace Lamvex

#endif
