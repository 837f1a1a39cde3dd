#include "core/geometry/BoundingBox.hpp"

#include "core/utils/Exception.hpp"
#include "core/geometry/Polygon.hpp"

namespace Lamvex {

namespace detail {
void throw_empty_bbox3_point_set()
{
    throw InvalidArgument("Empty point set supplied to BoundingBox3Base constructor");
}
} // namespace detail

Polygon BoundingBox::polygon() const
{
    Polygon out;
    this->polygon(&out);
    return out;
}

void BoundingBox::polygon(Polygon *out) const
{
    out->points = {min, Point(max.x, min.y), max, Point(min.x, max.y)};
}

BoundingBox BoundingBox::rotated(double angle) const
{
    BoundingBox out;
    out.merge(min.rotated(angle));
    out.merge(max.rotated(angle));
    out.merge(Point(min.x, max.y).rotated(angle));
    out.merge(Point(max.x, min.y).rotated(angle));
    return out;
}

BoundingBox BoundingBox::rotated(double angle, const Point &center) const
{
    BoundingBox out;
    out.merge(min.rotated(angle, center));
    out.merge(max.rotated(angle, center));
    out.merge(Point(min.x, max.y).rotated(angle, center));
    out.merge(Point(max.x, min.y).rotated(angle, center));
    return out;
}

void BoundingBox::align_to_grid(coord_t step)
{
    // A non-positive step has no grid; a zero step would divide by zero.
    if (!defined || step <= 0)
        return;
    for (coord_t *v : {&min.x, &min.y}) {
        coord_t w = *v;
        if (w < 0)
            w -= step - 1;
        *v = w - w % step;
    }
}

template<class Box> static Polygon footprint(const Box &bb, bool scaled)
{
    const double k = scaled ? 1. / SCALE_UNIT_MM() : 1.;
    const coord_t x0 = coord_t(double(bb.min.x()) * k), y0 = coord_t(double(bb.min.y()) * k);
    const coord_t x1 = coord_t(double(bb.max.x()) * k), y1 = coord_t(double(bb.max.y()) * k);
    return Polygon({Point(x0, y0), Point(x1, y0), Point(x1, y1), Point(x0, y1)});
}

Polygon BoundingBox3d::polygon(bool scaled) const { return footprint(*this, scaled); }
Polygon BoundingBox3f::polygon(bool scaled) const { return footprint(*this, scaled); }

BoundingBox3d BoundingBox3d::transformed(const Affine3d &t) const
{
    const Vector3d corners[8] = {
        {min.x(), min.y(), min.z()}, {max.x(), min.y(), min.z()}, {max.x(), max.y(), min.z()}, {min.x(), max.y(), min.z()},
        {min.x(), min.y(), max.z()}, {max.x(), min.y(), max.z()}, {max.x(), max.y(), max.z()}, {min.x(), max.y(), max.z()},
    };
    BoundingBox3d out;
    for (int i = 0; i < 8; ++i) {
        const Vector3d v = t.linear() * corners[i] + t.translation();
        if (i == 0) {
            out.min = out.max = v;
        } else {
            out.min = out.min.cwiseMin(v);
            out.max = out.max.cwiseMax(v);
        }
    }
    out.defined = out.min.x() < out.max.x() && out.min.y() < out.max.y() && out.min.z() < out.max.z();
    return out;
}

BoundingBox rotated_bounding_box(const Points &points, double angle)
{
    BoundingBox out;
    if (points.empty())
        return out;
    const double s = std::sin(angle), c = std::cos(angle);
    bool first = true;
    for (const Point &p : points) {
        Point r = p;
        r.rotate(c, s);
        if (first) {
            out.min = out.max = r;
            first = false;
        } else {
            out.min.x = std::min(out.min.x, r.x);
            out.min.y = std::min(out.min.y, r.y);
            out.max.x = std::max(out.max.x, r.x);
            out.max.y = std::max(out.max.y, r.y);
        }
    }
    out.defined = true;
    return out;
}

} // namespace Lamvex
