#include "core/utils/AtomicFile.hpp"
#include "core/utils/Exception.hpp"

#include "support/Files.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

using namespace Lamvex;

namespace {

size_t entries_in(const TempDir &dir)
{
    size_t n = 0;
    for ([[maybe_unused]] const auto &e : std::filesystem::directory_iterator(dir.path()))
        ++n;
    return n;
}

mode_t mode_of(const std::string &path)
{
    struct stat st
    {};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

// Sets a umask for one test and restores the old one.
struct UmaskGuard
{
    mode_t old;
    explicit UmaskGuard(mode_t mask) : old(::umask(mask)) {}
    ~UmaskGuard() { ::umask(old); }
};

} // namespace

TEST(AtomicFileWriter, WritesWholeFileWithUmaskedMode)
{
    TempDir dir;
    UmaskGuard guard(022);
    const std::string path = dir.file("out.txt");
    write_file_atomically(path, "first");
    EXPECT_EQ(read_file(path), "first");
    EXPECT_EQ(mode_of(path), mode_t(0644));
    // Replacing keeps one file and leaves no temporary behind.
    write_file_atomically(path, std::string("second\0binary", 13));
    EXPECT_EQ(read_file(path), std::string("second\0binary", 13));
    EXPECT_EQ(entries_in(dir), 1u);
}

TEST(AtomicFileWriter, UncommittedWriterLeavesOldContentAndNoTemporary)
{
    TempDir dir;
    const std::string path = dir.file("keep.txt");
    write_file_atomically(path, "old");
    {
        AtomicFileWriter writer(path);
        writer.write("new content that is never committed");
        std::fprintf(writer.stream(), "%d", 42);
    }
    EXPECT_EQ(read_file(path), "old");
    EXPECT_EQ(entries_in(dir), 1u);
}

TEST(AtomicFileWriter, FailuresThrowFileIOErrorWithPathAndErrno)
{
    TempDir dir;
    const std::string missing_folder = dir.file("no/such/folder/out.txt");
    try {
        write_file_atomically(missing_folder, "x");
        FAIL() << "expected FileIOError";
    } catch (const FileIOError &ex) {
        EXPECT_EQ(ex.error_number(), ENOENT);
        EXPECT_NE(std::string(ex.what()).find(missing_folder), std::string::npos) << ex.what();
    }
    // A folder in the way of the rename: the temporary file is removed again.
    std::filesystem::create_directory(dir.file("a_folder"));
    std::ofstream(dir.file("a_folder/inside")) << "x";
    EXPECT_THROW(write_file_atomically(dir.file("a_folder"), "x"), FileIOError);
    EXPECT_EQ(entries_in(dir), 1u);
    EXPECT_THROW(write_file_atomically("", "x"), FileIOError);
}

TEST(AtomicFileWriter, CommitTwiceIsAnError)
{
    TempDir dir;
    AtomicFileWriter writer(dir.file("once.txt"));
    writer.write("a");
    writer.commit();
    EXPECT_THROW(writer.commit(), FileIOError);
    EXPECT_THROW(writer.write("b"), FileIOError);
    EXPECT_EQ(read_file(dir.file("once.txt")), "a");
}
