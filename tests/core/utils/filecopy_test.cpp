#include "core/utils/FileCopy.hpp"
#include "core/utils/RenameFile.hpp"
#include "core/utils/Utils.hpp"

#include "support/TempDir.hpp"

#include <boost/filesystem.hpp>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <set>
#include <unistd.h>

using namespace Lamvex;
namespace fs = boost::filesystem;

namespace {

std::string read(const fs::path &p)
{
    std::string s;
    load_string_from_file(p.string(), s);
    return s;
}
void write(const fs::path &p, const std::string &s)
{
    fs::create_directories(p.parent_path());
    save_string_to_file(p.string(), s);
}
std::set<std::string> listing(const fs::path &root)
{
    std::set<std::string> out;
    for (fs::recursive_directory_iterator it(root), end; it != end; ++it)
        out.insert(fs::relative(it->path(), root).generic_string() + (fs::is_directory(it->symlink_status()) ? "/" : ""));
    return out;
}

} // namespace

TEST(CopyFile, ReplacesVerifiesAndReportsErrors)
{
    TempDir tmp;
    write(fs::path(tmp.file("a")), "new content");
    write(fs::path(tmp.file("b")), "old and longer content");
    std::string err = "untouched";
    EXPECT_EQ(copy_file_win32((fs::path(tmp.file("a"))).string(), (fs::path(tmp.file("b"))).string(), err, false),
              Success);
    EXPECT_EQ(read(fs::path(tmp.file("b"))), "new content");
    EXPECT_EQ(err, "untouched");
    EXPECT_EQ(copy_file_win32((fs::path(tmp.file("a"))).string(), (fs::path(tmp.file("b"))).string(), err, true),
              Success);
    EXPECT_EQ(copy_file_win32((fs::path(tmp.file("missing"))).string(), (fs::path(tmp.file("c"))).string(), err, false),
              CopyFailed);
    EXPECT_EQ(err, "Error: 2");
    EXPECT_FALSE(fs::exists(fs::path(tmp.file("c"))));
    // A failed copy leaves the old destination and no temporary file behind.
    EXPECT_EQ(copy_file_win32((fs::path(tmp.file("a"))).string(), (fs::path(tmp.file("nodir/x"))).string(), err, false),
              CopyFailed);
    EXPECT_EQ(copy_file_win32(tmp.str(), (fs::path(tmp.file("b"))).string(), err, false), CopyFailed);
    EXPECT_EQ(read(fs::path(tmp.file("b"))), "new content");
    EXPECT_EQ(listing(fs::path(tmp.str())), (std::set<std::string>{"a", "b"}));
    // A FIFO must not stall the copy.
    ASSERT_EQ(::mkfifo((fs::path(tmp.file("fifo"))).c_str(), 0600), 0);
    EXPECT_EQ(copy_file_win32((fs::path(tmp.file("fifo"))).string(), (fs::path(tmp.file("f2"))).string(), err, false),
              CopyFailed);
}

TEST(CopyDirectory, MirrorsSkipsAndReplaces)
{
    TempDir tmp;
    const fs::path src = fs::path(tmp.file("src")), dst = fs::path(tmp.file("dst"));
    write(src / "a.ini", "A");
    write(src / "sub/b.json", "B");
    write(src / "sub/deeper/c.ini", "C");
    fs::create_directories(src / "empty");
    write(dst / "stale.txt", "gone after the copy");
    ASSERT_TRUE(copy_directory_recursively(src, dst));
    EXPECT_EQ(listing(dst), listing(src));
    EXPECT_EQ(read(dst / "sub/deeper/c.ini"), "C");

    std::vector<std::string> seen;
    ASSERT_TRUE(copy_directory_recursively(src, dst, [&seen](const std::string &n) { seen.push_back(n); return true; }));
    EXPECT_EQ(listing(dst), (std::set<std::string>{"sub/", "sub/deeper/", "empty/"}));
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{"a.ini", "b.json", "c.ini"}));

    // A file as the source: false, target untouched.
    EXPECT_FALSE(copy_directory_recursively(src / "a.ini", dst));
    EXPECT_TRUE(fs::exists(dst / "sub/deeper"));
}

TEST(CopyDirectory, RefusesNestedTreesAndFolderLinks)
{
    TempDir tmp;
    const fs::path src = fs::path(tmp.file("src"));
    write(src / "a.ini", "A");
    write(src / "sub/b.ini", "B");
    // Target inside the source, and source inside the target: refused, nothing removed.
    EXPECT_FALSE(copy_directory_recursively(src, src / "sub/copy"));
    EXPECT_FALSE(copy_directory_recursively(src, src));
    EXPECT_FALSE(copy_directory_recursively(src / "sub", src));
    EXPECT_FALSE(copy_directory_recursively(src / "sub/", src / "."));
    EXPECT_EQ(read(src / "sub/b.ini"), "B");
    EXPECT_FALSE(atomic_replace_directory(src, src / "sub"));
    EXPECT_FALSE(atomic_replace_directory(src / "sub", src));
    EXPECT_EQ(read(src / "sub/b.ini"), "B");

    // A link to a parent folder would recurse without end; a file link copies as a file.
    fs::create_directory_symlink(src, src / "sub/loop");
    fs::create_symlink(src / "a.ini", src / "link.ini");
    const fs::path dst = fs::path(tmp.file("dst"));
    ASSERT_TRUE(copy_directory_recursively(src, dst));
    EXPECT_EQ(listing(dst), (std::set<std::string>{"a.ini", "link.ini", "sub/", "sub/b.ini"}));
    EXPECT_FALSE(fs::is_symlink(dst / "link.ini"));
    EXPECT_EQ(read(dst / "link.ini"), "A");
}

TEST(AtomicReplace, StagesValidatesAndCleansUp)
{
    TempDir tmp;
    const fs::path src = fs::path(tmp.file("src")), dst = fs::path(tmp.file("vendor"));
    write(src / "p.ini", "new");
    // No target yet: the missing backup is accepted.
    ASSERT_TRUE(atomic_replace_directory(src, dst));
    EXPECT_EQ(read(dst / "p.ini"), "new");

    // A refusing validator leaves the target untouched and removes the staging folder.
    write(src / "p.ini", "newer");
    fs::path seen;
    EXPECT_FALSE(atomic_replace_directory(src, dst, {}, [&seen](const fs::path &p) { seen = p; return false; }));
    EXPECT_EQ(seen, fs::path(dst.string() + ".new"));
    EXPECT_EQ(read(dst / "p.ini"), "new");
    EXPECT_FALSE(fs::exists(dst.string() + ".new"));

    // Leftovers of an earlier run are removed; the skip filter reaches the copy.
    write(dst.string() + ".new/junk", "x");
    write(dst.string() + ".old/junk", "x");
    write(src / "skip.me", "x");
    ASSERT_TRUE(atomic_replace_directory(src, dst, [](const std::string &n) { return n == "skip.me"; }));
    EXPECT_EQ(listing(dst), (std::set<std::string>{"p.ini"}));
    EXPECT_EQ(read(dst / "p.ini"), "newer");
    EXPECT_FALSE(fs::exists(dst.string() + ".new"));
    EXPECT_FALSE(fs::exists(dst.string() + ".old"));

    EXPECT_FALSE(atomic_replace_directory(fs::path(tmp.file("nothing")), dst));
    EXPECT_EQ(read(dst / "p.ini"), "newer");
}

TEST(Md5, Digests)
{
    TempDir tmp;
    std::string md5 = "x";
    write(fs::path(tmp.file("empty")), "");
    ASSERT_TRUE(calculate_file_md5((fs::path(tmp.file("empty"))).string(), md5));
    EXPECT_EQ(md5, "D41D8CD98F00B204E9800998ECF8427E");
    write(fs::path(tmp.file("abc")), "abc");
    ASSERT_TRUE(calculate_file_md5((fs::path(tmp.file("abc"))).string(), md5));
    EXPECT_EQ(md5, "900150983CD24FB0D6963F7D28E17F72");
    write(fs::path(tmp.file("64k")), std::string(65536, 'a'));
    ASSERT_TRUE(calculate_file_md5((fs::path(tmp.file("64k"))).string(), md5));
    EXPECT_EQ(md5.size(), 32u);
    std::string other;
    write(fs::path(tmp.file("64k+1")), std::string(65537, 'a'));
    ASSERT_TRUE(calculate_file_md5((fs::path(tmp.file("64k+1"))).string(), other));
    EXPECT_NE(md5, other);
    EXPECT_FALSE(calculate_file_md5(tmp.str(), md5));
    EXPECT_EQ(md5, "");
    EXPECT_FALSE(calculate_file_md5((fs::path(tmp.file("missing"))).string(), md5));
    EXPECT_EQ(md5, "");
}

TEST(RenameFile, ReplacesHeldDestination)
{
    TempDir tmp;
    write(fs::path(tmp.file("new.gcode")), "new");
    write(fs::path(tmp.file("out.gcode")), "old");
    // Another program holds the old destination open.
    const int held = ::open((fs::path(tmp.file("out.gcode"))).c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    EXPECT_FALSE(rename_file((fs::path(tmp.file("new.gcode"))).string(), (fs::path(tmp.file("out.gcode"))).string()));
    EXPECT_EQ(read(fs::path(tmp.file("out.gcode"))), "new");
    EXPECT_FALSE(fs::exists(fs::path(tmp.file("new.gcode"))));
    char buf[8] = {};
    EXPECT_EQ(::read(held, buf, sizeof(buf)), 3);
    EXPECT_STREQ(buf, "old");
    ::close(held);

    // A missing source fails and leaves the destination in place.
    const std::error_code ec =
        rename_file((fs::path(tmp.file("none"))).string(), (fs::path(tmp.file("out.gcode"))).string());
    EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
    EXPECT_EQ(read(fs::path(tmp.file("out.gcode"))), "new");
}

TEST(RenameFile, AcrossFileSystems)
{
    // /dev/shm is a separate tmpfs on Linux; skip when it is the same device.
    TempDir tmp;
    char templ[] = "/dev/shm/lamvex-rename-XXXXXX";
    if (!fs::exists("/dev/shm") || ::mkdtemp(templ) == nullptr)
        GTEST_SKIP() << "no /dev/shm";
    const fs::path other(templ);
    write(other / "src.bin", std::string(100000, 'z'));
    write(fs::path(tmp.file("dst.bin")), "old");
    const std::error_code ec = rename_file((other / "src.bin").string(), (fs::path(tmp.file("dst.bin"))).string());
    EXPECT_FALSE(ec) << ec.message();
    EXPECT_EQ(read(fs::path(tmp.file("dst.bin"))), std::string(100000, 'z'));
    EXPECT_FALSE(fs::exists(other / "src.bin"));
    EXPECT_EQ(listing(fs::path(tmp.str())), (std::set<std::string>{"dst.bin"}));
    fs::remove_all(other);
}
