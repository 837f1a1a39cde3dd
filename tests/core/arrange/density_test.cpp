// Packing density beside a simple shelf packer written here: items sorted by
// height fill rows left to right, rows fill plates bottom to top. The engine
// must need no more plates than the shelves for these sets.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>

#include "ArrangeCheck.hpp"
#include "core/arrange/Arrange.hpp"

using namespace Lamvex;
using namespace Lamvex::arrangement;
using namespace ArrangeTest;

namespace {

const double k_bed_mm = 256.;
const double k_margin_mm = 1.; // inflation of every item: gaps of 2 mm

// Plates the shelf packer needs for boxes (w, h) in mm, gaps included.
int shelf_plates(std::vector<std::pair<double, double>> boxes, double gap)
{
    for (auto &b : boxes)
        if (b.first < b.second)
            std::swap(b.first, b.second); // lying flat: rows stay low
    std::stable_sort(boxes.begin(), boxes.end(), [](const auto &a, const auto &b) { return a.second > b.second; });
    int plates = 1;
    double x = 0., y = 0., row = 0.;
    for (const auto &b : boxes) {
        const double w = b.first + gap;
        const double h = b.second + gap;
        if (x + w > k_bed_mm + gap) {
            y += row;
            x = 0.;
            row = 0.;
        }
        if (y + h > k_bed_mm + gap) {
            ++plates;
            y = 0.;
            x = 0.;
            row = 0.;
        }
        x += w;
        row = std::max(row, h);
    }
    return plates;
}

ExPolygon disc(double d)
{
    std::vector<std::pair<double, double>> pts;
    for (int k = 0; k < 48; ++k)
        pts.emplace_back(d / 2 * std::cos(2 * M_PI * k / 48), d / 2 * std::sin(2 * M_PI * k / 48));
    return points_mm(pts);
}

struct DensityCase
{
    const char *name;
    std::function<ArrangePolygonList()> make;
    bool rotations;
};

ArrangePolygonList repeat(const ExPolygon &e, int n)
{
    ArrangePolygonList out;
    for (int i = 0; i < n; ++i) {
        ArrangePolygon r;
        r.outline = e;
        r.inflate_by = scaled(k_margin_mm);
        r.extruder_ids = {1};
        r.name = std::to_string(i);
        out.push_back(r);
    }
    return out;
}

} // namespace

TEST(ArrangeDensity, NoMorePlatesThanShelves)
{
    std::mt19937 gen(77);
    std::uniform_real_distribution<double> size(10., 70.);
    const std::vector<DensityCase> cases = {
        {"squares 40", [] { return repeat(rect_mm(40, 40), 60); }, false},
        {"rectangles 60x25", [] { return repeat(rect_mm(60, 25), 60); }, false},
        {"bars 200x12 turned", [] { return repeat(rect_mm(12, 200), 30); }, true},
        {"discs 50", [] { return repeat(disc(50), 40); }, false},
        {"mixed",
         [&] {
             ArrangePolygonList out;
             for (int i = 0; i < 60; ++i) {
                 ArrangePolygonList one = repeat(i % 3 == 2 ? disc(size(gen)) : rect_mm(size(gen), size(gen)), 1);
                 out.push_back(one.front());
             }
             return out;
         },
         true},
        {"many tiny 4x4", [] { return repeat(rect_mm(4, 4), 400); }, false},
    };
    std::printf("%-22s %8s %8s %8s\n", "set", "density", "plates", "shelves");
    for (const DensityCase &c : cases) {
        ArrangePolygonList items = c.make();
        std::vector<std::pair<double, double>> boxes;
        double area = 0.;
        for (const ArrangePolygon &r : items) {
            const BoundingBox bb(r.outline.contour.points);
            boxes.emplace_back(unscale(bb.size().x), unscale(bb.size().y));
            area += unscale_area(std::abs(r.outline.contour.area()));
        }
        ArrangeParams p;
        p.progress_callback = nullptr;
        p.allow_rotations = c.rotations;
        const Points bed = rect_bed_mm(k_bed_mm, k_bed_mm);
        arrange_items(items, bed, p);
        int plates = 0;
        for (const ArrangePolygon &r : items) {
            ASSERT_GE(r.bed_idx, 0) << c.name;
            plates = std::max(plates, r.bed_idx + 1);
        }
        const int shelves = shelf_plates(boxes, 2 * k_margin_mm);
        const double density = area / (plates * k_bed_mm * k_bed_mm);
        std::printf("%-22s %8.3f %8d %8d\n", c.name, density, plates, shelves);
        EXPECT_LE(plates, shelves) << c.name;
        EXPECT_EQ(check_arrangement(items, {}, bed), "") << c.name;
    }
}
