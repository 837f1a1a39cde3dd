// Regression tests of STL import faults: edge linking that degenerated on
// large, regular or jittered meshes, duplicated facets that survived repair,
// and files that were read whole (or blocked) before being refused.

#include "mesh_test_utils.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <future>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

using namespace mesh_test;

namespace {

using Soup = std::vector<std::array<Vector3f, 3>>;

// A flat n x n grid of unit squares, two facets each, in the plane z = 0.
Soup flat_grid(int n, float cell = 1.f)
{
    Soup out;
    auto p = [cell](int i, int j) { return Vector3f(cell * float(i), cell * float(j), 0.f); };
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            out.push_back({p(i, j), p(i + 1, j), p(i + 1, j + 1)});
            out.push_back({p(i, j), p(i + 1, j + 1), p(i, j + 1)});
        }
    return out;
}

// Closed surface of an n x n x n lattice of unit cubes, outward facets.
Soup lattice_cube(int n)
{
    Soup out;
    for (int a = 0; a < 3; ++a)
        for (int side = 0; side < 2; ++side) {
            const int u = (a + 1) % 3, v = (a + 2) % 3;
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j) {
                    auto c = [&](int di, int dj) {
                        Vector3f q;
                        q[a] = float(side * n);
                        q[u] = float(i + di);
                        q[v] = float(j + dj);
                        return q;
                    };
                    if (side == 1) {
                        out.push_back({c(0, 0), c(1, 0), c(1, 1)});
                        out.push_back({c(0, 0), c(1, 1), c(0, 1)});
                    } else {
                        out.push_back({c(0, 0), c(1, 1), c(1, 0)});
                        out.push_back({c(0, 0), c(0, 1), c(1, 1)});
                    }
                }
        }
    return out;
}

// Facets drawn from a small pool of points: edges shared by one, two or many
// facets, in both directions, in any order.
Soup random_soup(unsigned seed, int facets, int pool)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> pick(0, pool - 1);
    std::uniform_int_distribution<int> coord(-3, 3);
    std::vector<Vector3f> points;
    for (int i = 0; i < pool; ++i)
        points.emplace_back(float(coord(rng)) * 0.5f, float(coord(rng)), float(coord(rng)) * 0.25f);
    Soup out;
    while (int(out.size()) < facets) {
        const Vector3f &a = points[size_t(pick(rng))], &b = points[size_t(pick(rng))], &c = points[size_t(pick(rng))];
        if (a != b && b != c && a != c)
            out.push_back({a, b, c});
    }
    return out;
}

// Every corner of every facet moved by up to `amount` mm on each axis.
Soup jittered(Soup soup, float amount, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-amount, amount);
    for (auto &f : soup)
        for (Vector3f &v : f)
            v += Vector3f(d(rng), d(rng), d(rng));
    return soup;
}

// The exact linking by its definition: edges in facet and edge order; each
// takes the first still waiting edge of another facet with the same two end
// points, in either direction. The neighbour across the edge and its corner
// off the edge (+3 when both facets run the edge the same way) are recorded.
std::vector<stl_face_links> brute_force_exact_links(const stl_mesh_record &rec)
{
    struct Waiting
    {
        int facet, edge;
    };
    std::vector<Waiting> waiting;
    std::vector<stl_face_links> links(rec.stats.facet_count);
    auto end = [&rec](int facet, int edge, int which) {
        return rec.facets[size_t(facet)].vertices[size_t((edge + which) % 3)];
    };
    for (int i = 0; i < int(rec.stats.facet_count); ++i)
        for (int j = 0; j < 3; ++j) {
            const Vector3f a = end(i, j, 0), b = end(i, j, 1);
            auto it = std::find_if(waiting.begin(), waiting.end(), [&](const Waiting &w) {
                const Vector3f c = end(w.facet, w.edge, 0), d = end(w.facet, w.edge, 1);
                return w.facet != i && ((a == c && b == d) || (a == d && b == c));
            });
            if (it == waiting.end()) {
                waiting.push_back({i, j});
                continue;
            }
            const bool same_direction = a == end(it->facet, it->edge, 0);
            const int8_t back = same_direction ? 3 : 0;
            links[size_t(i)].neighbor[size_t(j)] = it->facet;
            links[size_t(i)].far_corner[size_t(j)] = int8_t((it->edge + 2) % 3 + back);
            links[size_t(it->facet)].neighbor[size_t(it->edge)] = i;
            links[size_t(it->facet)].far_corner[size_t(it->edge)] = int8_t((j + 2) % 3 + back);
            waiting.erase(it);
        }
    return links;
}

void expect_same_links(const std::vector<stl_face_links> &got, const std::vector<stl_face_links> &want,
                       const std::string &what)
{
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].neighbor, want[i].neighbor) << what << ", facet " << i;
        EXPECT_EQ(got[i].far_corner, want[i].far_corner) << what << ", facet " << i;
    }
}

void expect_same_records(const stl_mesh_record &got, const stl_mesh_record &want, const std::string &what)
{
    ASSERT_EQ(got.stats.facet_count, want.stats.facet_count) << what;
    expect_same_links(got.links, want.links, what);
    for (size_t i = 0; i < got.facets.size(); ++i)
        EXPECT_EQ(got.facets[i].vertices, want.facets[i].vertices) << what << ", facet " << i;
    EXPECT_EQ(got.stats.edges_fixed, want.stats.edges_fixed) << what;
    EXPECT_EQ(got.stats.faces_linked_1, want.stats.faces_linked_1) << what;
    EXPECT_EQ(got.stats.faces_linked_2, want.stats.faces_linked_2) << what;
    EXPECT_EQ(got.stats.faces_linked_3, want.stats.faces_linked_3) << what;
}

struct SoupCase
{
    std::string what;
    Soup soup;
};

std::vector<SoupCase> linking_cases()
{
    std::vector<SoupCase> cases = {
        {"flat grid", flat_grid(12)},
        {"flat grid of fine cells far from the origin",
         [] {
             Soup s = flat_grid(10, 1.f / 64.f);
             for (auto &f : s)
                 for (Vector3f &v : f)
                     v += Vector3f(100.f, 100.f, 100.f);
             return s;
         }()},
        {"lattice cube", lattice_cube(6)},
    };
    for (unsigned seed = 1; seed <= 6; ++seed)
        cases.push_back({"random soup " + std::to_string(seed), random_soup(seed, 60 + 40 * int(seed), 12)});
    // The same facets in another order link differently; both must agree.
    Soup shuffled = lattice_cube(5);
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
    cases.push_back({"shuffled lattice cube", shuffled});
    return cases;
}

} // namespace

// The exact-linking hash degenerated on large and regular meshes (seconds to
// minutes); the table replacing it must keep exactly the same links.
TEST(StlImportFaults, ExactLinkingHashDegenerated_SameLinksAsBruteForce)
{
    for (const SoupCase &c : linking_cases()) {
        stl_mesh_record hashed = record_of(c.soup);
        stl_mesh_record scanned = hashed;
        stl_link_exact(hashed);
        stl_link_exact(scanned, stl_edge_search::linear_scan);
        // The reference links the facets that the pass kept (random soups
        // repeat some facets).
        expect_same_links(hashed.links, brute_force_exact_links(hashed), c.what);
        expect_same_records(hashed, scanned, c.what);
        EXPECT_EQ(hashed.stats.min_edge_extent, scanned.stats.min_edge_extent) << c.what;
    }
}

// Loading a file whose shared corners differ by float round-off (~0.2 um) took
// minutes: the nearby linking must stay a hashed lookup with the results of
// comparing every open edge with every other.
TEST(StlImportFaults, NearbyLinkingOfJitteredCornersWasQuadratic_SameResultsAsLinearScan)
{
    const float jitter_mm = 0.0002f;
    unsigned seed = 100;
    for (const SoupCase &c : linking_cases()) {
        for (float tolerance : {0.001f, 0.05f, 0.3f}) {
            stl_mesh_record hashed = record_of(jittered(c.soup, jitter_mm, ++seed));
            stl_link_exact(hashed);
            stl_mesh_record scanned = hashed;
            stl_link_nearby(hashed, tolerance);
            stl_link_nearby(scanned, tolerance, stl_edge_search::linear_scan);
            expect_same_records(hashed, scanned, c.what + ", tolerance " + std::to_string(tolerance));
        }
    }
    // And the repaired mesh of a jittered closed surface is closed again.
    TempDir dir;
    write_file(dir.file("jittered.stl"), binary_stl(jittered(lattice_cube(8), jitter_mm, 3)));
    TriangleMesh mesh;
    ASSERT_TRUE(mesh.read_stl(dir.file("jittered.stl"), true));
    EXPECT_EQ(mesh.stats.number_of_facets, 12u * 64u);
    EXPECT_EQ(mesh.stats.open_edges, 0);
    EXPECT_EQ(mesh.stats.number_of_parts, 1);
    EXPECT_NEAR(mesh.stats.volume, 512.f, 0.05f);
}

// Duplicated facets survived the repair: they linked with the original's
// neighbours, split the part along their edges and added to the volume.
TEST(StlImportFaults, DuplicateFacetsSurvivedRepair_DroppedAndCounted)
{
    const Soup cube = soup(its_make_cube(2., 3., 4.));
    struct Case
    {
        const char *what;
        std::vector<size_t> copied; // facets of the cube appended once more
        int rotate;                 // copies start at this corner
    } cases[] = {
        {"one copy", {5}, 0},
        {"copies with their corners rotated", {0, 7, 11}, 1},
        {"every facet twice", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 2},
        {"one facet three times", {3, 3}, 0},
    };
    TempDir dir;
    for (const Case &c : cases) {
        Soup file = cube;
        for (size_t i : c.copied) {
            const auto &f = cube[i];
            file.push_back({f[size_t(c.rotate) % 3], f[size_t(c.rotate + 1) % 3], f[size_t(c.rotate + 2) % 3]});
        }
        std::mt19937 rng(1);
        std::shuffle(file.begin(), file.end(), rng);
        write_file(dir.file("dup.stl"), binary_stl(file));
        TriangleMesh mesh;
        ASSERT_TRUE(mesh.read_stl(dir.file("dup.stl"), true)) << c.what;
        EXPECT_EQ(mesh.stats.number_of_facets, 12u) << c.what;
        EXPECT_EQ(mesh.stats.number_of_parts, 1) << c.what;
        EXPECT_EQ(mesh.stats.open_edges, 0) << c.what;
        EXPECT_NEAR(mesh.stats.volume, 24.f, 1e-4f) << c.what;
        EXPECT_EQ(mesh.stats.repair_counters.facets_removed, int(c.copied.size())) << c.what;
        EXPECT_TRUE(closed_and_consistent(mesh.its)) << c.what;

        stl_mesh_record rec = record_of(file);
        stl_link_exact(rec);
        EXPECT_EQ(rec.stats.duplicate_facets, int(c.copied.size())) << c.what;
        EXPECT_EQ(rec.stats.degenerate_facets, 0) << c.what;
    }
    // A file without copies loses nothing.
    stl_mesh_record rec = record_of(cube);
    stl_link_exact(rec);
    EXPECT_EQ(rec.stats.facet_count, 12u);
    EXPECT_EQ(rec.stats.facets_removed, 0);
}

// A binary file whose size contradicted its facet count was read whole before
// being refused: a sparse file of a terabyte could not even be allocated.
TEST(StlImportFaults, SizeContradictingHeaderWasReadWhole_RefusedFromTheHeader)
{
    TempDir dir;
    const std::string path = dir.file("sparse.stl");
    write_file(path, binary_stl(soup(its_make_cube(1., 1., 1.))));
    // The header still says 12 facets; the rest is a hole that takes no disk.
    // The size is a header, a count and whole facets (about a terabyte).
    const off_t terabyte = 84 + off_t(50) * ((off_t(1) << 40) / 50);
    if (::truncate(path.c_str(), terabyte) != 0)
        GTEST_SKIP() << "the file system takes no sparse file of a terabyte";
    // The size wins over the count, but it holds more facets than a record
    // can count: refused from the size alone, before the facets are read.
    stl_mesh_record rec;
    EXPECT_FALSE(stl_load_file(rec, path));
    EXPECT_NE(rec.error.find("too many facets"), std::string::npos) << rec.error;

    // A size that is no header and whole facets gets its own message.
    ASSERT_EQ(::truncate(path.c_str(), terabyte + 7), 0);
    EXPECT_FALSE(stl_load_file(rec, path));
    EXPECT_NE(rec.error.find("wrong size"), std::string::npos) << rec.error;

    // Text beginning with "solid" is still read as ASCII, however long its
    // leading white space.
    write_file(path, std::string(10000, ' ') + ascii_stl(soup(its_make_cube(1., 1., 1.))));
    EXPECT_TRUE(stl_load_file(rec, path)) << rec.error;
    EXPECT_EQ(rec.stats.facet_count, 12u);
}

// A FIFO given as the input file blocked forever in the open: only regular
// files are read, anything else is refused at once with a clear error.
TEST(StlImportFaults, FifoAsInputBlockedForever_RefusedAtOnce)
{
    TempDir dir;
    const std::string fifo = dir.file("input.stl");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto result = std::async(std::launch::async, [&fifo] {
        TriangleMesh mesh;
        std::string error;
        const bool ok = mesh.read_stl(fifo, true, {}, 80, &error);
        return std::make_pair(ok, error);
    });
    if (result.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        ADD_FAILURE() << "reading a FIFO blocks";
        // A writer lets the blocked open go on, so the test can end.
        int w = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (w >= 0)
            ::close(w);
    }
    const auto [ok, error] = result.get();
    EXPECT_FALSE(ok);
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;

    // Folders are refused the same way.
    TriangleMesh mesh;
    std::string folder_error;
    EXPECT_FALSE(mesh.read_stl(dir.str(), true, {}, 80, &folder_error));
    EXPECT_NE(folder_error.find("not a regular file"), std::string::npos) << folder_error;
}

// Files longer than the first look of the reader take the other road: the
// count is looked at before the whole file is read. A wrong count there must
// not refuse a file whose size is right.
TEST(StlImportFaults, LongFileWithWrongCountLoadsWhatItsSizeHolds)
{
    TempDir dir;
    const std::vector<std::array<Vector3f, 3>> facets = soup(its_make_sphere(5., 0.3));
    ASSERT_GT(84 + 50 * facets.size(), 4096u);
    for (int64_t count : {int64_t(0), int64_t(facets.size() + 1), int64_t(7)}) {
        const std::string path = dir.file("wrong_count.stl");
        write_file(path, binary_stl(facets, "", count));
        stl_mesh_record rec;
        ASSERT_TRUE(stl_load_file(rec, path)) << count << ": " << rec.error;
        EXPECT_EQ(rec.stats.facet_count, uint32_t(facets.size())) << count;
    }
    // One byte short is still an error.
    const std::string path = dir.file("short.stl");
    std::string bytes = binary_stl(facets);
    bytes.pop_back();
    write_file(path, bytes);
    stl_mesh_record rec;
    EXPECT_FALSE(stl_load_file(rec, path));
    EXPECT_NE(rec.error.find("wrong size"), std::string::npos) << rec.error;
}
