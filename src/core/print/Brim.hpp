#ifndef LAMVEX_CORE_PRINT_BRIM_HPP
#define LAMVEX_CORE_PRINT_BRIM_HPP

// Brims of the first layer: where each object gets one (outside its outline,
// inside its holes, or as round ears at corners or painted points), keeping
// the brims of different objects and the obstacles apart, and the concentric
// closed loops of role Brim that fill each object's brim area.

#include <map>
#include <utility>
#include <vector>

#include "core/geometry/BoundingBox.hpp"
#include "core/geometry/ExPolygon.hpp"
#include "core/geometry/Point.hpp"
#include "core/geometry/Polygon.hpp"
#include "core/model/Model.hpp"
#include "core/model/ObjectID.hpp"
#include "core/slicing/ExtrusionEntityCollection.hpp"
#include "core/slicing/Flow.hpp"

namespace Lamvex {

class Print;
class PrintObject;

// Simplification of brim areas and arc tolerance of round joins (mm).
constexpr double brim_resolution_mm = 0.0125;
// Miter limit of the brim offsets (multiples of the offset).
constexpr double brim_miter_limit = 3.;
// Width of the band beyond the printable area in which brims are removed (mm).
constexpr double brim_bed_band_mm = 30.;
// Ear discs are regular polygons of this many sides.
constexpr size_t brim_ear_sides = 24;

// One object of the brim passes and the 1-based filament its first layer
// prints with.
struct BrimObjectEntry
{
    ObjectID id = 0;
    unsigned int filament = 1;
};

// What the brim step produces.
struct BrimResult
{
    // Per object id, in ascending id order (ids are handed out in a fixed
    // order): the closed brim loops, plate coordinates moved by the origin.
    std::map<ObjectID, ExtrusionEntityCollection> object_brims;
    // The brim regions of every object placed at its instances, plate
    // coordinates without the origin.
    std::map<ObjectID, ExPolygons> object_brim_areas;
    // All kept brim regions, flattened (each contour followed by its holes)
    // and moved by the origin; what the first-layer hull takes in.
    Polygons islands;
    // Per object id: the box of its first-layer islands at every instance
    // merged with its placed brim (plate coordinates without the origin).
    std::map<ObjectID, BoundingBox> first_layer_boxes;
};

// The scaled line spacing of the brim flow, truncated to whole units.
// @pre the flow's spacing is positive and at least one scaled unit (else InvalidArgument)
float brim_scaled_spacing(const Flow &flow);
// A width in mm rounded down to an even number of spacings (mm).
// @pre spacing_mm > 0
double round_to_even_lines(double width_mm, double spacing_mm);

// Concentric inset loops of the regions, outermost level first: the first
// half a spacing inside the edges, each further one spacing in.
// @pre spacing >= 1 scaled unit (else InvalidArgument: a smaller step never ends)
Polygons brim_loops_from_area(const ExPolygons &area, float spacing);
// The closed brim loops of one object's brim regions moved by `origin`: one
// ExtrusionLoop per loop holding one closed path of role Brim with the flow.
// @pre as brim_scaled_spacing
ExtrusionEntityCollection brim_extrusions_from_area(const ExPolygons &area, const Flow &flow,
                                                    const Point &origin = Point(0, 0));

// Automatic brim width in mm of one group of first-layer regions (object
// coordinates) made of `volumes`; `height_mm` receives the group's height.
// A footprint without area, or with a zero second moment, gives no width from
// the moments (a degenerate footprint has nothing to hold upright).
double auto_brim_width(double adhesion, double max_speed, const ModelVolumePtrs &volumes, const ExPolygons &slices,
                       double &height_mm);
// Second moments of a ring about the coordinate axes (scaled units^4),
// whatever its orientation. False, both zero, below 3 points.
bool polygon_second_moments(const Polygon &polygon, double &ix, double &iy);
// 2 for PETG / PCTG, 0.5 for TPU on the object's first-layer filaments, else 1.
double first_layer_adhesion_factor(const PrintObject &object);

// Ear discs of `ear_size` (scaled radius) at the corners of the regions'
// contours sharper than `max_angle_deg`: convex corners for the outer side,
// concave ones for the inner side. The contours are first simplified with
// `detection_length` (scaled) when it is positive.
ExPolygons detected_brim_ears(const ExPolygons &regions, coord_t ear_size, coord_t detection_length,
                              double max_angle_deg, bool outer);
// Ear discs at the points painted on the object that lie on the bed, in
// object coordinates: radius rounded to an even spacing count, less the gap
// and one spacing. @pre spacing_mm > 0
ExPolygons painted_brim_ears(const PrintObject &object, double spacing_mm, float gap);

// One entry per object in print order, with its first region's wall filament.
std::vector<BrimObjectEntry> default_brim_object_list(const Print &print);

// The brims of the print's first layer. Objects are handled pass by pass,
// one pass per first-layer filament (0-based, in printing order), and inside a
// pass in object_list order; an object handled earlier keeps the brim area
// two objects would share, so brims of different objects never overlap.
// Throws ConfigurationError for a flow without a nozzle or spacing.
BrimResult make_brims(const Print &print, const Flow &flow, const std::vector<BrimObjectEntry> &object_list,
                      const std::vector<unsigned int> &first_layer_filaments, const Point &origin = Point(0, 0));
// The same with default_brim_object_list and its filaments in ascending order.
BrimResult make_brims(const Print &print, const Flow &flow, const Point &origin = Point(0, 0));

} // namespace Lamvex

#endif
