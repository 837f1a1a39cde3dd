#include "core/voronoi/MedialAxis.hpp"

#include <algorithm>
#include <cmath>

#include <boost/log/trivial.hpp>

#include "core/clipping/ClipperUtils.hpp"
#include "core/geometry/Polygon.hpp"

namespace Lamvex {
namespace Geometry {

namespace {
Point round_vertex(const VoronoiDiagram::vertex_type &v) { return vertex_to_point(v); }

} // namespace

MedialAxis::MedialAxis(double min_width, double max_width, const ExPolygon &expolygon)
    : m_expolygon(expolygon), m_lines(expolygon.lines()), m_min_width(min_width), m_max_width(max_width)
{}

bool MedialAxis::accept_edge(const edge_type &edge)
{
    const double eps = scaled_epsilon();
    const Point a = round_vertex(*edge.vertex0()), b = round_vertex(*edge.vertex1());
    const auto &cell_l = *edge.cell(), &cell_r = *edge.twin()->cell();
    const Line &segment_l = m_lines[cell_l.source_index()], &segment_r = m_lines[cell_r.source_index()];
    auto width_at = [](const Point &p, const VoronoiDiagram::cell_type &cell, const Line &seg) {
        if (cell.contains_segment())
            return 2. * std::sqrt(project_point_on_segment(seg, p));
        const Point &q = cell.source_category() == boost::polygon::SOURCE_CATEGORY_SEGMENT_START_POINT ? seg.a : seg.b;
        return 2. * p.distance_to(q);
    };
    const double w0 = width_at(a, cell_r, segment_r);
    const double w1 = width_at(b, cell_l, segment_l);
    if (cell_l.contains_segment() && cell_r.contains_segment()) {
        double angle = std::abs(segment_r.orientation() - segment_l.orientation());
        if (angle > PI)
            angle = 2. * PI - angle;
        if (PI - angle > 0.39269908169872414 && (w0 < eps || w1 < eps || Line(a, b).length() >= m_min_width))
            return false;
    } else if (w0 < eps || w1 < eps) {
        return false;
    }
    if (!(w0 >= m_min_width || w1 >= m_min_width))
        return false;
    if (!(w0 <= m_max_width || w1 <= m_max_width))
        return false;
    MedialAxisEdge &rec = pair_of(&edge);
    const bool odd = edge_index(&edge) & 1;
    rec.start_width = odd ? w1 : w0;
    rec.end_width = odd ? w0 : w1;
    return true;
}

void MedialAxis::grow_polyline(const edge_type *edge, ThickPolyline &polyline)
{
    for (;;) {
        const edge_type *t = edge->twin();
        const edge_type *found = nullptr;
        size_t count = 0;
        // Edges around t's first vertex: the twin of each previous edge.
        const edge_type *n = t->rot_next();
        size_t guard = 0;
        while (n != t && n != nullptr && guard++ < m_vd.edges().size()) {
            if (pair_of(n).kept) {
                if (count == 0)
                    found = n;
                ++count;
            }
            n = n->rot_next();
        }
        if (count == 1) {
            MedialAxisEdge &rec = pair_of(found);
            rec.kept = false;
            polyline.points.push_back(round_vertex(*found->vertex1()));
            if (edge_index(found) & 1) {
                polyline.widths.push_back(rec.end_width);
                polyline.widths.push_back(rec.start_width);
            } else {
                polyline.widths.push_back(rec.start_width);
                polyline.widths.push_back(rec.end_width);
            }
            edge = found;
            continue;
        }
        if (count == 0)
            polyline.free_end = true;
        return;
    }
}

void MedialAxis::build(ThickPolylines &out)
{
    m_vd.construct_from_lines(m_lines, true);
    if (m_vd.state() == VoronoiDiagram::RepairState::RepairFailed) {
        // Close tiny gaps and slivers that confuse the builder, then try again.
        const float delta = float(2. * scaled_epsilon());
        m_lines = to_lines(expolygons_offset2(ExPolygons{m_expolygon}, delta, -delta, ClipperLib::jtMiter, 3.0));
        m_vd.construct_from_lines(m_lines, true);
        if (m_vd.state() == VoronoiDiagram::RepairState::RepairFailed)
            BOOST_LOG_TRIVIAL(error) << "MedialAxis - Invalid Voronoi diagram even after morphological closing.";
    }
    classify_inside_outside(m_vd, m_lines);

    const auto &edges = m_vd.edges();
    m_edge_data.assign(edges.size() / 2, MedialAxisEdge());
    for (size_t i = 0; i + 1 < edges.size(); i += 2) {
        const edge_type &e = edges[i];
        if (!e.is_primary() || !e.is_finite())
            continue;
        if (vertex_side(*e.vertex0()) != Side::Inside && vertex_side(*e.vertex1()) != Side::Inside)
            continue;
        if (!vertex_in_coordinate_range(*e.vertex0()) || !vertex_in_coordinate_range(*e.vertex1()))
            continue;
        if (accept_edge(e))
            m_edge_data[i / 2].kept = true;
    }

    ThickPolyline reverse_polyline;
    for (size_t i = 0; i + 1 < edges.size(); i += 2) {
        if (!m_edge_data[i / 2].kept)
            continue;
        const edge_type &e = edges[i];
        MedialAxisEdge &rec = m_edge_data[i / 2];
        rec.kept = false;
        ThickPolyline pl;
        pl.points = {round_vertex(*e.vertex0()), round_vertex(*e.vertex1())};
        pl.widths = {rec.start_width, rec.end_width};
        pl.free_start = pl.free_end = false;
        grow_polyline(&e, pl);

        reverse_polyline.clear();
        reverse_polyline.free_start = reverse_polyline.free_end = false;
        grow_polyline(e.twin(), reverse_polyline);

        pl.points.insert(pl.points.begin(), reverse_polyline.points.rbegin(), reverse_polyline.points.rend());
        pl.widths.insert(pl.widths.begin(), reverse_polyline.widths.rbegin(), reverse_polyline.widths.rend());
        pl.free_start = reverse_polyline.free_end;
        if (pl.points.front() == pl.points.back())
            pl.free_start = pl.free_end = false;
        out.push_back(std::move(pl));
    }
}

void MedialAxis::build(Polylines &out)
{
    ThickPolylines tmp;
    build(tmp);
    out.reserve(out.size() + tmp.size());
    for (const ThickPolyline &t : tmp) {
        Polyline p;
        p.points = t.points;
        out.push_back(std::move(p));
    }
}

void medial_axis(const ExPolygon &region, double min_width, double max_width, ThickPolylines &out)
{
    ThickPolylines pp;
    MedialAxis(min_width, max_width, region).build(pp);

    float m = 0.f;
    for (const ThickPolyline &t : pp) {
        double wmax = 0.;
        for (double w : t.widths)
            wmax = std::max(wmax, w);
        m = std::max(m, float(wmax));
    }
    const double max_w = double(m);
    const double tol = scaled_epsilon();

    bool removed = false;
    for (size_t i = 0; i < pp.size();) {
        ThickPolyline &t = pp[i];
        if (t.points.size() < 2) {
            ++i;
            continue;
        }
        Point front = t.points.front(), back = t.points.back();
        if (t.free_start && !region.has_boundary_point(front, tol)) {
            const Vector2d p1(double(t.points[0].x), double(t.points[0].y));
            Vector2d p2(double(t.points[1].x), double(t.points[1].y));
            if (t.points.size() == 2)
                p2 = (p1 + p2) / 2.;
            Vector2d u = p2 - p1;
            if (u.norm() > 0.)
                u.normalize();
            const Vector2d q = p1 - u * max_width;
            Point crossing;
            if (region.contour.any_crossing(
                    Line(Point(coord_t(q.x()), coord_t(q.y())), Point(coord_t(p2.x()), coord_t(p2.y()))), &crossing))
                front = crossing;
        }
        if (t.free_end && !region.has_boundary_point(back, tol)) {
            const size_t n = t.points.size();
            Vector2d p1(double(t.points[n - 2].x), double(t.points[n - 2].y));
            const Vector2d p2(double(t.points[n - 1].x), double(t.points[n - 1].y));
            if (n == 2)
                p1 = (p1 + p2) / 2.;
            Vector2d u = p2 - p1;
            if (u.norm() > 0.)
                u.normalize();
            const Vector2d q = p2 + u * max_width;
            Point crossing;
            if (region.contour.any_crossing(
                    Line(Point(coord_t(p1.x()), coord_t(p1.y())), Point(coord_t(q.x()), coord_t(q.y()))), &crossing))
                back = crossing;
        }
        t.points.front() = front;
        t.points.back() = back;
        if ((t.free_start || t.free_end) && t.length() < 2. * max_w) {
            pp.erase(pp.begin() + long(i));
            removed = true;
            continue;
        }
        ++i;
    }

    if (removed) {
        for (size_t i = 0; i < pp.size(); ++i) {
            ThickPolyline &a = pp[i];
            if (a.free_start && a.free_end)
                continue;
            for (size_t j = i + 1; j < pp.size();) {
                ThickPolyline &b = pp[j];
                if (a.last_point() == b.last_point()) {
                    b.reverse();
                } else if (a.first_point() == b.last_point()) {
                    a.reverse();
                    b.reverse();
                } else if (a.first_point() == b.first_point()) {
                    a.reverse();
                } else if (!(a.last_point() == b.first_point())) {
                    ++j;
                    continue;
                }
                a.points.insert(a.points.end(), b.points.begin() + 1, b.points.end());
                a.widths.insert(a.widths.end(), b.widths.begin(), b.widths.end());
                a.free_end = b.free_end;
                pp.erase(pp.begin() + long(j));
                j = i + 1;
            }
        }
    }
    out.insert(out.end(), pp.begin(), pp.end());
}

void medial_axis(const ExPolygon &region, double min_width, double max_width, Polylines &out)
{
    ThickPolylines tp;
    medial_axis(region, min_width, max_width, tp);
    out.reserve(out.size() + tp.size());
    for (const ThickPolyline &t : tp) {
        Polyline p;
        p.points = t.points;
        out.push_back(std::move(p));
    }
}

} // namespace Geometry
} // namespace Lamvex
