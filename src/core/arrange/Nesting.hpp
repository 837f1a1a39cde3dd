#ifndef LAMVEX_CORE_ARRANGE_NESTING_HPP
#define LAMVEX_CORE_ARRANGE_NESTING_HPP

// The nesting engine: convex outlines placed one by one on a row of identical
// plates. An item's outline is hulled, turned and inflated by its margin; the
// places where it may go on a plate form the feasible region: the bed's box
// minus the no-fit polygons of everything already there. Local searches
// (NLopt's subplex) run along the region's contours from start points spaced
// by the accuracy; the cheapest candidate whose pile still fits the bed wins,
// ties going to the earlier start, contour and turn, so the result depends
// only on the input, never on threads or addresses.
//
// Products of coordinates are formed in 128-bit integers: outlines of several
// metres and the unbounded bed stay exact.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "core/geometry/Point.hpp"
#include "core/geometry/Polygon.hpp"

namespace Lamvex {
namespace nesting {

// A convex polygon, counter-clockwise, without repeated points.
using ConvexShape = Points;

// The plate index an item may not reach: at most this many plates are used.
constexpr int k_max_num_plates = 36;
// A score at or above this means "does not fit on this plate".
constexpr double k_reject_score = 10000000.;

struct NestBox
{
    Point min;
    Point max;
    bool defined = true;

    coord_t width() const { return max.x - min.x; }
    coord_t height() const { return max.y - min.y; }
    // Halves taken apart so the huge box of an unbounded bed never overflows.
    Point centre() const { return Point(min.x / 2 + max.x / 2, min.y / 2 + max.y / 2); }
    double area() const { return double(width()) * double(height()); }
    bool contains(const Point &p) const { return p.x >= min.x && p.x <= max.x && p.y >= min.y && p.y <= max.y; }
    bool overlaps(const NestBox &o) const
    {
        return min.x <= o.max.x && o.min.x <= max.x && min.y <= o.max.y && o.min.y <= max.y;
    }
    NestBox translated(const Point &t) const { return NestBox{min + t, max + t, defined}; }
};

// The smaller minimum and larger maximum; an undefined side gives the other.
NestBox box_union(const NestBox &a, const NestBox &b);
// @pre !points.empty()
NestBox box_of_points(const Points &points);

// Twice the signed area (positive counter-clockwise), exact.
int128_t doubled_area(const Points &points);

// Counter-clockwise hull without collinear corners; fewer than three points
// when the input has no area.
ConvexShape convex_hull_of(const Points &points);
// Minkowski sum of two convex counter-clockwise polygons (merging edges by
// angle). @pre both have at least three points.
ConvexShape minkowski_sum(const ConvexShape &a, const ConvexShape &b);
// The translations of `moving` at which it overlaps `fixed` are the interior
// of the returned polygon. @pre both convex, counter-clockwise, >= 3 points.
ConvexShape no_fit_polygon(const ConvexShape &fixed, const ConvexShape &moving);
// p lies in the interior of the convex shape (the boundary does not count).
bool strictly_inside(const ConvexShape &shape, const Point &p);
// The interiors of two convex shapes meet (touching does not count).
bool interiors_overlap(const ConvexShape &a, const ConvexShape &b);
// p lies inside the simple polygon or on its boundary, exact.
bool point_in_closed_polygon(const Points &poly, const Point &p);
// The convex shape lies inside the simple polygon, touching allowed.
bool convex_within_polygon(const ConvexShape &shape, const Points &poly);
// Grows a convex shape by at least `by` in every direction (polygonal circle,
// rounded outward). Non-positive margins leave it as it is.
ConvexShape inflate_convex(const ConvexShape &shape, coord_t by);
// Rotates about the origin (rounded), then hulls again.
ConvexShape rotate_convex(const ConvexShape &shape, double angle);
// The turn (radians) that makes the shape's bounding box smallest; 0 for a
// shape without area.
double min_area_box_rotation(const ConvexShape &shape);
// A turn that fits the shape into a box of the given size when one of the
// edge-aligned turns does; else the minimum-area turn.
double fit_into_box_rotation(const ConvexShape &shape, coord_t box_width, coord_t box_height);

enum class BedKind { Box, Circle, Irregular, Unbounded };

struct Bed
{
    BedKind kind = BedKind::Unbounded;
    NestBox box;        // the bin's box (circle: its bounding box)
    Point centre;       // circle centre; unbounded centre
    double radius = 0.; // circle only
    Polygon outline;    // irregular only, counter-clockwise
    // The bed has no area: nothing can be placed on it.
    bool empty() const;
};

// Outline tolerance of a circle bed: every vertex within this of the mean
// radius (mm).
constexpr double k_circle_bed_tolerance_mm = 0.001;
// An outline filling its box to within this fraction is a box bed.
constexpr double k_box_bed_fill_tolerance = 0.001;

// Box, circle, irregular outline, or unbounded (no or one point).
Bed recognise_bed(const Points &outline);

struct NestItem
{
    ConvexShape hull;      // own frame
    coord_t inflation = 0; // scaled
    double rotation = 0.;  // radians
    Point translation;
    int bed_id = -1;
    int priority = 0;
    bool fixed = false;
    int pack_sequence = 0;
    std::vector<int> extruder_ids;
    int temp_class = -1;
    double height = 0.;
    double bed_temp = 0.;
    double print_temp = 0.;
    double softening_temp = 0.;
    std::string name;
    bool is_virtual = false;
    bool is_prime_tower = false;
    size_t source_index = 0; // position of the record the item came from

    // Derived by update_shape(): turned and inflated hull, not translated.
    ConvexShape shape;
    NestBox box;
    double area = 0.;

    void update_shape();
    ConvexShape placed_shape() const;
    NestBox placed_box() const { return box.translated(translation); }
};

struct PackOptions
{
    // Search quality in [0, 1]: the density of the local searches' start points
    // along the free region and the evaluations each may spend (1000 at 1).
    float accuracy = 1.f;
    bool parallel = true;
    std::vector<double> rotations{0.}; // turns tried on top of each item's own
    bool do_final_align = true;
    bool align_custom = false; // align the pile at `align_point`
    double align_point[2] = {0.5, 0.5};
    bool is_seq_print = false;
    bool allow_multi_materials_on_same_plate = true;
    float clearance_height_to_rod = 0.f;
    float clearance_height_to_lid = 0.f;
    float printable_height = 256.f;
    std::function<bool()> cancel_check;
    // After each placed item: running count and the item.
    std::function<void(unsigned, const NestItem &)> on_packed;
};

// Distance of a box's minimum corner from p in sequential printing (scaled
// units): the box height plus the offsets, a coordinate below or left of p
// weighing ten times (and then only the offsets below or left count).
double corner_distance(const NestBox &b, const Point &p);
// The score plus the area by which the pile's box grows the bed's box; an
// undefined box (unbounded bed, empty pile) adds nothing.
double score_with_bed_growth(const NestBox &pile, double score, const NestBox &bed);

// Accuracy made safe: NaN gives 1, values are clamped to [0, 1].
float clamp_accuracy(float accuracy);

// Packs the movable items onto plates of the bed. Fixed items stand on their
// own plate (`bed_id`, negative meaning 0) and never move; blocked regions
// stand on every plate; discouraged regions may be covered at a cost. The
// first wipe tower among a plate's fixed items draws that plate's pile. Results: translation, rotation, bed_id (-1 when the
// item fits nowhere within k_max_num_plates plates) and pack_sequence of each
// movable item. Items must have update_shape() applied.
void pack(std::vector<NestItem> &movable, const std::vector<NestItem> &fixed, const std::vector<NestItem> &blocked,
          const Bed &bed, const PackOptions &options, const std::vector<NestItem> &discouraged = {});

} // namespace nesting
} // namespace Lamvex

#endif
