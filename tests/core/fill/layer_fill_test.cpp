#include <gtest/gtest.h>

#include <memory>

#include "FillTestShapes.hpp"
#include "core/fill/LayerFill.hpp"

using namespace Lamvex;
using namespace Lamvex::FillTest;

namespace {

constexpr double layer_height = 0.2;

// A stack of layers with one region whose fill surfaces are given per layer.
struct Stack
{
    PrintObjectConfig object_config;
    PrintConfig print_config;
    PrintRegion region;
    std::vector<std::unique_ptr<Layer>> layers;

    explicit Stack(size_t count)
    {
        LayerContext context;
        context.object = reinterpret_cast<const PrintObject *>(this);
        context.object_config = &object_config;
        context.print_config = &print_config;
        for (size_t i = 0; i < count; ++i) {
            const double z = layer_height * double(i + 1);
            auto layer = std::make_unique<Layer>(i, context, layer_height, z, z - layer_height / 2);
            layer->add_region(&region);
            if (!layers.empty()) {
                layers.back()->upper_layer = layer.get();
                layer->lower_layer = layers.back().get();
            }
            layers.push_back(std::move(layer));
        }
    }
    LayerRegion &region_of(size_t i) { return *layers[i]->get_region(0); }
};

std::vector<ExtrusionKind> roles(const ExtrusionEntityCollection &fills)
{
    std::vector<ExtrusionKind> out;
    for (const ExtrusionEntity *e : fills.flatten().entities)
        out.push_back(e->role());
    return out;
}

} // namespace

TEST(LayerFill, SurfacesOfEachKindBecomeExtrusionsOfTheirRole)
{
    Stack stack(3);
    LayerRegion &r = stack.region_of(1);
    r.fill_surfaces.emplace_back(SurfaceKind::Internal, ExPolygon(rect_mm(-20, -20, 0, 20)));
    r.fill_surfaces.emplace_back(SurfaceKind::Top, ExPolygon(rect_mm(0, -20, 20, 0)));
    r.fill_surfaces.emplace_back(SurfaceKind::InternalSolid, ExPolygon(rect_mm(0, 0, 20, 20)));
    r.fill_surfaces.emplace_back(SurfaceKind::InternalVoid, ExPolygon(rect_mm(30, 0, 40, 10)));
    r.fill_no_overlap_expolygons = {ExPolygon(rect_mm(-20, -20, 20, 20))};
    auto thin = std::make_unique<ExtrusionPath>(ExtrusionKind::GapInfill, 0.01, 0.2f, 0.2f);
    thin->polyline = Polyline(Point(0, 0), Point(scaled(1.), 0));
    r.thin_fills.entities.push_back(thin.release());
    make_fills(*stack.layers[1]);
    const std::vector<ExtrusionKind> got = roles(r.fills);
    for (const ExtrusionKind k : {ExtrusionKind::SparseInfill, ExtrusionKind::TopSurface,
                                  ExtrusionKind::InternalSolidInfill, ExtrusionKind::GapInfill})
        EXPECT_NE(std::find(got.begin(), got.end(), k), got.end()) << int(k);
    // The thin fill comes last, in its own collection.
    ASSERT_FALSE(r.fills.entities.empty());
    const auto *last = dynamic_cast<const ExtrusionEntityCollection *>(r.fills.entities.back());
    ASSERT_NE(last, nullptr);
    ASSERT_EQ(last->entities.size(), 1u);
    EXPECT_EQ(last->entities[0]->role(), ExtrusionKind::GapInfill);
    // A second run replaces the fills instead of adding to them.
    const size_t n = r.fills.entities.size();
    make_fills(*stack.layers[1]);
    EXPECT_EQ(r.fills.entities.size(), n);
}

TEST(LayerFill, ZeroSparseDensityFillsNothing)
{
    Stack stack(1);
    stack.region.config().sparse_infill_density.value = 0.;
    LayerRegion &r = stack.region_of(0);
    r.fill_surfaces.emplace_back(SurfaceKind::Internal, ExPolygon(rect_mm(0, 0, 20, 20)));
    make_fills(*stack.layers[0]);
    EXPECT_TRUE(r.fills.entities.empty());
}

TEST(LayerFill, SameInputSameFills)
{
    const auto run = [] {
        Stack stack(2);
        LayerRegion &r = stack.region_of(1);
        r.fill_surfaces.emplace_back(SurfaceKind::Internal, shapes()[2].region);
        make_fills(*stack.layers[1]);
        Polylines out;
        for (const ExtrusionEntity *e : r.fills.flatten().entities)
            e->append_polylines(out);
        std::vector<Points> pts;
        for (const Polyline &p : out)
            pts.push_back(p.points);
        return pts;
    };
    const std::vector<Points> a = run();
    EXPECT_FALSE(a.empty());
    EXPECT_EQ(a, run());
}
