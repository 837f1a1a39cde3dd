// Loading and repairing large STL files (a smooth sphere, a scan-like geodesic
// sphere with exact and with jittered corners), and slicing a large mesh.

#include "core/mesh/MeshSlicer.hpp"
#include "core/mesh/Stl.hpp"
#include "core/mesh/TriangleMesh.hpp"
#include "core/utils/AtomicFile.hpp"

#include <benchmark/benchmark.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <cstdio>
#include <string>
#include <unistd.h>

using namespace Lamvex;

namespace {

// A sphere of radius 50 mm with about a million facets (2n(m - 1), n = 2m).
const indexed_triangle_set &million_facet_sphere()
{
    static const indexed_triangle_set its = its_make_sphere(50., M_PI / 500.);
    return its;
}

const std::string &million_facet_stl()
{
    static const std::string path = [] {
        std::string p = "/tmp/lamvex_bench_mesh_" + std::to_string(::getpid()) + ".stl";
        its_write_stl_binary(million_facet_sphere(), p);
        return p;
    }();
    return path;
}

struct RemoveFile
{
    ~RemoveFile() { std::remove(million_facet_stl().c_str()); }
};

void BM_LoadAndRepairStl(benchmark::State &state)
{
    const std::string &path = million_facet_stl();
    static RemoveFile cleanup;
    for (auto _ : state) {
        TriangleMesh m;
        bool ok = m.read_stl(path, state.range(0) != 0);
        if (!ok)
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(m.stats.volume);
    }
    state.counters["facets"] = double(million_facet_sphere().indices.size());
}
BENCHMARK(BM_LoadAndRepairStl)->Arg(1)->Arg(0)->ArgName("repair")->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SliceMeshEx(benchmark::State &state)
{
    const indexed_triangle_set &its = million_facet_sphere();
    std::vector<float> zs;
    for (float z = -50.f + 0.1f; z < 50.f; z += 0.2f)
        zs.push_back(z);
    tbb::task_arena arena(int(state.range(0)));
    for (auto _ : state) {
        std::vector<ExPolygons> out;
        arena.execute([&] { out = slice_mesh_ex(its, zs, SliceMeshExParams()); });
        benchmark::DoNotOptimize(out);
    }
    state.counters["facets"] = double(its.indices.size());
    state.counters["layers"] = double(zs.size());
}
BENCHMARK(BM_SliceMeshEx)->Arg(1)->Arg(15)->ArgName("threads")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// ---- loading scans: a geodesic sphere and the same with jittered corners ----

// Icosahedron corners on the unit sphere.
std::array<Vector3d, 12> icosahedron_corners()
{
    const double t = (1. + std::sqrt(5.)) / 2.;
    std::array<Vector3d, 12> c = {Vector3d(-1, t, 0), Vector3d(1, t, 0), Vector3d(-1, -t, 0), Vector3d(1, -t, 0),
                                  Vector3d(0, -1, t), Vector3d(0, 1, t), Vector3d(0, -1, -t), Vector3d(0, 1, -t),
                                  Vector3d(t, 0, -1), Vector3d(t, 0, 1), Vector3d(-t, 0, -1), Vector3d(-t, 0, 1)};
    for (Vector3d &v : c)
        v.normalize();
    return c;
}

constexpr int k_icosahedron_faces[20][3] = {{0, 11, 5}, {0, 5, 1},  {0, 1, 7},   {0, 7, 10}, {0, 10, 11},
                                            {1, 5, 9},  {5, 11, 4}, {11, 10, 2}, {10, 7, 6}, {7, 1, 8},
                                            {3, 9, 4},  {3, 4, 2},  {3, 2, 6},   {3, 6, 8},  {3, 8, 9},
                                            {4, 9, 5},  {2, 4, 11}, {6, 2, 10},  {8, 6, 7},  {9, 8, 1}};

constexpr double k_scan_radius_mm = 50.;
// Round-off of exporters that store corners per facet: about 0.2 um.
constexpr double k_corner_jitter_mm = 0.0002;
constexpr uint32_t k_jitter_seed = 20240611;

// Binary STL of an icosahedron whose faces are cut into n x n triangles
// (20 n^2 facets) pushed onto a sphere. A point shared by several faces is
// computed from its integer weights in the order of the icosahedron's corner
// numbers, so every face gets the same bits for it and edges match exactly.
// With `jitter`, every corner of every facet moves by up to 0.2 um on each axis.
std::string geodesic_sphere_stl(int n, bool jitter)
{
    const auto corners = icosahedron_corners();
    std::mt19937 rng(k_jitter_seed);
    std::uniform_real_distribution<double> offset(-k_corner_jitter_mm, k_corner_jitter_mm);
    const uint32_t facets = uint32_t(20 * n * n);
    std::string bytes(80 + 4 + size_t(facets) * 50, '\0');
    const char label[] = "geodesic sphere benchmark";
    std::memcpy(&bytes[0], label, sizeof(label) - 1);
    std::memcpy(&bytes[80], &facets, 4); // x86-64 is little endian like STL
    char *out = &bytes[84];
    auto point = [&](const int f[3], int i, int j) {
        // Weights (n - i - j, i, j) of the face's corners, summed by corner number.
        std::array<std::pair<int, int>, 3> w = {{{f[0], n - i - j}, {f[1], i}, {f[2], j}}};
        std::sort(w.begin(), w.end());
        Vector3d p(0., 0., 0.);
        for (const auto &[corner, weight] : w)
            p += corners[corner] * double(weight);
        return Vector3d(p.normalized() * k_scan_radius_mm);
    };
    auto put = [&](const Vector3d &p) {
        for (int k = 0; k < 3; ++k) {
            float c = float(p[k] + (jitter ? offset(rng) : 0.));
            std::memcpy(out, &c, 4);
            out += 4;
        }
    };
    auto facet = [&](const Vector3d &a, const Vector3d &b, const Vector3d &c) {
        out += 12; // zero normal: the loader recomputes it
        put(a);
        put(b);
        put(c);
        out += 2;
    };
    for (const auto &f : k_icosahedron_faces)
        for (int j = 0; j < n; ++j)
            for (int i = 0; i + j < n; ++i) {
                facet(point(f, i, j), point(f, i + 1, j), point(f, i, j + 1));
                if (i + j + 1 < n)
                    facet(point(f, i + 1, j), point(f, i + 1, j + 1), point(f, i, j + 1));
            }
    return bytes;
}

// The scan files are written once per run and removed at exit.
const std::string &geodesic_sphere_file(int n, bool jitter)
{
    static std::map<std::pair<int, bool>, std::string> paths;
    static struct Cleanup
    {
        ~Cleanup()
        {
            for (const auto &p : paths)
                std::remove(p.second.c_str());
        }
    } cleanup;
    auto it = paths.find({n, jitter});
    if (it == paths.end()) {
        std::string p = "/tmp/lamvex_bench_sphere_" + std::to_string(::getpid()) + "_" + std::to_string(n) +
                        (jitter ? "_jitter" : "") + ".stl";
        write_file_atomically(p, geodesic_sphere_stl(n, jitter));
        it = paths.emplace(std::make_pair(n, jitter), p).first;
    }
    return it->second;
}

// Load and repair of a scan-like sphere; arguments: subdivision n (20 n^2
// facets) and whether the corners are jittered.
void BM_LoadAndRepairGeodesicSphere(benchmark::State &state)
{
    const int n = int(state.range(0));
    const bool jitter = state.range(1) != 0;
    const std::string &path = geodesic_sphere_file(n, jitter);
    for (auto _ : state) {
        TriangleMesh m;
        if (!m.read_stl(path, true))
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(m.stats.volume);
        state.counters["open_edges"] = double(m.stats.open_edges);
        state.counters["parts"] = double(m.stats.number_of_parts);
    }
    state.counters["facets"] = double(20 * n * n);
}
// n = 54, 108, 208 and 447 give 58k, 233k, 865k and 4.0M facets.
BENCHMARK(BM_LoadAndRepairGeodesicSphere)
    ->ArgsProduct({{54, 108, 208, 447}, {0, 1}})
    ->ArgNames({"n", "jitter"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// The exact and nearby linking passes alone on the geodesic sphere (exact or
// jittered corners); arguments as above.
void BM_LinkGeodesicSphere(benchmark::State &state)
{
    const int n = int(state.range(0));
    const bool jitter = state.range(1) != 0;
    stl_mesh_record loaded;
    if (!stl_load_file(loaded, geodesic_sphere_file(n, jitter))) {
        state.SkipWithError("read failed");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        stl_mesh_record rec = loaded;
        state.ResumeTiming();
        stl_link_exact(rec);
        if (jitter)
            stl_link_nearby(rec, rec.stats.min_edge_extent);
        benchmark::DoNotOptimize(rec.stats.faces_linked_3);
    }
    state.counters["facets"] = double(20 * n * n);
}
BENCHMARK(BM_LinkGeodesicSphere)
    ->ArgsProduct({{208, 447}, {0, 1}})
    ->ArgNames({"n", "jitter"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// Binary STL of the surface of a cube of n x n x n cells of `cell` mm placed
// at `origin` mm on every axis, two facets per cell face (12 n^2 facets):
// corners on a regular lattice, the pattern of subdivided and voxel-like
// meshes.
std::string lattice_cube_stl(int n, float cell, float origin)
{
    const uint32_t facets = uint32_t(12 * n * n);
    std::string bytes(80 + 4 + size_t(facets) * 50, '\0');
    std::memcpy(&bytes[80], &facets, 4);
    char *out = &bytes[84];
    auto put = [&](const Vector3f &p) {
        std::memcpy(out, p.data(), 12);
        out += 12;
    };
    auto facet = [&](const Vector3f &a, const Vector3f &b, const Vector3f &c) {
        out += 12;
        put(a);
        put(b);
        put(c);
        out += 2;
    };
    // Each side: axis a fixed at 0 or n, the two other axes u, v span the grid;
    // corners ordered counter-clockwise seen from outside.
    for (int a = 0; a < 3; ++a)
        for (int side = 0; side < 2; ++side) {
            const int u = (a + 1) % 3, v = (a + 2) % 3;
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j) {
                    auto corner = [&](int di, int dj) {
                        Vector3f p;
                        p[a] = origin + cell * float(side * n);
                        p[u] = origin + cell * float(i + di);
                        p[v] = origin + cell * float(j + dj);
                        return p;
                    };
                    if (side == 1) {
                        facet(corner(0, 0), corner(1, 0), corner(1, 1));
                        facet(corner(0, 0), corner(1, 1), corner(0, 1));
                    } else {
                        facet(corner(0, 0), corner(1, 1), corner(1, 0));
                        facet(corner(0, 0), corner(0, 1), corner(1, 1));
                    }
                }
        }
    return bytes;
}

// Load and repair of the lattice cube; arguments: cells per side n, and
// whether the cells are fine (1/64 mm) and far from the origin (100 mm), as on
// a subdivided scan, or 1 mm at the origin.
void BM_LoadAndRepairLatticeCube(benchmark::State &state)
{
    const int n = int(state.range(0));
    const bool fine = state.range(1) != 0;
    static std::map<std::pair<int, bool>, std::string> paths;
    auto it = paths.find({n, fine});
    if (it == paths.end()) {
        std::string p = "/tmp/lamvex_bench_lattice_" + std::to_string(::getpid()) + "_" + std::to_string(n) +
                        (fine ? "_fine" : "") + ".stl";
        write_file_atomically(p, fine ? lattice_cube_stl(n, 1.f / 64.f, 100.f) : lattice_cube_stl(n, 1.f, 0.f));
        it = paths.emplace(std::make_pair(n, fine), p).first;
    }
    for (auto _ : state) {
        TriangleMesh m;
        if (!m.read_stl(it->second, true))
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(m.stats.volume);
        state.counters["open_edges"] = double(m.stats.open_edges);
        state.counters["parts"] = double(m.stats.number_of_parts);
    }
    std::remove(it->second.c_str());
    paths.erase(it);
    state.counters["facets"] = double(12 * n * n);
}
// n = 144 and 577 give 249k and 4.0M facets.
BENCHMARK(BM_LoadAndRepairLatticeCube)
    ->ArgsProduct({{144, 577}, {0, 1}})
    ->ArgNames({"n", "fine"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace
