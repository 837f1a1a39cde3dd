// Feeds project-file painting text (one "facet digits" pair a line) to the
// painted-facet record, then reads the record back every way the model does:
// it must neither crash nor hang, a facet's text must read back as written
// (upper-case hexadecimal, other characters as 0), and the trees a selector
// rebuilds from it must cover the cube once and store back unchanged.

#include "FuzzCheck.hpp"
#include "core/model/Model.hpp"
#include "core/model/TriangleSelector.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

namespace {

// The cube the painting is applied to has this many facets, and this area (mm^2).
constexpr int k_cube_facets = 12;
constexpr double k_cube_area = 6.;
// Single-precision midpoints lose a little area at every split.
constexpr double k_area_tolerance = 1e-3;

// The text as the record stores it: every character that is no upper-case
// hexadecimal digit reads as 0.
std::string normalised(const std::string &text)
{
    std::string out = text;
    for (char &c : out)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')))
            c = '0';
    return out;
}

double area_of(const Lamvex::indexed_triangle_set &its)
{
    double a = 0.;
    for (const Lamvex::Vector3i &f : its.indices) {
        const Lamvex::Vector3d p0 = its.vertices[size_t(f[0])].cast<double>();
        const Lamvex::Vector3d p1 = its.vertices[size_t(f[1])].cast<double>();
        const Lamvex::Vector3d p2 = its.vertices[size_t(f[2])].cast<double>();
        a += 0.5 * (p1 - p0).cross(p2 - p0).norm();
    }
    return a;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace Lamvex;
    Model model;
    ModelObject *o = model.add_object("cube", "", TriangleMesh(its_make_cube(1., 1., 1.)));
    ModelVolume *v = o->volumes.front();
    std::istringstream in(std::string(reinterpret_cast<const char *>(data), size));
    std::string line;
    int last = -1;
    while (std::getline(in, line)) {
        const size_t space = line.find(' ');
        if (space == std::string::npos || space == 0 || space > 6)
            continue;
        int facet = 0;
        for (size_t i = 0; i < space; ++i)
            facet = facet * 10 + (line[i] >= '0' && line[i] <= '9' ? line[i] - '0' : 0);
        const std::string text = line.substr(space + 1);
        // Loaders give facets in increasing order, each once.
        if (facet <= last || facet >= k_cube_facets)
            continue;
        last = facet;
        v->paint_color.set_triangle_from_string(facet, text);
        fuzz_check(v->paint_color.get_triangle_as_string(facet) == normalised(text));
    }
    for (int state = 0; state < 300; state += 7)
        (void)v->paint_color.has_facets(state);
    const std::vector<int> extruders = v->get_painted_extruders();
    fuzz_check(!extruders.empty());
    for (int e : extruders)
        fuzz_check(e >= 1 && e <= 255);
    Model copy(model);
    fuzz_check(copy.objects.front()->volumes.front()->paint_color.data() == v->paint_color.data());

    double covered = 0.;
    for (const indexed_triangle_set &its : v->paint_color.get_facets_by_state(*v))
        covered += area_of(its);
    fuzz_check(std::abs(covered - k_cube_area) < k_area_tolerance);
    const indexed_triangle_set strict = v->paint_color.get_facets_strict(*v, EnforcerBlockerType::None);
    fuzz_check(strict.indices_valid());
    TriangleSelector first(v->mesh());
    first.deserialize(v->paint_color.data());
    const PaintingData rebuilt = first.serialize();
    TriangleSelector second(v->mesh());
    second.deserialize(rebuilt);
    fuzz_check(second.serialize() == rebuilt);
    v->delete_painted_filament(4, 2, 1);
    return 0;
}
