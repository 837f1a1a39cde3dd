// Classic and variable-width walls of every layer of a real sliced model:
// coverage of each region by walls, gap fill and infill area, and the same
// result on one thread and on many.

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include <tbb/global_control.h>
#include <tbb/parallel_for.h>

#include "WallsTestSupport.hpp"
#include "core/clipping/ClipperUtils.hpp"
#include "core/mesh/MeshSlicer.hpp"
#include "core/mesh/TriangleMesh.hpp"
#include "core/walls/LayerWalls.hpp"

using namespace Lamvex;
using namespace Lamvex::WallsTest;

namespace {

std::string openscad_data_dir()
{
    for (const char *d : {"/usr/share/openscad/testdata", "/usr/share/openscad-testing-data/testdata"})
        if (::access(d, R_OK) == 0)
            return d;
    return std::string();
}

// The layers of a model sliced every 0.2 mm, walled by `generator` with `threads` threads.
struct SlicedModel
{
    LayerStack stack;

    SlicedModel(const TriangleMesh &mesh, size_t threads, PerimeterGeneratorType generator)
    {
        stack.object.wall_generator.value = generator;
        stack.add_region([](PrintRegionConfig &cfg) {
            cfg.wall_loops.value = 3;
            cfg.gap_infill_speed.values = {30.};
            cfg.filter_out_gap_fill.value = 0.;
            cfg.detect_thin_wall.value = true;
            cfg.sparse_infill_density.value = 15.;
        });
        std::vector<float> zs;
        for (float z = mesh.stats.min.z() + 0.1f; z < mesh.stats.max.z(); z += 0.2f)
            zs.push_back(z);
        for (const ExPolygons &slices : slice_mesh_ex(mesh.its, zs, SliceMeshExParams()))
            stack.add_layer({slices});
        tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
        tbb::parallel_for(size_t(0), stack.layers.size(), [&](size_t i) { make_perimeters(*stack.layers[i]); });
    }
};

Points all_points(const LayerRegion &r)
{
    Points pts;
    r.perimeters.append_points(pts);
    r.thin_fills.append_points(pts);
    for (const ExPolygon &ex : r.fill_expolygons)
        for (const Polygon &p : to_polygons(ex))
            pts.insert(pts.end(), p.points.begin(), p.points.end());
    return pts;
}

} // namespace

TEST(RealModelWalls, EveryLayerIsCoveredAndThreadsDoNotChangeTheResult)
{
    const std::string dir = openscad_data_dir();
    ASSERT_FALSE(dir.empty()) << "openscad-testing-data is not installed";
    // A wide flat part and a narrow tall one whose middle is left to gap fill.
    for (const char *file : {"scad/misc/bad-stl-pcbvicebar.stl", "scad/bugs/issue945e.stl"})
        for (const PerimeterGeneratorType generator : {pgtClassic, pgtArachne}) {
            SCOPED_TRACE(std::string(file) + (generator == pgtClassic ? " classic" : " variable width"));
            TriangleMesh mesh;
            ASSERT_TRUE(mesh.read_stl(dir + "/" + file));
            const SlicedModel one(mesh, 1, generator);
            const SlicedModel many(mesh, 15, generator);
            ASSERT_EQ(one.stack.layers.size(), many.stack.layers.size());
            ASSERT_GT(one.stack.layers.size(), 5u);

            Geos geos;
            size_t walled = 0;
            for (size_t i = 0; i < one.stack.layers.size(); ++i) {
                const LayerRegion &r = *one.stack.layers[i]->get_region(0);
                EXPECT_EQ(all_points(r), all_points(*many.stack.layers[i]->get_region(0))) << "layer " << i;
                const ExPolygons region = Layer::surfaces_to_expolygons(r.slices);
                if (region.empty())
                    continue;
                ++walled;
                // Everything printed lies inside the region (walls are inset by half their width).
                Polylines lines;
                r.perimeters.append_polylines(lines);
                r.thin_fills.append_polylines(lines);
                for (const Polyline &pl : lines) {
                    if (pl.points.size() < 2)
                        continue;
                    Geos::Geom g(geos.h, geos.line(pl.points));
                    bool inside = false;
                    for (const ExPolygon &ex : region)
                        inside = inside || geos.inside(ex, g.g, double(scaled(0.01)));
                    EXPECT_TRUE(inside) << "layer " << i;
                }
                // Walls, gap fill and infill area together cover the region up to a small share.
                Polygons covered;
                r.perimeters.footprint_by_width(covered, float(scaled(0.005)));
                r.thin_fills.footprint_by_width(covered, float(scaled(0.005)));
                for (const ExPolygon &ex : r.fill_expolygons)
                    for (Polygon &p : to_polygons(ex))
                        covered.push_back(std::move(p));
                double region_area = 0, uncovered = 0;
                const ExPolygons covered_union = expolygons_union(covered, ClipperLib::pftNonZero);
                for (const ExPolygon &ex : region) {
                    Geos::Geom whole(geos.h, geos.polygon(ex));
                    region_area += geos.area(whole.g);
                    std::vector<GEOSGeometry *> parts;
                    for (const ExPolygon &c : covered_union)
                        parts.push_back(geos.polygon(c));
                    Geos::Geom cover(geos.h, GEOSGeom_createCollection_r(geos.h, GEOS_MULTIPOLYGON, parts.data(),
                                                                         unsigned(parts.size())));
                    Geos::Geom rest(geos.h, GEOSDifference_r(geos.h, whole.g, cover.g));
                    uncovered += geos.area(rest.g);
                }
                EXPECT_LT(uncovered, 0.05 * region_area) << "layer " << i;
            }
            EXPECT_GT(walled, 5u);
        }
}
