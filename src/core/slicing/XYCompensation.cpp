#include "core/slicing/XYCompensation.hpp"

#include "core/clipping/ClipperUtils.hpp"

namespace Lamvex {

namespace {

constexpr double xy_compensation_miter_limit = 3.;

} // namespace

ExPolygons apply_xy_compensation(double contour_delta, double hole_delta, const ExPolygons &regions)
{
    ExPolygons out;
    for (const ExPolygon &x : regions) {
        Polygons holes;
        for (const Polygon &h : x.holes) {
            if (hole_delta == 0.) {
                holes.push_back(h);
                continue;
            }
            // A hole runs clockwise, so the offset's sign turns: -delta grows it by delta.
            for (Polygon &p :
                 polygons_offset(h, float(-hole_delta), ClipperLib::jtMiter, xy_compensation_miter_limit)) {
                p.reverse();
                holes.push_back(std::move(p));
            }
        }
        Polygons contours;
        if (contour_delta != 0.) {
            contours =
                polygons_offset(x.contour, float(contour_delta), ClipperLib::jtMiter, xy_compensation_miter_limit);
            if (contours.empty())
                continue;
        } else {
            contours.push_back(x.contour);
        }
        ExPolygons piece = expolygons_difference(polygons_union(contours), polygons_union(holes));
        out.insert(out.end(), std::make_move_iterator(piece.begin()), std::make_move_iterator(piece.end()));
    }
    return expolygons_union(out);
}

float elephant_foot_layer_amount(float foot, int layers, size_t layer_index)
{
    if (!(foot > 0.f) || layers <= 0 || layer_index >= size_t(layers))
        return 0.f;
    return foot - (foot / float(layers)) * float(layer_index);
}

} // namespace Lamvex
