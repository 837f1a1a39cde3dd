#include "core/utils/AtomicFile.hpp"
#include "core/utils/Exception.hpp"
#include "core/utils/RegularFile.hpp"

#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>

using namespace Lamvex;

TEST(OpenRegularFile, OpensFilesAndRefusesEverythingElseAtOnce)
{
    TempDir dir;
    write_file_atomically(dir.file("data.bin"), "12345");
    uint64_t size = 0;
    FilePtr file = open_regular_file(dir.file("data.bin"), "Reading failed", &size);
    ASSERT_TRUE(file);
    EXPECT_EQ(size, 5u);

    // A FIFO without a writer would block a plain open forever.
    ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0600), 0);
    const struct
    {
        std::string path;
        std::string why;
        int error;
    } refused[] = {
        {dir.file("pipe"), "not a regular file", EINVAL},
        {dir.str(), "a folder, not a regular file", EISDIR},
        {dir.file("missing"), "No such file or directory", ENOENT},
    };
    for (const auto &c : refused) {
        try {
            open_regular_file(c.path, "Reading failed");
            ADD_FAILURE() << "opened " << c.path;
        } catch (const FileIOError &ex) {
            EXPECT_EQ(std::string(ex.what()), "Reading failed: " + c.why + " (" + c.path + ")");
            EXPECT_EQ(ex.error_number(), c.error);
        }
    }
}
