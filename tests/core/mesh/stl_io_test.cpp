#include "mesh_test_utils.hpp"

#include <boost/log/core.hpp>
#include <boost/log/sinks/sync_frontend.hpp>
#include <boost/log/sinks/text_ostream_backend.hpp>
#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <dirent.h>
#include <sys/resource.h>

using namespace Lamvex;
using namespace mesh_test;

namespace {

std::vector<std::array<Vector3f, 3>> cube_soup() { return soup(its_make_cube(1, 2, 3)); }

bool load(stl_mesh_record &rec, const std::string &bytes, int header_length = 80)
{
    return stl_load_buffer(rec, bytes.data(), bytes.size(), "test.stl", {}, header_length);
}

// Collects the log lines written while it lives.
class LogCapture
{
public:
    LogCapture()
    {
        auto backend = boost::make_shared<boost::log::sinks::text_ostream_backend>();
        backend->add_stream(boost::shared_ptr<std::ostream>(&m_stream, [](std::ostream *) {}));
        backend->auto_flush(true);
        m_sink = boost::make_shared<Sink>(backend);
        boost::log::core::get()->add_sink(m_sink);
    }
    ~LogCapture() { boost::log::core::get()->remove_sink(m_sink); }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;
    std::string text() const { return m_stream.str(); }

private:
    using Sink = boost::log::sinks::synchronous_sink<boost::log::sinks::text_ostream_backend>;
    std::ostringstream m_stream;
    boost::shared_ptr<Sink> m_sink;
};

std::vector<std::string> dir_entries(const std::string &dir)
{
    std::vector<std::string> out;
    if (DIR *d = ::opendir(dir.c_str())) {
        while (dirent *e = ::readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                out.push_back(e->d_name);
        ::closedir(d);
    }
    return out;
}

} // namespace

TEST(StlRead, BinaryFilesOfAnyFacetCountLoad)
{
    auto facets = cube_soup();
    for (size_t n : {0u, 1u, 2u, 3u, 4u, 12u}) {
        std::vector<std::array<Vector3f, 3>> part(facets.begin(), facets.begin() + n);
        stl_mesh_record rec;
        ASSERT_TRUE(load(rec, binary_stl(part))) << n << " facets: " << rec.error;
        EXPECT_EQ(rec.stats.facet_count, n);
        EXPECT_EQ(rec.stats.encoding, stl_encoding::from_binary);
        for (size_t i = 0; i < n; ++i)
            EXPECT_EQ(rec.facets[i].vertices, part[i]);
    }
}

TEST(StlRead, BinaryWhoseHeaderBeginsWithSolidLoadsAsBinary)
{
    stl_mesh_record rec;
    ASSERT_TRUE(load(rec, binary_stl(cube_soup(), "solid exported by some CAD"))) << rec.error;
    EXPECT_EQ(rec.stats.encoding, stl_encoding::from_binary);
    EXPECT_EQ(rec.stats.facet_count, 12u);
}

TEST(StlRead, DamagedBinaryFilesGiveClearErrors)
{
    const std::string good = binary_stl(cube_soup());
    struct Case
    {
        const char *what;
        std::string bytes;
        const char *message_part;
    } cases[] = {
        {"truncated in a facet", good.substr(0, good.size() - 10), "wrong size"},
        {"shorter than a header", std::string(40, '\x01'), "too short"},
        {"empty", std::string(), "empty"},
    };
    for (const Case &c : cases) {
        stl_mesh_record rec;
        EXPECT_FALSE(load(rec, c.bytes)) << c.what;
        EXPECT_NE(rec.error.find(c.message_part), std::string::npos) << c.what << ": " << rec.error;
    }
}

// Exporters often write a wrong facet count; the size is what holds the
// facets, so they are read with a warning instead of refusing the file.
TEST(StlRead, BinaryWhoseCountDisagreesWithItsSizeLoadsWhatTheSizeHolds)
{
    const auto facets = cube_soup();
    for (int count : {0, 10, 13, 1000000}) {
        LogCapture log;
        stl_mesh_record rec;
        ASSERT_TRUE(load(rec, binary_stl(facets, "", count))) << count << ": " << rec.error;
        EXPECT_EQ(rec.stats.facet_count, 12u) << count;
        EXPECT_EQ(rec.stats.encoding, stl_encoding::from_binary) << count;
        for (size_t i = 0; i < facets.size(); ++i)
            EXPECT_EQ(rec.facets[i].vertices, facets[i]) << count;
        EXPECT_NE(log.text().find("doesn't match number of facets"), std::string::npos) << count << ": " << log.text();
        EXPECT_NE(log.text().find("the file holds 12"), std::string::npos) << count << ": " << log.text();
    }
    // A matching count logs nothing.
    LogCapture log;
    stl_mesh_record rec;
    ASSERT_TRUE(load(rec, binary_stl(facets)));
    EXPECT_EQ(log.text().find("doesn't match"), std::string::npos) << log.text();
}

TEST(StlRead, LongerCustomHeader)
{
    stl_mesh_record rec;
    ASSERT_TRUE(load(rec, binary_stl(cube_soup(), "custom", -1, 256), 256)) << rec.error;
    EXPECT_EQ(rec.stats.facet_count, 12u);
    EXPECT_EQ(rec.stats.header.size(), 257u);
    // A header length below 80 reads as 80.
    stl_mesh_record rec2;
    ASSERT_TRUE(load(rec2, binary_stl(cube_soup()), 10));
    EXPECT_EQ(rec2.stats.facet_count, 12u);
}

TEST(StlRead, AsciiOfAnyLineLayoutLoads)
{
    const char *one_facet_body = "facet normal 0 0 1 outer loop vertex 0 0 0 vertex 1 0 0 vertex 0 1 0 endloop endfacet";
    struct Case
    {
        const char *what;
        std::string text;
        uint32_t facets;
    } cases[] = {
        {"all on one line", std::string("solid a ") + one_facet_body + " endsolid a", 1},
        {"CRLF and tabs", "solid a\r\n\tfacet normal 0 0 1\r\n\t\touter loop\r\n\t\t\tvertex 0 0 0\r\n\t\t\tvertex 1 0 0\r\n"
                          "\t\t\tvertex 0 1 0\r\n\t\tendloop\r\n\tendfacet\r\nendsolid a\r\n", 1},
        {"numbers split over lines", "solid\nfacet normal\n0\n0\n1\nouter\nloop\nvertex\n0\n0\n0\nvertex 1 0 0 vertex 0 1 "
                                     "0\nendloop\nendfacet\nendsolid\n", 1},
        {"two solids", std::string("solid a\n") + one_facet_body + "\nendsolid a\nsolid b\n" + one_facet_body +
                           "\nendsolid b\n", 2},
        {"upper case keywords and no final newline", "SOLID X FACET NORMAL 0 0 1 OUTER LOOP VERTEX 0 0 0 VERTEX 1 0 0 "
                                                     "VERTEX 0 1 0 ENDLOOP ENDFACET ENDSOLID X", 1},
        {"exponents and signs", "solid\nfacet normal -0 +0 1e0\nouter loop\nvertex 1e-3 -2.5E+1 +3\nvertex 1 0 0\nvertex "
                                "0 1 0\nendloop\nendfacet\nendsolid", 1},
        {"leading blank lines", std::string("\n\n  solid x\n") + one_facet_body + "\nendsolid\n\n\n", 1},
    };
    for (const Case &c : cases) {
        stl_mesh_record rec;
        ASSERT_TRUE(load(rec, c.text)) << c.what << ": " << rec.error;
        EXPECT_EQ(rec.stats.encoding, stl_encoding::from_ascii) << c.what;
        EXPECT_EQ(rec.stats.facet_count, c.facets) << c.what;
    }
}

TEST(StlRead, DamagedAsciiGivesClearErrors)
{
    const std::string good = ascii_stl(cube_soup());
    struct Case
    {
        const char *what;
        std::string text;
    } cases[] = {
        {"truncated inside a facet", good.substr(0, good.size() / 2)},
        {"endsolid missing", good.substr(0, good.rfind("endsolid"))},
        {"vertex not a number", "solid\nfacet normal 0 0 1\nouter loop\nvertex 0 x 0\nvertex 1 0 0\nvertex 0 1 "
                                "0\nendloop\nendfacet\nendsolid\n"},
        {"two vertices only", "solid\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nendloop\nendfacet\nendsolid\n"},
        {"endloop at the very end", "solid\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\nendloop"},
    };
    for (const Case &c : cases) {
        stl_mesh_record rec;
        EXPECT_FALSE(load(rec, c.text)) << c.what;
        EXPECT_NE(rec.error.find("syntactically"), std::string::npos) << c.what << ": " << rec.error;
    }
}

TEST(StlRead, NormalThatIsNotANumberGivesZeroNormal)
{
    stl_mesh_record rec;
    ASSERT_TRUE(load(rec, "solid\nfacet normal a b c\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 "
                          "0\nendloop\nendfacet\nendsolid\n"));
    ASSERT_EQ(rec.stats.facet_count, 1u);
    EXPECT_EQ(rec.facets[0].normal, Vector3f(0, 0, 0));
}

TEST(StlRead, NonFiniteCoordinatesDropTheirFacetWithACount)
{
    auto facets = cube_soup();
    facets[3][1].x() = std::numeric_limits<float>::quiet_NaN();
    facets[7][2].z() = std::numeric_limits<float>::infinity();
    for (bool binary : {true, false}) {
        stl_mesh_record rec;
        std::string bytes = binary ? binary_stl(facets) : ascii_stl(facets);
        ASSERT_TRUE(load(rec, bytes)) << rec.error;
        EXPECT_EQ(rec.stats.facet_count, 10u);
        EXPECT_EQ(rec.stats.nonfinite_facets, 2);
        EXPECT_EQ(rec.stats.initial_facet_count, 12);
        for (uint32_t i = 0; i < rec.stats.facet_count; ++i)
            for (const Vector3f &v : rec.facets[i].vertices)
                EXPECT_TRUE(v.allFinite());
        EXPECT_TRUE(rec.stats.max_corner.allFinite());
    }
}

TEST(StlRead, TagWordsFromTheSolidLine)
{
    auto ascii_with_name = [](const std::string &name) {
        return "solid " + name + "\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 "
                                 "0\nendloop\nendfacet\nendsolid\n";
    };
    stl_mesh_record rec;
    ASSERT_TRUE(load(rec, ascii_with_name("part QZ 1.0 abc def")));
    EXPECT_EQ(stl_tag_words(), std::make_pair(std::string("abc"), std::string("def")));
    ASSERT_TRUE(load(rec, ascii_with_name("part QZ 2.0 uvw xyz")));
    EXPECT_EQ(stl_tag_words(), std::make_pair(std::string("abc"), std::string("def")));
    std::string long_word(5000, 'w');
    ASSERT_TRUE(load(rec, ascii_with_name("QZ 1.0 " + long_word + " x")));
    EXPECT_LE(stl_tag_words().first.size(), 255u);
    ASSERT_TRUE(load(rec, ascii_with_name("plain")));
    EXPECT_EQ(stl_tag_words(), std::make_pair(std::string(), std::string()));
}

TEST(StlRead, ProgressCanCancel)
{
    stl_mesh_record rec;
    int calls = 0;
    std::string bytes = binary_stl(cube_soup());
    EXPECT_FALSE(stl_load_buffer(rec, bytes.data(), bytes.size(), "x", [&](int, int, bool &cancel, std::string &, std::string &) {
        ++calls;
        cancel = true;
    }));
    EXPECT_EQ(calls, 1);
    // An empty callable is no cancellation.
    EXPECT_TRUE(stl_load_buffer(rec, bytes.data(), bytes.size(), "x", stl_read_progress_fn()));
    // A throwing callable ends the read with an error, not a crash.
    EXPECT_FALSE(stl_load_buffer(rec, bytes.data(), bytes.size(), "x",
                                 [](int, int, bool &, std::string &, std::string &) { throw std::runtime_error("stop"); }));
}

TEST(StlRead, FileThatCannotBeOpenedLeavesTheMeshAlone)
{
    TriangleMesh mesh(its_make_cube(1, 1, 1));
    std::string error;
    EXPECT_FALSE(mesh.read_stl("/nonexistent/folder/x.stl", true, {}, 80, &error));
    EXPECT_NE(error.find("Couldn't open"), std::string::npos);
    EXPECT_EQ(mesh.its.indices.size(), 12u);
    TempDir dir;
    EXPECT_FALSE(mesh.read_stl(dir.str(), true, {}, 80, &error)); // a folder
}

// ---- writers ---------------------------------------------------------------------

TEST(StlWrite, BinaryHeaderNeverBeginsWithSolid)
{
    for (std::string label : {"solid part", "  SOLID x", "solidity"}) {
        auto h = stl_binary_header(label);
        std::string s(h.data(), 80);
        s = s.c_str();
        std::string lower = s;
        for (char &c : lower)
            c = char(std::tolower((unsigned char)c));
        size_t i = lower.find_first_not_of(" \t\r\n");
        EXPECT_NE(lower.compare(i, 5, "solid"), 0) << label;
    }
    // A long label fills the header without a terminating zero.
    auto h = stl_binary_header(std::string(100, 'a'));
    EXPECT_EQ(std::string(h.data(), 80), std::string(80, 'a'));
}

TEST(StlWrite, RoundTripsAndFormats)
{
    TempDir dir;
    indexed_triangle_set cube = its_make_cube(1, 2, 3);
    const std::string bin = dir.file("c.stl"), asc = dir.file("a.stl");
    ASSERT_TRUE(its_write_stl_binary(cube, bin));
    ASSERT_TRUE(its_write_stl_ascii(cube, asc));
    EXPECT_EQ(read_file(bin).size(), 84u + 50u * 12u);
    for (const std::string &p : {bin, asc}) {
        TriangleMesh m;
        ASSERT_TRUE(m.read_stl(p));
        EXPECT_EQ(m.its.indices.size(), 12u);
        EXPECT_EQ(m.its.vertices.size(), 8u);
        EXPECT_FLOAT_EQ(m.stats.volume, 6.f);
    }
    // Empty mesh: 84 bytes; ASCII: solid and endsolid only.
    ASSERT_TRUE(its_write_stl_binary(indexed_triangle_set(), bin));
    EXPECT_EQ(read_file(bin).size(), 84u);
    ASSERT_TRUE(its_write_stl_ascii(indexed_triangle_set(), asc));
    EXPECT_EQ(read_file(asc), "solid  \nendsolid  \n");
    // Number format and the normal of a degenerate face.
    indexed_triangle_set t({{0, 1, 2}, {0, 0, 1}}, {{1, 0, 0}, {-0.5f, 1, 0}, {0, 0, 0}});
    ASSERT_TRUE(its_write_stl_ascii(t.indices, t.vertices, asc, "line\nbreak"));
    std::string text = read_file(asc);
    EXPECT_EQ(text.rfind("solid  line_break\n", 0), 0u) << text;
    EXPECT_NE(text.find("vertex  1.00000000E+00  0.00000000E+00  0.00000000E+00"), std::string::npos) << text;
    EXPECT_NE(text.find("vertex -5.00000000E-01"), std::string::npos);
    size_t second = text.find("facet normal", text.find("facet normal") + 1);
    ASSERT_NE(second, std::string::npos);
    double n[3] = {1, 1, 1};
    ASSERT_EQ(std::sscanf(text.c_str() + second, "facet normal %lf %lf %lf", &n[0], &n[1], &n[2]), 3);
    EXPECT_EQ(n[0], 0.);
    EXPECT_EQ(n[1], 0.);
    EXPECT_EQ(n[2], 0.);
    // Nothing but the results is left in the folder.
    auto entries = dir_entries(dir.str());
    EXPECT_EQ(entries.size(), 2u);
}

TEST(StlWrite, FailuresAreReportedAndLeaveNoFile)
{
    TempDir dir;
    indexed_triangle_set sphere = its_make_sphere(10, 0.05);
    EXPECT_FALSE(its_write_stl_binary(sphere, "/nonexistent/dir/x.stl"));
    EXPECT_FALSE(its_write_stl_ascii(sphere, "/nonexistent/dir/x.stl"));
    // A face pointing past the vertex list is refused, not written.
    indexed_triangle_set bad({{0, 1, 7}}, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    EXPECT_FALSE(its_write_stl_binary(bad, dir.file("bad.stl")));
    EXPECT_FALSE(its_write_obj(bad, dir.file("bad.obj")));

    // A write that fails half-way (file size limit) is reported, and the
    // destination keeps its previous content.
    const std::string dest = dir.file("limited.stl");
    write_file(dest, "previous");
    struct rlimit old_limit;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim = old_limit;
    lim.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &lim), 0);
    bool ok_bin = its_write_stl_binary(sphere, dest);
    bool ok_asc = its_write_stl_ascii(sphere, dest);
    bool ok_obj = its_write_obj(sphere, dest);
    ::setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_FALSE(ok_bin);
    EXPECT_FALSE(ok_asc);
    EXPECT_FALSE(ok_obj);
    EXPECT_EQ(read_file(dest), "previous");
    EXPECT_EQ(dir_entries(dir.str()).size(), 1u);
}

TEST(StlWrite, ObjOffVrml)
{
    TempDir dir;
    indexed_triangle_set two({{0, 1, 2}, {0, 2, 3}}, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    ASSERT_TRUE(stl_write_obj(two, dir.file("a.obj")));
    EXPECT_EQ(read_file(dir.file("a.obj")), "v 0.000000 0.000000 0.000000\nv 1.000000 0.000000 0.000000\n"
                                            "v 1.000000 1.000000 0.000000\nv 0.000000 1.000000 0.000000\n"
                                            "f 1 2 3\nf 1 3 4\n");
    ASSERT_TRUE(stl_write_off(two, dir.file("a.off")));
    EXPECT_NE(read_file(dir.file("a.off")).find("\t3 0 2 3\n"), std::string::npos);
    ASSERT_TRUE(stl_write_vrml(two, dir.file("a.wrl")));
    std::string vrml = read_file(dir.file("a.wrl"));
    EXPECT_NE(vrml.find("\t\t\t\t0.000000 1.000000 0.000000]\n"), std::string::npos);
    EXPECT_NE(vrml.find("\t\t\t\t0, 2, 3, -1]\n"), std::string::npos);
    // Faces 1 then 0: the vertices of face 1 are numbered first.
    ASSERT_TRUE(its_write_obj_faces(two, dir.file("f.obj"), {1, 0}));
    EXPECT_NE(read_file(dir.file("f.obj")).find("f 1 2 3\nf 1 4 2\n"), std::string::npos);
    EXPECT_FALSE(its_write_obj_faces(two, dir.file("g.obj"), {5}));
    EXPECT_FALSE(its_write_obj_facet(two, dir.file("g.obj"), 2));
    ASSERT_TRUE(its_write_obj_facet(two, dir.file("g.obj"), 1));
}

TEST(StlWrite, RecordWritersRoundTrip)
{
    TempDir dir;
    stl_mesh_record rec = record_of(cube_soup());
    ASSERT_TRUE(stl_write_binary(rec, dir.file("r.stl"), "solid label"));
    ASSERT_TRUE(stl_write_ascii(rec, dir.file("r2.stl"), "label"));
    for (const char *n : {"r.stl", "r2.stl"}) {
        stl_mesh_record back;
        ASSERT_TRUE(stl_load_file(back, dir.file(n))) << back.error;
        EXPECT_EQ(back.stats.facet_count, 12u);
        for (int i = 0; i < 12; ++i)
            EXPECT_EQ(back.facets[i].vertices, rec.facets[i].vertices);
    }
}
