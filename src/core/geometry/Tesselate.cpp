#include "core/geometry/Tesselate.hpp"

#include <deque>
#include <memory>

#include <GL/glu.h>

namespace Lamvex {

namespace {

#ifndef CALLBACK
#define CALLBACK
#endif

class PolygonTessellator
{
public:
    PolygonTessellator() : m_tess(gluNewTess())
    {
        if (!m_tess)
            throw std::bad_alloc();
        gluTessCallback(m_tess, GLU_TESS_BEGIN_DATA, reinterpret_cast<void(CALLBACK *)()>(&cb_begin));
        gluTessCallback(m_tess, GLU_TESS_END_DATA, reinterpret_cast<void(CALLBACK *)()>(&cb_end));
        gluTessCallback(m_tess, GLU_TESS_ERROR_DATA, reinterpret_cast<void(CALLBACK *)()>(&cb_error));
        gluTessCallback(m_tess, GLU_TESS_VERTEX_DATA, reinterpret_cast<void(CALLBACK *)()>(&cb_vertex));
        gluTessCallback(m_tess, GLU_TESS_COMBINE_DATA, reinterpret_cast<void(CALLBACK *)()>(&cb_combine));
    }
    ~PolygonTessellator()
    {
        gluDeleteTess(m_tess);
        m_intersections.clear();
    }
    PolygonTessellator(const PolygonTessellator &) = delete;
    PolygonTessellator &operator=(const PolygonTessellator &) = delete;

    std::vector<Vector3d> tessellate(const ExPolygon &ex, double z, bool flip)
    {
        m_z = z;
        m_flip = flip;
        m_output.clear();
        size_t count = ex.contour.points.size();
        for (const Polygon &h : ex.holes)
            count += h.points.size();
        std::vector<GLdouble> coords;
        coords.reserve(3 * count);
        feed(ex, coords);
        m_intersections.clear();
        return std::move(m_output);
    }

    std::vector<Vector3d> tessellate(const ExPolygons &exs, double z, bool flip)
    {
        m_z = z;
        m_flip = flip;
        m_output.clear();
        size_t largest = 0;
        for (const ExPolygon &ex : exs) {
            size_t count = ex.contour.points.size();
            for (const Polygon &h : ex.holes)
                count += h.points.size();
            largest = std::max(largest, count);
        }
        std::vector<GLdouble> coords;
        coords.reserve(3 * largest);
        for (const ExPolygon &ex : exs) {
            coords.clear();
            feed(ex, coords);
        }
        m_intersections.clear();
        return std::move(m_output);
    }

private:
    // The tessellator keeps the vertex addresses until the polygon ends, so
    // the buffer is reserved at its final size before the first vertex.
    void feed(const ExPolygon &ex, std::vector<GLdouble> &coords)
    {
        const double unit = SCALE_UNIT_MM();
        gluTessBeginPolygon(m_tess, this);
        auto contour = [&](const Points &pts) {
            gluTessBeginContour(m_tess);
            for (const Point &p : pts) {
                coords.push_back(double(p.x) * unit);
                coords.push_back(double(p.y) * unit);
                coords.push_back(0.);
                GLdouble *v = &coords[coords.size() - 3];
                gluTessVertex(m_tess, v, v);
            }
            gluTessEndContour(m_tess);
        };
        contour(ex.contour.points);
        for (const Polygon &h : ex.holes)
            contour(h.points);
        gluTessEndPolygon(m_tess);
    }

    static void CALLBACK cb_begin(GLenum type, void *self)
    {
        auto *t = static_cast<PolygonTessellator *>(self);
        t->m_primitive = type;
        t->m_count = 0;
    }
    static void CALLBACK cb_end(void *self) { static_cast<PolygonTessellator *>(self)->m_count = 0; }
    static void CALLBACK cb_error(GLenum, void *) {}
    static void CALLBACK cb_vertex(void *data, void *self)
    {
        if (!data)
            return;
        auto *t = static_cast<PolygonTessellator *>(self);
        const GLdouble *v = static_cast<const GLdouble *>(data);
        const Vector3d p(v[0], v[1], v[2]);
        ++t->m_count;
        if (t->m_count == 1) {
            t->m_a = p;
            return;
        }
        if (t->m_count == 2) {
            t->m_b = p;
            return;
        }
        bool f = t->m_flip;
        // Every second strip triangle comes in reversed order: put it back.
        if (t->m_primitive == GL_TRIANGLE_STRIP && t->m_count == 4) {
            t->m_count = 2;
            f = !f;
        }
        const double z = t->m_z;
        t->m_output.emplace_back(t->m_a.x(), t->m_a.y(), z);
        if (f) {
            t->m_output.emplace_back(p.x(), p.y(), z);
            t->m_output.emplace_back(t->m_b.x(), t->m_b.y(), z);
        } else {
            t->m_output.emplace_back(t->m_b.x(), t->m_b.y(), z);
            t->m_output.emplace_back(p.x(), p.y(), z);
        }
        if (t->m_primitive == GL_TRIANGLE_STRIP) {
            t->m_a = t->m_b;
            t->m_b = p;
        } else if (t->m_primitive == GL_TRIANGLE_FAN) {
            t->m_b = p;
        } else {
            t->m_count = 0;
        }
    }
    static void CALLBACK cb_combine(const GLdouble coords[3], void *[4], const GLfloat[4], void **out, void *self)
    {
        auto *t = static_cast<PolygonTessellator *>(self);
        t->m_intersections.emplace_back(coords[0], coords[1], t->m_z);
        *out = t->m_intersections.back().data();
    }

    GLUtesselator        *m_tess = nullptr;
    GLenum                m_primitive = 0;
    Vector3d              m_a{0., 0., 0.}, m_b{0., 0., 0.};
    int                   m_count = 0;
    std::vector<Vector3d> m_output;
    std::deque<Vector3d>  m_intersections;
    double                m_z = 0.;
    bool                  m_flip = false;
};

} // namespace

std::vector<Vector3d> triangulate_expolygon_3d(const ExPolygon &expolygon, double z, bool flip)
{
    return PolygonTessellator().tessellate(expolygon, z, flip);
}

std::vector<Vector3d> triangulate_expolygons_3d(const ExPolygons &expolygons, double z, bool flip)
{
    return PolygonTessellator().tessellate(expolygons, z, flip);
}

std::vector<Vector2f> triangulate_expolygon_2f(const ExPolygon &expolygon, bool flip)
{
    const std::vector<Vector3d> tri = triangulate_expolygon_3d(expolygon, 0., flip);
    std::vector<Vector2f> out;
    out.reserve(tri.size());
    for (const Vector3d &v : tri)
        out.emplace_back(float(v.x()), float(v.y()));
    return out;
}

std::vector<Vector2d> triangulate_expolygon_2d(const ExPolygon &expolygon, bool flip)
{
    const std::vector<Vector3d> tri = triangulate_expolygon_3d(expolygon, 0., flip);
    std::vector<Vector2d> out;
    out.reserve(tri.size());
    for (const Vector3d &v : tri)
        out.emplace_back(v.x(), v.y());
    return out;
}

} // namespace Lamvex
