#ifndef LAMVEX_CORE_VORONOI_MEDIALAXIS_HPP
#define LAMVEX_CORE_VORONOI_MEDIALAXIS_HPP

// Centre lines of thin regions with the local width along them, from the
// Voronoi diagram of the region's boundary segments.

#include <vector>

#include "core/geometry/ExPolygon.hpp"
#include "core/geometry/Polyline.hpp"
#include "core/voronoi/Voronoi.hpp"

namespace Lamvex {
namespace Geometry {

class MedialAxis
{
public:
    // The region is not copied: it must outlive the object. Widths in scaled units.
    MedialAxis(double min_width, double max_width, const ExPolygon &expolygon);

    // Appends the skeleton's polylines (entries already there remain).
    void build(ThickPolylines &polylines);
    void build(Polylines &polylines);

    const Lines &lines() const { return m_lines; }

private:
    using edge_type = VoronoiDiagram::edge_type;
    struct MedialAxisEdge
    {
        bool kept = false;
        double start_width = 0.;
        double end_width = 0.;
    };

    size_t edge_index(const edge_type *e) const { return size_t(e - &m_vd.edges().front()); }
    MedialAxisEdge &pair_of(const edge_type *e) { return m_edge_data[edge_index(e) / 2]; }
    bool accept_edge(const edge_type &edge);
    void grow_polyline(const edge_type *edge, ThickPolyline &polyline);

    const ExPolygon &m_expolygon;
    Lines m_lines;
    double m_min_width;
    double m_max_width;
    VoronoiDiagram m_vd;
    std::vector<MedialAxisEdge> m_edge_data;
};

// The region's centre lines between the two widths: free ends carried out to
// the outer contour, pieces shorter than twice the largest width dropped and
// pieces meeting end to end rejoined. Results are appended to `out`.
void medial_axis(const ExPolygon &expolygon, double min_width, double max_width, ThickPolylines &out);
void medial_axis(const ExPolygon &expolygon, double min_width, double max_width, Polylines &out);

} // namespace Geometry
} // namespace Lamvex

#endif
