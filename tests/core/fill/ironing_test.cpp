#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "FillTestShapes.hpp"
#include "core/clipping/ClipperUtils.hpp"
#include "core/fill/Ironing.hpp"
#include "core/fill/LayerFill.hpp"

using namespace Lamvex;
using namespace Lamvex::FillTest;

namespace {

constexpr double layer_height = 0.2;
constexpr double box_mm = 20.;
const BoundingBox object_box(Point(-scaled(30.), -scaled(30.)), Point(scaled(30.), scaled(30.)));

// A flat-top box: every layer a 20 mm square, the last one typed top, the
// others internal; one or two regions share the slices.
struct Box
{
    PrintObjectConfig object_config;
    PrintConfig print_config;
    std::vector<std::unique_ptr<PrintRegion>> regions;
    std::vector<std::unique_ptr<Layer>> layers;

    explicit Box(size_t count, const PrintRegionConfig &cfg, size_t region_count = 1)
    {
        for (size_t r = 0; r < region_count; ++r) {
            regions.push_back(std::make_unique<PrintRegion>());
            regions.back()->config() = cfg;
        }
        LayerContext context;
        context.object = reinterpret_cast<const PrintObject *>(this);
        context.object_config = &object_config;
        context.print_config = &print_config;
        for (size_t i = 0; i < count; ++i) {
            const double z = layer_height * double(i + 1);
            auto layer = std::make_unique<Layer>(i, context, layer_height, z, z - layer_height / 2);
            const SurfaceKind kind = i + 1 == count ? SurfaceKind::Top : SurfaceKind::Internal;
            for (size_t r = 0; r < region_count; ++r) {
                // Two regions split the square into halves.
                const double x0 = region_count == 1 ? 0. : box_mm / 2. * double(r);
                const double x1 = region_count == 1 ? box_mm : box_mm / 2. * double(r + 1);
                LayerRegion *lr = layer->add_region(regions[r].get());
                lr->slices.emplace_back(kind, ExPolygon(rect_mm(x0, 0, x1, box_mm)));
                lr->fill_surfaces.emplace_back(kind, ExPolygon(rect_mm(x0 + 1, 1, x1 - 1, box_mm - 1)));
            }
            layer->sliced_polygons = {ExPolygon(rect_mm(0, 0, box_mm, box_mm))};
            if (!layers.empty()) {
                layers.back()->upper_layer = layer.get();
                layer->lower_layer = layers.back().get();
            }
            layers.push_back(std::move(layer));
        }
    }
    void iron()
    {
        for (auto &layer : layers)
            make_ironing(*layer, object_box);
    }
};

PrintRegionConfig ironing_config(IroningType type)
{
    PrintRegionConfig cfg;
    cfg.ironing_type.value = type;
    cfg.ironing_spacing.value = 0.1;
    cfg.ironing_inset.value = 0.5;
    cfg.ironing_angle.value = 0.;
    return cfg;
}

std::vector<const ExtrusionPath *> ironing_paths(const LayerRegion &lr)
{
    std::vector<const ExtrusionPath *> out;
    for (const ExtrusionEntity *e : lr.fills.entities)
        if (const auto *c = dynamic_cast<const ExtrusionEntityCollection *>(e))
            for (const ExtrusionEntity *p : c->entities)
                if (p->role() == ExtrusionKind::Ironing)
                    out.push_back(dynamic_cast<const ExtrusionPath *>(p));
    return out;
}

size_t ironing_count(const Layer &layer)
{
    size_t n = 0;
    for (const auto &lr : layer.regions())
        n += ironing_paths(*lr).size();
    return n;
}

} // namespace

TEST(Ironing, FlatTopBoxIsIronedOnlyOnItsTopLayerInsideTheInsetAtTheSpacing)
{
    Box box(4, ironing_config(itTopSurfaces));
    box.iron();
    for (size_t i = 0; i + 1 < box.layers.size(); ++i)
        EXPECT_EQ(ironing_count(*box.layers[i]), 0u) << "layer " << i;
    const std::vector<const ExtrusionPath *> paths = ironing_paths(*box.layers.back()->get_region(0));
    ASSERT_FALSE(paths.empty());

    // Every point lies inside the square shrunk by the inset (the line
    // centres keep a further half spacing, less a rounding allowance).
    const double inset = 0.5, allowance = 0.01;
    std::vector<coord_t> rows;
    for (const ExtrusionPath *p : paths) {
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->role(), ExtrusionKind::Ironing);
        for (const Point &pt : p->polyline.points) {
            EXPECT_GE(unscale(pt.x), inset - allowance);
            EXPECT_LE(unscale(pt.x), box_mm - inset + allowance);
            EXPECT_GE(unscale(pt.y), inset - allowance);
            EXPECT_LE(unscale(pt.y), box_mm - inset + allowance);
        }
        // Long straight strokes: their constant coordinate is a row.
        for (size_t k = 1; k < p->polyline.points.size(); ++k) {
            const Point &a = p->polyline.points[k - 1], &b = p->polyline.points[k];
            if (std::abs(a.x - b.x) > scaled(5.) && std::abs(a.y - b.y) < scaled(0.001))
                rows.push_back(a.y);
            if (std::abs(a.y - b.y) > scaled(5.) && std::abs(a.x - b.x) < scaled(0.001))
                rows.push_back(a.x);
        }
    }
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    ASSERT_GT(rows.size(), 100u);
    for (size_t k = 1; k < rows.size(); ++k)
        EXPECT_NEAR(unscale(rows[k] - rows[k - 1]), 0.1, 0.005) << "row " << k;
    // The rows cover the ironed width: (20 - 2 x 0.5) / 0.1 lines, give or take the edges.
    EXPECT_NEAR(double(rows.size()), (box_mm - 2. * inset) / 0.1, 3.);

    // A small flow: the extrusion height is the ironing flow share of the
    // layer height, scaled to the spacing over the nozzle.
    const double h = box.object_config.layer_height.value * 0.1 * 0.1 / 0.4;
    EXPECT_NEAR(paths.front()->height, h, 1e-6);
    EXPECT_NEAR(paths.front()->mm3_per_mm, h * 0.4, 1e-6);
}

TEST(Ironing, TypesDecideWhichLayersAreIroned)
{
    struct Row
    {
        const char *name;
        IroningType type;
        int top_shell_layers, bottom_shell_layers;
        bool spiral;
        double density; // percent
        bool top_ironed, middle_ironed;
    };
    // clang-format off
    const Row rows[] = {
        {"off",                       itNoIroning,   3, 3, false,  20., false, false},
        {"top surfaces",              itTopSurfaces, 3, 3, false,  20., true,  false},
        {"topmost",                   itTopmostOnly, 3, 3, false,  20., true,  false},
        {"no top shells",             itTopSurfaces, 0, 3, false,  20., false, false},
        {"spiral, bottom shells",     itTopSurfaces, 0, 3, true,   20., true,  false},
        {"spiral, one bottom shell",  itTopSurfaces, 0, 1, true,   20., false, false},
        {"solid, one bottom shell",   itAllSolid,    0, 1, true,   20., true,  false},
        {"solid over sparse",         itAllSolid,    3, 3, false,  20., true,  false},
        {"solid through and through", itAllSolid,    3, 3, false, 100., true,  true},
    };
    // clang-format on
    for (const Row &row : rows) {
        PrintRegionConfig cfg = ironing_config(row.type);
        cfg.top_shell_layers.value = row.top_shell_layers;
        cfg.bottom_shell_layers.value = row.bottom_shell_layers;
        cfg.sparse_infill_density.value = row.density;
        Box box(3, cfg);
        box.print_config.spiral_mode.value = row.spiral;
        box.iron();
        EXPECT_EQ(ironing_count(*box.layers.back()) > 0, row.top_ironed) << row.name;
        EXPECT_EQ(ironing_count(*box.layers[1]) > 0, row.middle_ironed) << row.name;
    }
}

TEST(Ironing, NegativeAngleTakesTheInfillDirection)
{
    PrintRegionConfig cfg = ironing_config(itTopSurfaces);
    cfg.ironing_angle.value = -1.;
    cfg.infill_direction.value = 30.;
    Box box(2, cfg);
    const std::vector<IroningRequest> requests = ironing_requests(*box.layers.back());
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NEAR(requests.front().angle, 30. * 3.141592653589793 / 180., 1e-12);
    cfg.ironing_angle.value = 0.;
    Box zero(2, cfg);
    EXPECT_EQ(ironing_requests(*zero.layers.back()).front().angle, 0.);
    // No solid-infill filament: no request.
    cfg.solid_infill_filament.value = -1;
    Box none(2, cfg);
    EXPECT_TRUE(ironing_requests(*none.layers.back()).empty());
}

TEST(Ironing, TopmostSkipsTopSurfacesThatHaveALayerAbove)
{
    Box box(3, ironing_config(itTopmostOnly));
    // A step: the middle layer has a top surface too, but a layer above it.
    box.layers[1]->get_region(0)->slices.front().surface_type = SurfaceKind::Top;
    box.iron();
    EXPECT_EQ(ironing_count(*box.layers[1]), 0u);
    EXPECT_GT(ironing_count(*box.layers.back()), 0u);

    Box top_surfaces(3, ironing_config(itTopSurfaces));
    top_surfaces.layers[1]->get_region(0)->slices.front().surface_type = SurfaceKind::Top;
    top_surfaces.iron();
    EXPECT_GT(ironing_count(*top_surfaces.layers[1]), 0u);
}

TEST(Ironing, EqualRegionsAreIronedTogetherIntoTheFirstRegion)
{
    Box box(2, ironing_config(itTopSurfaces), 2);
    box.iron();
    const Layer &top = *box.layers.back();
    EXPECT_GT(ironing_paths(*top.get_region(0)).size(), 0u);
    EXPECT_EQ(ironing_paths(*top.get_region(1)).size(), 0u);
    // United areas: strokes run across the border between the halves.
    bool crosses = false;
    for (const ExtrusionPath *p : ironing_paths(*top.get_region(0)))
        for (const Point &pt : p->polyline.points)
            crosses |= unscale(pt.x) > box_mm / 2. + 1.;
    EXPECT_TRUE(crosses);
}

TEST(Ironing, ZeroInsetShrinksByHalfTheNozzle)
{
    PrintRegionConfig cfg = ironing_config(itTopSurfaces);
    cfg.ironing_inset.value = 0.;
    Box box(2, cfg);
    box.iron();
    coord_t min_x = std::numeric_limits<coord_t>::max();
    for (const ExtrusionPath *p : ironing_paths(*box.layers.back()->get_region(0)))
        for (const Point &pt : p->polyline.points)
            min_x = std::min(min_x, pt.x);
    // Half of the 0.4 mm nozzle, then half a line spacing for the line
    // centres; the first row of the object-wide grid lies within one spacing.
    EXPECT_GE(unscale(min_x), 0.2 + 0.05 - 0.01);
    EXPECT_LE(unscale(min_x), 0.2 + 0.05 + 0.1 + 0.01);
}

TEST(Ironing, RepeatedRunsReplaceTheIroningAndKeepTheInfill)
{
    Box box(2, ironing_config(itTopSurfaces));
    make_fills(*box.layers.back(), object_box);
    LayerRegion &lr = *box.layers.back()->get_region(0);
    const size_t infill = lr.fills.entities.size();
    ASSERT_GT(infill, 0u);
    box.iron();
    const size_t once = lr.fills.entities.size();
    EXPECT_GT(once, infill);
    // The ironing follows the infill.
    EXPECT_NE(lr.fills.entities.front()->role(), ExtrusionKind::Ironing);
    EXPECT_EQ(lr.fills.entities.back()->role(), ExtrusionKind::Ironing);
    box.iron();
    EXPECT_EQ(lr.fills.entities.size(), once);
}

TEST(Ironing, RequestsSortByFilamentThenSpacing)
{
    IroningRequest a, b;
    a.extruder = 2;
    b.extruder = 1;
    b.line_spacing = 0.2;
    EXPECT_TRUE(b < a);
    a.extruder = 1;
    a.line_spacing = 0.1;
    EXPECT_TRUE(a < b);
    b.line_spacing = 0.1;
    b.pattern = ipConcentric;
    // The pattern does not order requests, but it separates groups.
    EXPECT_FALSE(a < b);
    EXPECT_FALSE(b < a);
    EXPECT_FALSE(a.same_group(b));
}
