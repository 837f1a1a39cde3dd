#ifndef LAMVEX_CORE_GEOMETRY_POLYLINE_HPP
#define LAMVEX_CORE_GEOMETRY_POLYLINE_HPP

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "core/geometry/Arc.hpp"
#include "core/geometry/BoundingBox.hpp"
#include "core/geometry/Line.hpp"
#include "core/geometry/MultiPoint.hpp"
#include "core/geometry/Point.hpp"

namespace Lamvex {

enum class FittedMoveKind : uint8_t { Straight = 1, ArcCW = 2, ArcCCW = 3 };

// One run of a polyline's points, written either as straight moves or as one
// circular arc. Consecutive records share their boundary index.
struct ArcFittingRecord
{
    uint64_t       start_index = 0;
    uint64_t       end_index = 0;
    FittedMoveKind kind = FittedMoveKind::Straight;
    FittedArc      arc;

    ArcFittingRecord() = default;
    ArcFittingRecord(uint64_t start, uint64_t end, FittedMoveKind k, const FittedArc &a = FittedArc())
        : start_index(start), end_index(end), kind(k), arc(a)
    {}
    bool is_arc_move() const { return kind == FittedMoveKind::ArcCW || kind == FittedMoveKind::ArcCCW; }
};

using ArcFittingRecords = std::vector<ArcFittingRecord>;

class Polyline;
using Polylines = std::vector<Polyline>;

// Open point chain with its arc-fitting records. Every operation that
// changes the points keeps the records consistent.
class Polyline : public MultiPoint
{
public:
    ArcFittingRecords fitting;

    Polyline() = default;
    Polyline(const Polyline &) = default;
    Polyline(Polyline &&) noexcept = default;
    Polyline &operator=(const Polyline &) = default;
    Polyline &operator=(Polyline &&) noexcept = default;
    explicit Polyline(const Points &pts) : MultiPoint(pts) {}
    explicit Polyline(Points &&pts) : MultiPoint(std::move(pts)) {}
    Polyline(std::initializer_list<Point> l) : MultiPoint(l) {}
    // The two-point polyline a, b (both kept even when equal), no records.
    Polyline(const Point &a, const Point &b) { points = {a, b}; }

    const Point &last_point() const override { return points.back(); }
    Lines        lines() const override;

    void append_point(const Point &p);
    void prepend_point(const Point &p);
    void append(const Polyline &other);
    void append(Polyline &&other);
    // Appends points without records (for callers that build a raw chain).
    void append(const Points &pts) { points.insert(points.end(), pts.begin(), pts.end()); extend_fitting_to_end(); }
    void extend_fitting_to_end();
    void reset_fitting();
    void clear()
    {
        points.clear();
        fitting.clear();
    }

    void reverse();
    void trim_end(double distance);
    void trim_start(double distance);
    void lengthen_end(double distance);
    void lengthen_start(double distance);
    void simplify(double tolerance);
    void fit_arcs_and_simplify(double tolerance);
    bool is_straight_line() const;
    const Point &leftmost_point() const;
    bool has_fitting() const { return !fitting.empty(); }

    // Splitting (the polyline itself is unchanged).
    bool split_at_index(uint64_t index, Polyline &p1, Polyline &p2) const;
    void split_at_point(Point &p, Polyline &p1, Polyline &p2) const;
    bool split_at_distance(double distance, Polyline &p1, Polyline &p2) const;
    bool split_fitting_after(uint64_t index, Point &point, ArcFittingRecords &out) const;

    // Equal pieces and equally spaced points. A distance that is not a
    // positive finite number throws InvalidArgument.
    Polylines cut_into_equal_lines(double distance) const;
    Points    sample_at_spacing(double distance) const;

private:
    void append_fitting_records(const ArcFittingRecords &other_records);
};

bool split_fitting_before(const Polyline &polyline, uint64_t index, Point &point, ArcFittingRecords &out);

// Throws InvalidArgument on an empty list.
const Point &leftmost_point(const Polylines &polylines);
// Segment index (-1 for fewer than two points) and the nearest chain point.
std::pair<int32_t, Point> closest_point_on_chain(const Points &pts, const Point &p);

BoundingBox bounding_box_of(const Polyline &polyline);
// Covers every point of every polyline, horizontal and vertical ones
// included; defined by the strict rule over the whole extent.
BoundingBox bounding_box_of(const Polylines &polylines);

bool drop_degenerate_polylines(Polylines &polylines);
bool remove_repeated_points(Polylines &polylines);
bool remove_repeated_points(Polyline &polyline);

// Arc fitting of point chains.
void fit_arc_records(const Points &points, ArcFittingRecords &records, double tolerance);
void fit_arc_records_and_simplify(Points &points, ArcFittingRecords &records, double tolerance);

// 3D open chain.
class Polyline3 : public MultiPoint3
{
public:
    using MultiPoint3::MultiPoint3;
    Polyline3() = default;
    Lines3 lines() const override;
};

using Polylines3 = std::vector<Polyline3>;

// A segment with the widths at its two ends.
struct ThickSegment : public Line
{
    double width_a = 0;
    double width_b = 0;

    ThickSegment() = default;
    ThickSegment(const Point &a_, const Point &b_, double wa, double wb) : Line(a_, b_), width_a(wa), width_b(wb) {}
};

using ThickSegments = std::vector<ThickSegment>;

// A polyline with two widths per segment (entry 2i at point i, 2i+1 at
// point i+1) and flags telling whether its ends are free ends of the medial axis.
class ThickPolyline : public Polyline
{
public:
    std::vector<double> widths;
    bool free_start = false;
    bool free_end = false;

    ThickPolyline() = default;
    using Polyline::Polyline;

    ThickSegments thick_segments() const;
    void rotate_start(int32_t index);
    void reverse();
    void clear()
    {
        Polyline::clear();
        widths.clear();
    }
};

using ThickPolylines = std::vector<ThickPolyline>;

} // namespace Lamvex

#endif
