// Orientation repair of meshes whose shells meet along a non-manifold edge.
// The edge matcher pairs the four facets on such an edge in file order, so a
// facet of one shell may be linked to a facet of the other; the result must
// not depend on which pairing the file order produced.

#include "mesh_test_utils.hpp"

#include "core/mesh/MeshSlicer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace Lamvex;
using namespace mesh_test;

namespace {

using Soup = std::vector<std::array<Vector3f, 3>>;

// Outward-oriented tetrahedron with the right-angle corner `o` and legs of
// 10 mm along the signed axis directions sx, sy (z always up): 166.667 mm3.
Soup corner_tetrahedron(const Vector3f &o, float sx, float sy)
{
    const Vector3f a = o + Vector3f(10.f * sx, 0, 0), b = o + Vector3f(0, 10.f * sy, 0), c = o + Vector3f(0, 0, 10);
    Soup s = {{o, b, a}, {o, a, c}, {o, c, b}, {a, b, c}};
    // Mirrored corners (sx * sy < 0) turn every facet inside out.
    if (sx * sy < 0)
        for (auto &f : s)
            std::swap(f[1], f[2]);
    return s;
}

Soup cube_at(const Vector3f &shift)
{
    Soup s = soup(its_make_cube(10, 10, 10));
    for (auto &f : s)
        for (auto &v : f)
            v += shift;
    return s;
}

Soup concat(Soup a, const Soup &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

double area_mm2(const ExPolygons &layer)
{
    double a = 0.;
    for (const ExPolygon &e : layer)
        a += e.area();
    return a * SCALE_UNIT_MM() * SCALE_UNIT_MM();
}

struct Fixture
{
    const char *what;
    Soup facets;
    float volume;
    int parts;
    std::vector<double> zs;
    std::vector<double> areas; // mm2 at zs
};

std::vector<Fixture> fixtures()
{
    // Two tetrahedra sharing the vertical edge from the origin to (0, 0, 10):
    // the cross-section at z is two right triangles with legs 10 - z.
    const Soup tetrahedra =
        concat(corner_tetrahedron(Vector3f(0, 0, 0), 1, 1), corner_tetrahedron(Vector3f(0, 0, 0), -1, -1));
    // Two 10 mm cubes touching along the vertical edge x = y = 10.
    const Soup cubes = concat(cube_at(Vector3f(0, 0, 0)), cube_at(Vector3f(10, 10, 0)));
    // The same cubes with the second read inside out: only that shell turns.
    Soup cubes_one_inverted = cube_at(Vector3f(0, 0, 0));
    for (auto f : cube_at(Vector3f(10, 10, 0))) {
        std::swap(f[1], f[2]);
        cubes_one_inverted.push_back(f);
    }
    return {
        {"two tetrahedra on one edge", tetrahedra, 1000.f / 3.f, 2, {2.5, 5, 7.5}, {56.25, 25, 6.25}},
        {"two cubes on one edge", cubes, 2000.f, 2, {2.5, 5, 7.5}, {200, 200, 200}},
        {"two cubes on one edge, one inside out", cubes_one_inverted, 2000.f, 2, {2.5, 5, 7.5}, {200, 200, 200}},
    };
}

} // namespace

TEST(MeshOrientation, NonManifoldEdgeDoesNotCarryOrientation)
{
    constexpr int orders_per_fixture = 300;
    for (const Fixture &fx : fixtures()) {
        SCOPED_TRACE(fx.what);
        std::mt19937 rng(20261217);
        int failures = 0;
        for (int order = 0; order < orders_per_fixture; ++order) {
            Soup facets = fx.facets;
            if (order > 0)
                std::shuffle(facets.begin(), facets.end(), rng);
            stl_mesh_record rec = record_of(facets);
            TriangleMesh m;
            m.from_stl(rec, true);
            // Each shell keeps its own vertices along the shared edge, so
            // every edge of the result is closed and consistently oriented.
            bool ok = std::abs(m.stats.volume - fx.volume) < 1e-2f && m.stats.number_of_parts == fx.parts &&
                      m.stats.open_edges == 0 && closed_and_consistent(m.its);
            const std::vector<ExPolygons> layers = slice_mesh_ex(m.its, fx.zs);
            for (size_t i = 0; i < fx.zs.size(); ++i)
                ok = ok && std::abs(area_mm2(layers[i]) - fx.areas[i]) < 1e-3;
            if (!ok && ++failures <= 3) {
                ADD_FAILURE() << "order " << order << ": volume " << m.stats.volume << ", parts "
                              << m.stats.number_of_parts << ", area at z " << fx.zs[0] << " " << area_mm2(layers[0]);
            }
        }
        EXPECT_EQ(failures, 0) << "of " << orders_per_fixture << " facet orders";
    }
}

// Every shell comes out outward-facing on its own, whatever the first facet
// of the file is and however the other shells are oriented.
TEST(MeshOrientation, EachShellIsTurnedByItsOwnVolume)
{
    Soup facets = concat(cube_at(Vector3f(0, 0, 0)), cube_at(Vector3f(30, 0, 0)));
    for (size_t i = 0; i < 12; ++i)
        std::swap(facets[i][1], facets[i][2]);
    stl_mesh_record rec = record_of(facets);
    TriangleMesh m;
    m.from_stl(rec, true);
    EXPECT_NEAR(m.stats.volume, 2000.f, 1e-2f);
    EXPECT_EQ(m.stats.repair_counters.facets_reversed, 12);
    for (const TriangleMesh &part : m.split())
        EXPECT_NEAR(its_volume(part.its), 1000.f, 1e-2f);
}

// A shell inside another that faces inward is the wall of a cavity: turning
// it out (as a shell on its own would be) filled the cavity and counted its
// volume twice.
TEST(MeshOrientation, CavityShellKeepsFacingInward)
{
    Soup outer = soup(its_make_cube(30, 30, 30));
    Soup cavity = cube_at(Vector3f(10, 10, 10));
    for (auto &f : cavity)
        std::swap(f[1], f[2]);
    struct Row
    {
        const char *name;
        Soup facets;
        float volume;
    } rows[] = {
        {"cavity listed last", concat(outer, cavity), 27000.f - 1000.f},
        {"cavity listed first", concat(cavity, outer), 27000.f - 1000.f},
        // Side by side, an inward shell is turned out as before.
        {"apart", concat(cube_at(Vector3f(40, 0, 0)), cavity), 2000.f},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        stl_mesh_record rec = record_of(r.facets);
        TriangleMesh m;
        m.from_stl(rec, true);
        EXPECT_NEAR(m.stats.volume, r.volume, 1e-1f);
    }
}
