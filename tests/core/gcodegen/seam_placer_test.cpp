#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "core/clipping/ClipperUtils.hpp"
#include "core/gcodegen/SeamModelInfo.hpp"
#include "core/gcodegen/SeamPlacer.hpp"
#include "core/mesh/TriangleMesh.hpp"
#include "core/model/Model.hpp"
#include "core/model/TriangleSelector.hpp"
#include "core/utils/Exception.hpp"
#include "support/Shapes.hpp"

using namespace Lamvex;

namespace {

constexpr double layer_height = 0.2;

// A stack of layers with one region whose walls are one outer loop of
// `outline` (mm coordinates scaled) per layer.
struct WallStack
{
    PrintObjectConfig object_config;
    PrintConfig print_config;
    PrintRegion region;
    std::vector<std::unique_ptr<Layer>> layers;
    const PrintObject *identity = reinterpret_cast<const PrintObject *>(this);

    WallStack(const Polygon &outline, size_t count, SeamPosition mode, ExtrusionKind role = ExtrusionKind::OuterWall)
    {
        object_config.seam_position.value = mode;
        LayerContext context;
        context.object = identity;
        context.object_config = &object_config;
        context.print_config = &print_config;
        for (size_t i = 0; i < count; ++i) {
            const double z = layer_height * double(i + 1);
            auto layer = std::make_unique<Layer>(i, context, layer_height, z, z - layer_height / 2);
            LayerRegion *r = layer->add_region(&region);
            // The wall's centre line lies half a width inside the slice.
            for (ExPolygon &ex : expolygons_offset(Polygons{outline}, float(scaled(0.25)), ClipperLib::jtMiter, 3.))
                r->slices.emplace_back(SurfaceKind::Internal, std::move(ex));
            layer->make_slices();
            auto island = std::make_unique<ExtrusionEntityCollection>();
            island->append(make_loop(outline, role));
            r->perimeters.append(std::move(*island));
            if (!layers.empty()) {
                layers.back()->upper_layer = layer.get();
                layer->lower_layer = layers.back().get();
            }
            layers.push_back(std::move(layer));
        }
    }

    static ExtrusionLoop make_loop(const Polygon &outline, ExtrusionKind role)
    {
        ExtrusionPath path(role, 0.05, 0.45f, float(layer_height));
        path.polyline = outline.to_polyline();
        path.polyline.points.push_back(outline.points.front());
        return ExtrusionLoop(std::move(path));
    }

    SeamObjectInput input() const
    {
        SeamObjectInput in;
        in.object = identity;
        for (const auto &l : layers)
            in.layers.push_back(l.get());
        return in;
    }
};

Polygon l_shape()
{
    // An L: the concave corner at (10, 10) is where a seam hides best.
    return Polygon{{0, 0},
                   {scaled(20.), 0},
                   {scaled(20.), scaled(10.)},
                   {scaled(10.), scaled(10.)},
                   {scaled(10.), scaled(20.)},
                   {0, scaled(20.)}};
}

constexpr double painted_cube_mm = 20.;
constexpr size_t painted_layer_count = 10;
// Radius of the brush painted along a vertical edge (mm): a narrow strip.
constexpr float edge_brush_radius_mm = 0.5f;
// How far from a painted edge a seam may land and still be on it (mm).
constexpr double on_edge_tolerance_mm = 0.5;

// A 20 mm cube standing on the bed whose walls are the layers of a
// WallStack, as one part (stored centred, placed by its volume offset).
struct PaintedCube
{
    Model model;
    ModelObject *object = nullptr;
    ModelVolume *part = nullptr;
    WallStack stack;

    explicit PaintedCube(SeamPosition mode = spAligned)
        : stack(test_shapes::square(0, 0, scaled(painted_cube_mm)), painted_layer_count, mode)
    {
        object = model.add_object();
        part = object->add_volume(TriangleMesh(its_make_cube(painted_cube_mm, painted_cube_mm, height())));
    }

    double height() const { return layer_height * double(painted_layer_count); }

    // Paints a strip along the vertical line at (x, y) on the surface of
    // `volume` (world mm), as seam painting unless another kind is named.
    static void paint_edge(ModelVolume &volume, double x, double y, EnforcerBlockerType state,
                           FacetsAnnotation ModelVolume::*kind = &ModelVolume::paint_seam)
    {
        const Affine3d to_mesh = volume.get_transformation().inverse();
        const BoundingBox3d box = volume.mesh().transformed_bounding_box(volume.get_transformation());
        const Vector3f low = (to_mesh * Vector3d(x, y, box.min.z() - 1.)).cast<float>();
        const Vector3f high = (to_mesh * Vector3d(x, y, box.max.z() + 1.)).cast<float>();
        TriangleSelector selector(volume.mesh());
        selector.deserialize((volume.*kind).data());
        // A stroke spreads only over facets the brush touches: start one from every facet.
        for (size_t f = 0; f < volume.mesh().its.indices.size(); ++f)
            selector.paint_with_cursor(
                int(f),
                std::make_unique<TriangleSelector::Capsule3D>(
                    low, high, Vector3f(0.f, 0.f, 100.f), edge_brush_radius_mm, Affine3d::Identity(), ClippingPlane{}),
                state, Affine3d::Identity(), true);
        (volume.*kind).set(selector);
    }

    SeamObjectInput input() const
    {
        SeamObjectInput in = stack.input();
        in.model_object = object;
        return in;
    }

    // The seam of every layer's wall.
    std::vector<Vector2d> seams() const
    {
        SeamPlacer placer;
        placer.init({this->input()}, {});
        std::vector<Vector2d> out;
        const Polygon outline = test_shapes::square(0, 0, scaled(painted_cube_mm));
        for (const auto &layer : stack.layers) {
            ExtrusionLoop loop = WallStack::make_loop(outline, ExtrusionKind::OuterWall);
            float unsupported = 0;
            placer.place_seam(*layer, loop, Point(0, 0), unsupported);
            out.emplace_back(unscale(loop.first_point().x), unscale(loop.first_point().y));
        }
        return out;
    }
};

// clang-format off
const std::vector<Vector2d> cube_corners{
    {0., 0.}, {painted_cube_mm, 0.}, {painted_cube_mm, painted_cube_mm}, {0., painted_cube_mm}};
// clang-format on

} // namespace

TEST(SeamComparator, AnglePenaltyAndDistanceTerms)
{
    const double pi = 3.14159265358979;
    EXPECT_NEAR(seam_angle_penalty(0.f), 1.3333, 1e-3);
    EXPECT_NEAR(seam_angle_penalty(float(-pi / 2)), 0.2204, 1e-3);
    EXPECT_NEAR(seam_angle_penalty(float(pi / 2)), 0.5265, 1e-3);
    EXPECT_NEAR(seam_angle_penalty(float(-pi / 4)), 0.4830, 1e-3);
    EXPECT_NEAR(seam_angle_penalty(float(pi / 4)), 0.6517, 1e-3);
    EXPECT_NEAR(1.f - seam_gauss(10.f, 0.f, 1.f, 0.005f), 0.45, 0.01);
    EXPECT_NEAR(1.f - seam_gauss(5.f, 0.f, 1.f, 0.005f), 0.17, 0.01);
}

TEST(SeamComparator, RulesInOrder)
{
    SeamLoop loop;
    loop.flow_width = 0.4f;
    auto make = [&](SeamPointType type, float overhang, float embedded, float angle) {
        SeamCandidate c;
        c.loop = &loop;
        c.type = type;
        c.overhang = overhang;
        c.embedded_distance = embedded;
        c.local_ccw_angle = angle;
        return c;
    };
    const SeamComparator aligned = SeamComparator::for_mode(spAligned);
    const Vector2f origin = Vector2f::Zero();
    // An enforced point beats a neutral one whatever its overhang or angle.
    EXPECT_TRUE(aligned.is_better(make(SeamPointType::Enforced, 5.f, 0.f, 0.f),
                                  make(SeamPointType::Neutral, 0.f, 0.f, -1.5f), origin));
    // Hidden (embedded below -0.5 mm) wins regardless of the angle.
    EXPECT_TRUE(aligned.is_better(make(SeamPointType::Neutral, 0.f, -0.6f, 0.f),
                                  make(SeamPointType::Neutral, 0.f, -0.4f, -1.5f), origin));
    // A concave corner beats a straight wall.
    EXPECT_TRUE(aligned.is_better(make(SeamPointType::Neutral, 0.f, 0.f, -1.57f),
                                  make(SeamPointType::Neutral, 0.f, 0.f, 0.f), origin));
    // A blocked point is never "not much worse", even against another blocked one.
    EXPECT_FALSE(aligned.is_not_much_worse(make(SeamPointType::Blocked, 0.f, 0.f, 0.f),
                                           make(SeamPointType::Blocked, 0.f, 0.f, 0.f)));
}

TEST(SeamVertexAngles, SignFollowsTurnAndStraightRunsAreZero)
{
    const Polygon square = test_shapes::square(0, 0, scaled(10.));
    const std::vector<float> lengths(4, 10.f);
    const std::vector<float> angles = compute_vertex_angles(square, lengths, 0.5f);
    for (float a : angles)
        EXPECT_NEAR(a, 3.14159265f / 2, 1e-5);
    const Polygon straight{{0, 0}, {scaled(5.), 0}, {scaled(10.), 0}, {scaled(10.), scaled(10.)}, {0, scaled(10.)}};
    const std::vector<float> l2{5.f, 5.f, 10.f, 10.f, 10.f};
    EXPECT_NEAR(compute_vertex_angles(straight, l2, 0.5f)[1], 0.f, 1e-6);
}

// The spline's basis sums to one: a constant is reproduced exactly and a
// slow drift stays within a small error.
TEST(SeamCurveFit, ConstantExactDriftClose)
{
    std::vector<Vector2f> obs;
    std::vector<float> heights, weights;
    for (int i = 0; i < 10; ++i) {
        obs.emplace_back(1.f + 0.01f * float(i), 2.f);
        heights.push_back(0.2f * float(i + 1));
        weights.push_back(1.f + float(i % 3));
    }
    for (size_t segments : {size_t(1), size_t(3)}) {
        const seam_detail::FittedCurve curve = seam_detail::fit_bspline_curve(obs, heights, weights, segments, 0);
        for (int i = 0; i < 10; ++i) {
            const Vector2f p = curve.evaluate(heights[size_t(i)]);
            EXPECT_NEAR(p.x(), obs[size_t(i)].x(), 0.01);
            EXPECT_NEAR(p.y(), 2.f, 1e-4);
        }
    }
}

// Every mode on an L-shaped wall stack: aligned modes put every layer's seam
// at one x, y and hide it in the concave corner; back takes the largest y;
// random is reproducible; each loop starts at the seam it was given.
TEST(SeamPlacer, ModesOnAnLShapedStack)
{
    struct Row
    {
        SeamPosition mode;
        bool aligned;
    };
    for (const Row &row : {Row{spAligned, true}, Row{spAlignedBack, true}, Row{spRear, true}, Row{spRandom, false},
                           Row{spNearest, false}}) {
        WallStack stack(l_shape(), 12, row.mode);
        SeamPlacer placer;
        placer.init({stack.input()}, {});
        const ObjectSeamData *data = placer.object_data(stack.identity);
        ASSERT_NE(data, nullptr);
        ASSERT_EQ(data->layers.size(), 12u);
        std::vector<Point> starts;
        for (const auto &layer : stack.layers) {
            ExtrusionLoop loop = WallStack::make_loop(l_shape(), ExtrusionKind::OuterWall);
            const double before = loop.length();
            float unsupported = 0;
            placer.place_seam(*layer, loop, Point(0, 0), unsupported);
            EXPECT_NEAR(loop.length(), before, 10.) << "mode " << int(row.mode);
            starts.push_back(loop.first_point());
        }
        if (row.aligned) {
            for (const Point &p : starts)
                EXPECT_LE(
                    (Vector2d(double(p.x), double(p.y)) - Vector2d(double(starts[0].x), double(starts[0].y))).norm(),
                    double(scaled(0.01)))
                    << "mode " << int(row.mode);
        }
        if (row.mode == spAligned) { // the concave corner
            EXPECT_LE(std::hypot(double(starts[0].x - scaled(10.)), double(starts[0].y - scaled(10.))),
                      double(scaled(0.05)));
        }
        if (row.mode == spRear) {
            EXPECT_EQ(starts[0].y, scaled(20.));
        }
        if (row.mode == spRandom) {
            WallStack again(l_shape(), 12, row.mode);
            SeamPlacer other;
            other.init({again.input()}, {});
            ExtrusionLoop loop = WallStack::make_loop(l_shape(), ExtrusionKind::OuterWall);
            float unsupported = 0;
            other.place_seam(*again.layers[3], loop, Point(0, 0), unsupported);
            EXPECT_EQ(loop.first_point(), starts[3]);
        }
    }
}

TEST(SeamPlacer, NearestFollowsTheToolPosition)
{
    const Polygon square = test_shapes::square(0, 0, scaled(20.));
    WallStack stack(square, 3, spNearest);
    SeamPlacer placer;
    placer.init({stack.input()}, {});
    for (const Point &from : {Point(scaled(25.), scaled(25.)), Point(scaled(-5.), scaled(-5.))}) {
        ExtrusionLoop loop = WallStack::make_loop(square, ExtrusionKind::OuterWall);
        float unsupported = 0;
        placer.place_seam(*stack.layers[1], loop, from, unsupported);
        const Point p = loop.first_point();
        EXPECT_LT(std::hypot(double(p.x - from.x), double(p.y - from.y)), double(scaled(10.)));
    }
}

TEST(SeamPlacer, LayerWithoutWallsGetsOnePlaceholderCandidate)
{
    WallStack stack(test_shapes::square(0, 0, scaled(10.)), 2, spAligned);
    stack.layers[1]->get_region(0)->perimeters.clear();
    SeamPlacer placer;
    placer.init({stack.input()}, {});
    const LayerSeamData &top = placer.object_data(stack.identity)->layers[1];
    ASSERT_EQ(top.candidates.size(), 1u);
    EXPECT_EQ(top.candidates[0].position.x(), 0.f);
    EXPECT_EQ(top.candidates[0].type, SeamPointType::Neutral);
}

TEST(SeamPlacer, CancelStopsInit)
{
    WallStack stack(test_shapes::square(0, 0, scaled(10.)), 2, spAligned);
    SeamPlacer placer;
    EXPECT_THROW(placer.init({stack.input()}, [] { throw CanceledException(); }), CanceledException);
}

// A sample in the middle of a cube face sees 15 of its 25 rays escape (the
// two rings that point into the face are blocked by it): 1 - 10 x 0.04. In
// the aligned-back mode a face looking to the back (+y) gets 0.1 more and one
// looking to the front (-y) 1.0 more.
TEST(SeamVisibility, FaceCentreOfACube)
{
    const indexed_triangle_set cube = its_make_cube(20., 20., 20.);
    const AabbTree tree = make_triangle_aabb_tree(cube.vertices, cube.indices);
    SurfaceSamples samples;
    samples.positions = {Vector3f(10.f, 20.f, 10.f), Vector3f(10.f, 0.f, 10.f)};
    samples.normals = {Vector3f(0.f, 1.f, 0.f), Vector3f(0.f, -1.f, 0.f)};
    samples.triangle_indices = {0, 0};
    const std::vector<float> plain =
        seam_detail::raycast_visibility(tree, cube, samples, cube.indices.size(), spAligned);
    EXPECT_NEAR(plain[0], 0.6f, 1e-5);
    EXPECT_NEAR(plain[1], 0.6f, 1e-5);
    const std::vector<float> back =
        seam_detail::raycast_visibility(tree, cube, samples, cube.indices.size(), spAlignedBack);
    EXPECT_NEAR(back[0], 0.7f, 1e-5);
    EXPECT_NEAR(back[1], 1.6f, 1e-5);
}

// Whichever vertical edge is painted as enforcer, every layer's seam lies on it.
TEST(SeamPainting, EnforcedEdgeTakesEverySeam)
{
    for (const Vector2d &corner : cube_corners) {
        PaintedCube cube;
        PaintedCube::paint_edge(*cube.part, corner.x(), corner.y(), EnforcerBlockerType::Enforcer);
        ASSERT_TRUE(cube.part->paint_seam.has_facets(int(EnforcerBlockerType::Enforcer)));
        const std::vector<Vector2d> seams = cube.seams();
        ASSERT_EQ(seams.size(), painted_layer_count);
        for (size_t i = 0; i < seams.size(); ++i)
            EXPECT_LE((seams[i] - corner).norm(), on_edge_tolerance_mm)
                << "corner " << corner.transpose() << ", layer " << i << " seam " << seams[i].transpose();
    }
}

// A blocker on the edge the seams would take moves every seam off it.
TEST(SeamPainting, BlockedEdgeRepelsTheSeam)
{
    for (const SeamPosition mode : {spAligned, spRear, spNearest}) {
        const Vector2d corner = PaintedCube(mode).seams().front();
        PaintedCube cube(mode);
        PaintedCube::paint_edge(*cube.part, corner.x(), corner.y(), EnforcerBlockerType::Blocker);
        const std::vector<Vector2d> seams = cube.seams();
        for (size_t i = 0; i < seams.size(); ++i)
            EXPECT_GT((seams[i] - corner).norm(), on_edge_tolerance_mm)
                << "mode " << int(mode) << ", blocked " << corner.transpose() << ", layer " << i;
    }
}

// Seam painting counts on whatever volume carries it, a modifier too.
TEST(SeamPainting, EnforcerOnAModifierTakesTheSeam)
{
    const Vector2d plain = PaintedCube().seams().front();
    const Vector2d corner = (plain - cube_corners[0]).norm() > on_edge_tolerance_mm ? cube_corners[0] : cube_corners[2];
    PaintedCube cube;
    ModelVolume *modifier = cube.object->add_volume(
        TriangleMesh(its_make_cube(painted_cube_mm, painted_cube_mm, cube.height())), VolumeKind::ModifierPart, false);
    PaintedCube::paint_edge(*modifier, corner.x(), corner.y(), EnforcerBlockerType::Enforcer);
    for (const Vector2d &seam : cube.seams())
        EXPECT_LE((seam - corner).norm(), on_edge_tolerance_mm) << seam.transpose();
}

// Painting that leaves no seam enforcer or blocker keeps the seams exactly
// as they are without any: seam painting erased again, and support painting.
TEST(SeamPainting, NoEffectiveSeamPaintingChangesNothing)
{
    const PaintedCube plain;
    SeamPlacer reference;
    reference.init({plain.input()}, {});

    PaintedCube erased;
    PaintedCube::paint_edge(*erased.part, 0., 0., EnforcerBlockerType::Enforcer);
    PaintedCube::paint_edge(*erased.part, 0., 0., EnforcerBlockerType::None);
    EXPECT_FALSE(erased.part->paint_seam.has_facets(int(EnforcerBlockerType::Enforcer)));

    PaintedCube supports;
    PaintedCube::paint_edge(*supports.part, 0., 0., EnforcerBlockerType::Enforcer, &ModelVolume::paint_supports);
    PaintedCube::paint_edge(*supports.part, painted_cube_mm, 0., EnforcerBlockerType::Blocker,
                            &ModelVolume::paint_supports);
    ASSERT_TRUE(supports.part->paint_supports.has_facets(int(EnforcerBlockerType::Enforcer)));

    for (const PaintedCube *cube : {&erased, &supports}) {
        SeamPlacer placer;
        placer.init({cube->input()}, {});
        const ObjectSeamData &a = *reference.object_data(plain.stack.identity);
        const ObjectSeamData &b = *placer.object_data(cube->stack.identity);
        ASSERT_EQ(a.layers.size(), b.layers.size());
        for (size_t i = 0; i < a.layers.size(); ++i) {
            ASSERT_EQ(a.layers[i].candidates.size(), b.layers[i].candidates.size()) << "layer " << i;
            for (size_t k = 0; k < a.layers[i].candidates.size(); ++k) {
                const SeamCandidate &x = a.layers[i].candidates[k], &y = b.layers[i].candidates[k];
                EXPECT_EQ(x.position, y.position);
                EXPECT_EQ(x.type, y.type);
                EXPECT_EQ(x.central_enforcer, y.central_enforcer);
                EXPECT_EQ(x.visibility, y.visibility);
            }
            ASSERT_EQ(a.layers[i].loops.size(), b.layers[i].loops.size());
            for (size_t k = 0; k < a.layers[i].loops.size(); ++k) {
                EXPECT_EQ(a.layers[i].loops[k].seam_index, b.layers[i].loops[k].seam_index);
                EXPECT_EQ(a.layers[i].loops[k].final_seam_position, b.layers[i].loops[k].final_seam_position);
            }
        }
    }
}
