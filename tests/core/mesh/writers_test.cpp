// Every public file writer of the core, in one table: what it writes reads
// back, the file gets the ordinary mode (0666 less the umask, so 0644 under
// umask 022; a private temporary-file mode once made exports unreadable for
// other users), and a failed write is reported and leaves no temporary file.

#include "core/mesh/Stl.hpp"
#include "core/mesh/TriangleMesh.hpp"
#include "core/printconfig/PrintConfig.hpp"
#include "core/utils/AtomicFile.hpp"
#include "core/utils/Exception.hpp"
#include "core/utils/FileCopy.hpp"
#include "core/utils/Png.hpp"
#include "support/Files.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace Lamvex;
namespace fs = std::filesystem;

namespace {

size_t count_lines_starting(const std::string &text, const std::string &prefix)
{
    size_t n = 0;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        n += line.compare(0, prefix.size(), prefix) == 0;
    return n;
}

std::vector<std::string> folder_entries(const fs::path &folder)
{
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(folder, ec))
        out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// Sets the umask for the test and restores it afterwards.
class UmaskGuard
{
public:
    explicit UmaskGuard(mode_t mask) : m_old(::umask(mask)) {}
    ~UmaskGuard() { ::umask(m_old); }

private:
    mode_t m_old;
};

const indexed_triangle_set &cube()
{
    static const indexed_triangle_set c = its_make_cube(10, 20, 30);
    return c;
}

DynamicPrintConfig sample_config()
{
    DynamicPrintConfig cfg;
    cfg.set_deserialize_strict("layer_height", "0.3");
    cfg.set_deserialize_strict("wall_loops", "3");
    return cfg;
}

bool config_matches(const DynamicPrintConfig &cfg)
{
    return cfg.serialize_option("layer_height") == "0.3" && cfg.serialize_option("wall_loops") == "3";
}

// A three-pixel RGB row: one row, so the stored row order does not matter.
const std::vector<uint8_t> &png_pixels()
{
    static const std::vector<uint8_t> p = {255, 0, 0, 0, 255, 0, 0, 0, 255};
    return p;
}

struct Writer
{
    const char *what;
    const char *file_name;
    // Writes `path`; false when the writer reported a failure in the way its
    // contract says (a false result, an error code or a FileIOError).
    std::function<bool(const std::string &path)> write;
    // True when the file at `path` holds what write() put there.
    std::function<bool(const std::string &path)> reads_back;
};

std::vector<Writer> writers(const std::string &copy_source)
{
    return {
        {"STL binary", "cube.stl", [](const std::string &p) { return its_write_stl_binary(cube(), p); },
         [](const std::string &p) {
             stl_mesh_record rec;
             return stl_load_file(rec, p) && rec.stats.facet_count == 12 && rec.stats.size == Vector3f(10, 20, 30);
         }},
        {"STL ASCII", "cube_ascii.stl", [](const std::string &p) { return its_write_stl_ascii(cube(), p); },
         [](const std::string &p) {
             stl_mesh_record rec;
             return stl_load_file(rec, p) && rec.stats.encoding == stl_encoding::from_ascii &&
                    rec.stats.facet_count == 12 && rec.stats.size == Vector3f(10, 20, 30);
         }},
        {"OBJ", "cube.obj", [](const std::string &p) { return its_write_obj(cube(), p); },
         [](const std::string &p) {
             const std::string text = read_file(p);
             return count_lines_starting(text, "v ") == 8 && count_lines_starting(text, "f ") == 12;
         }},
        {"configuration INI", "config.ini",
         [](const std::string &p) {
             try {
                 sample_config().save(p);
                 return true;
             } catch (const FileIOError &) {
                 return false;
             }
         },
         [](const std::string &p) {
             DynamicPrintConfig back;
             back.load_from_ini_file(p, SubstitutionRule::Disable);
             return config_matches(back);
         }},
        {"configuration JSON", "config.json",
         [](const std::string &p) {
             try {
                 sample_config().save_to_json(p, "sample", "User", "1.0");
                 return true;
             } catch (const FileIOError &) {
                 return false;
             }
         },
         [](const std::string &p) {
             DynamicPrintConfig back;
             ConfigSubstitutionRules ctx(SubstitutionRule::Disable);
             std::map<std::string, std::string> key_values;
             std::string reason;
             return back.load_from_json(p, ctx, true, key_values, reason) == 0 && config_matches(back);
         }},
        {"PNG", "image.png", [](const std::string &p) { return png::write_rgb_png_file(p, 3, 1, png_pixels()); },
         [](const std::string &p) {
             const std::string bytes = read_file(p);
             png::ColorImage img;
             return png::decode_colored_png(png::ByteSpan(bytes.data(), bytes.size()), img) && img.cols == 3 &&
                    img.rows == 1 && img.bytes_per_pixel == 3 && img.pixels == png_pixels();
         }},
        {"file copy", "copy.bin",
         [copy_source](const std::string &p) {
             std::string error;
             return copy_file_win32(copy_source, p, error, true) == Success;
         },
         [copy_source](const std::string &p) { return read_file(p) == read_file(copy_source); }},
    };
}

} // namespace

TEST(CoreWriters, WriteReadBackAndOrdinaryMode)
{
    UmaskGuard umask_guard(022);
    TempDir src;
    const std::string copy_source = src.file("source.bin");
    write_file_atomically(copy_source, std::string("some bytes\0and more", 19));
    for (const Writer &w : writers(copy_source)) {
        SCOPED_TRACE(w.what);
        TempDir dir;
        const std::string path = dir.file(w.file_name);
        ASSERT_TRUE(w.write(path));
        EXPECT_TRUE(w.reads_back(path));
        struct stat st;
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode_t(0644));
        // Only the file itself: no temporary file beside it.
        EXPECT_EQ(folder_entries(dir.path()), std::vector<std::string>{w.file_name});
        // Writing again replaces the file in place.
        ASSERT_TRUE(w.write(path));
        EXPECT_TRUE(w.reads_back(path));
        EXPECT_EQ(folder_entries(dir.path()), std::vector<std::string>{w.file_name});
    }
}

TEST(CoreWriters, FailedWriteIsReportedAndLeavesNothing)
{
    UmaskGuard umask_guard(022);
    TempDir src;
    const std::string copy_source = src.file("source.bin");
    write_file_atomically(copy_source, "some bytes");
    // Root writes into read-only folders, so that case needs another user.
    const bool can_lock_folder = ::geteuid() != 0;
    for (const Writer &w : writers(copy_source)) {
        SCOPED_TRACE(w.what);
        TempDir dir;
        // The folder is missing.
        EXPECT_FALSE(w.write(dir.file("missing/") + w.file_name));
        EXPECT_TRUE(folder_entries(dir.path()).empty());
        // The destination is a folder: the temporary file is written, the
        // rename fails, and the temporary file must go.
        fs::create_directory(dir.path() / w.file_name);
        EXPECT_FALSE(w.write(dir.file(w.file_name)));
        EXPECT_EQ(folder_entries(dir.path()), std::vector<std::string>{w.file_name});
        EXPECT_TRUE(fs::is_directory(dir.path() / w.file_name));
        // The folder is not writable.
        if (can_lock_folder) {
            const fs::path locked = dir.path() / "locked";
            fs::create_directory(locked);
            fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
            EXPECT_FALSE(w.write((locked / w.file_name).string()));
            fs::permissions(locked, fs::perms::owner_all);
            EXPECT_TRUE(folder_entries(locked).empty());
        }
    }
    if (!can_lock_folder)
        GTEST_LOG_(INFO) << "running as root: the read-only folder case was skipped";
}
