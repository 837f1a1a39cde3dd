// Cancellation while an STL file is read. The reader's catch-all once turned
// a CanceledException thrown by the progress callable into a read failure,
// so the job that asked to stop went on as if the file were merely broken.

#include "mesh_test_utils.hpp"
#include "support/TempDir.hpp"

#include "core/utils/Exception.hpp"

#include <gtest/gtest.h>

#include <functional>

using namespace Lamvex;
using namespace mesh_test;

namespace {

// Three reading paths, each given the same progress callable.
struct ReadPath
{
    const char *what;
    std::function<bool(const stl_read_progress_fn &)> read;
};

std::vector<ReadPath> read_paths(const std::string &binary_file, const std::string &ascii_bytes)
{
    return {
        {"stl_load_file, binary",
         [binary_file](const stl_read_progress_fn &p) {
             stl_mesh_record rec;
             return stl_load_file(rec, binary_file, p);
         }},
        {"stl_load_buffer, ASCII",
         [ascii_bytes](const stl_read_progress_fn &p) {
             stl_mesh_record rec;
             return stl_load_buffer(rec, ascii_bytes.data(), ascii_bytes.size(), "ascii", p);
         }},
        {"TriangleMesh::read_stl",
         [binary_file](const stl_read_progress_fn &p) {
             TriangleMesh m;
             return m.read_stl(binary_file, true, p);
         }},
    };
}

} // namespace

TEST(StlCancel, CanceledExceptionPassesThroughTheReader)
{
    ::TempDir dir;
    const auto facets = soup(its_make_cube(10, 10, 10));
    const std::string file = dir.file("cube.stl");
    write_file(file, binary_stl(facets));
    for (const ReadPath &path : read_paths(file, ascii_stl(facets))) {
        SCOPED_TRACE(path.what);
        EXPECT_THROW(path.read([](int, int, bool &, std::string &, std::string &) { throw CanceledException(); }),
                     CanceledException);
        EXPECT_THROW(path.read([](int, int, bool &, std::string &, std::string &) { throw RepairCanceledException(); }),
                     RepairCanceledException);
        // The cancel flag is the reader's own way to stop: a failed read, no exception.
        EXPECT_FALSE(path.read([](int, int, bool &cancel, std::string &, std::string &) { cancel = true; }));
        // Any other failure of the callable is a failed read too.
        EXPECT_FALSE(
            path.read([](int, int, bool &, std::string &, std::string &) { throw std::runtime_error("broken"); }));
        EXPECT_TRUE(path.read({}));
    }
}

TEST(StlCancel, FailedReadKeepsItsReason)
{
    stl_mesh_record rec;
    const std::string truncated = binary_stl(soup(its_make_cube(1, 1, 1))).substr(0, 200);
    EXPECT_FALSE(stl_load_buffer(rec, truncated.data(), truncated.size(), "short.stl"));
    EXPECT_NE(rec.error.find("short.stl"), std::string::npos) << rec.error;
    const std::string cube = binary_stl(soup(its_make_cube(1, 1, 1)));
    EXPECT_FALSE(stl_load_buffer(rec, cube.data(), cube.size(), "cube.stl",
                                 [](int, int, bool &cancel, std::string &, std::string &) { cancel = true; }));
    EXPECT_NE(rec.error.find("cancelled"), std::string::npos) << rec.error;
    EXPECT_TRUE(stl_load_buffer(rec, cube.data(), cube.size(), "cube.stl"));
    EXPECT_TRUE(rec.error.empty());
}
