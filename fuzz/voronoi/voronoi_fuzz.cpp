// Voronoi construction, inside/outside labels, medial axis and the Voronoi
// offset on arbitrary small polygons (self-intersecting, degenerate,
// repeated points): none of them may crash, hang or read out of bounds.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/geometry/ExPolygon.hpp"
#include "core/voronoi/MedialAxis.hpp"
#include "core/voronoi/Voronoi.hpp"
#include "core/voronoi/VoronoiOffset.hpp"

using namespace Lamvex;
using namespace Lamvex::Geometry;

namespace {

struct Reader
{
    const uint8_t *data;
    size_t size;
    bool take(void *out, size_t n)
    {
        if (size < n)
            return false;
        std::memcpy(out, data, n);
        data += n;
        size -= n;
        return true;
    }
};

bool read_ring(Reader &r, int scale_shift, Polygon &out)
{
    uint8_t n = 0;
    if (!r.take(&n, 1))
        return false;
    n = uint8_t(3 + n % 14);
    for (uint8_t i = 0; i < n; ++i) {
        int16_t xy[2];
        if (!r.take(xy, sizeof(xy)))
            return false;
        const coord_t scale = coord_t(1) << scale_shift;
        out.points.emplace_back(coord_t(xy[0]) * scale, coord_t(xy[1]) * scale);
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Reader r{data, size};
    uint8_t flags = 0;
    if (!r.take(&flags, 1))
        return 0;
    const int shift = flags & 15; // up to 2^15 * 2^15: stays in the builder's range
    ExPolygon region;
    if (!read_ring(r, shift, region.contour))
        return 0;
    if (flags & 16) {
        Polygon hole;
        if (read_ring(r, shift, hole))
            region.holes.push_back(std::move(hole));
    }
    const Lines lines = region.lines();

    VoronoiDiagram vd;
    vd.construct_from_lines(lines, true);
    classify_inside_outside(vd, lines);

    const double scale = double(coord_t(1) << shift);
    ThickPolylines thick;
    medial_axis(region, 0.5 * scale, 2000. * scale, thick);

    const double delta = (flags & 32 ? -1. : 1.) * (1. + double(flags >> 6)) * 100. * scale;
    offset_by_voronoi(vd, lines, delta, 0.05 * std::abs(delta));
    skeleton_edges_by_angle(vd, lines, 0.5);
    return 0;
}
