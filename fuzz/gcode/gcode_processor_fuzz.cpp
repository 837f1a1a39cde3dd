// Feeds arbitrary bytes to the G-code reader and the processor: in memory as
// an export feeds it, and as a file read back and rewritten with progress lines.

#include "core/gcode/GCodeProcessor.hpp"
#include "core/utils/AtomicFile.hpp"
#include "core/utils/Exception.hpp"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// Inputs above this size are only processed in memory (bytes), to keep iterations fast.
constexpr size_t max_file_input = 256 * 1024;

// The scratch file of the file passes, removed at exit (a plain array outlives every destructor).
char scratch_path[] = "/tmp/lamvex-fuzz-gcode-XXXXXX";

const char *scratch_file()
{
    static const bool created = [] {
        const int fd = ::mkstemp(scratch_path);
        if (fd < 0)
            std::abort();
        ::close(fd);
        std::atexit([] { ::unlink(scratch_path); });
        return true;
    }();
    (void)created;
    return scratch_path;
}

void check(const Lamvex::GCodeProcessor &p)
{
    const auto &moves = p.result().toolpath_moves;
    for (size_t i = 0; i < moves.size(); ++i)
        if (moves[i].arc_points.size() > Lamvex::GCodeProcessor::max_arc_points)
            __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace Lamvex;
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    {
        GCodeProcessor p;
        p.set_tag_style(size > 0 && (data[0] & 1) ? TagStyle::older : TagStyle::newer);
        p.begin_export("memory");
        p.dispatch_text(text);
        p.finish(false);
        check(p);
    }
    if (size > max_file_input)
        return 0;
    const std::string path = scratch_file();
    write_file_atomically(path, text);
    try {
        GCodeProcessor p;
        p.read_gcode_file(path);
        check(p);
        GCodeProcessor q;
        q.begin_export(path);
        q.dispatch_text(text);
        q.finish(true);
        check(q);
    } catch (const RuntimeError &) {
        // An over-long line or a configuration block that does not load.
    }
    return 0;
}
