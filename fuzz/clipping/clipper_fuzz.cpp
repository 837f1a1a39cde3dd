// Fuzz target for the clipper: arbitrary paths (any magnitude, including
// values beyond the clipper's range), operations, fill rules and options,
// executed into paths and trees, offset, and run through the Z build.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "FuzzReader.hpp"
#include "core/clipping/clipper/clipper.hpp"
#include "core/clipping/clipper/clipper_z.hpp"

namespace {

int64_t coordinate(FuzzReader &r, int shift)
{
    const int16_t base = r.get<int16_t>();
    if (shift >= 48)
        return int64_t(r.get<uint64_t>()); // raw 64-bit, often out of range
    return int64_t(base) * (int64_t(1) << shift); // at most 2^63 / 2

}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace Lamvex;
    FuzzReader r{data, size};
    const uint8_t options  = r.get<uint8_t>();
    const uint8_t ops      = r.get<uint8_t>();
    const int     shift    = r.get<uint8_t>() % 64;
    const uint8_t npaths   = r.get<uint8_t>() % 8;
    ClipperLib::Paths subject, clip;
    ClipperLib_Z::Paths zsubject;
    for (int i = 0; i < npaths && r.n > 0; ++i) {
        const int count = r.get<uint8_t>() % 24;
        ClipperLib::Path path;
        ClipperLib_Z::Path zpath;
        for (int j = 0; j < count && r.n > 0; ++j) {
            const int64_t x = coordinate(r, shift), y = coordinate(r, shift);
            path.emplace_back(x, y);
            zpath.emplace_back(x, y, j);
        }
        ((i & 1) ? clip : subject).push_back(path);
        if ((i & 1) == 0)
            zsubject.push_back(zpath);
    }
    const auto clipType = ClipperLib::ClipType(ops & 3);
    const auto subjFill = ClipperLib::PolyFillType((ops >> 2) & 3);
    const auto clipFill = ClipperLib::PolyFillType((ops >> 4) & 3);
    const bool open     = (ops & 0x40) != 0;

    try {
        ClipperLib::Clipper c(options & 7);
        c.AddPaths(subject, ClipperLib::ptSubject, !open);
        c.AddPaths(clip, ClipperLib::ptClip, true);
        ClipperLib::PolyTree tree;
        c.Execute(clipType, tree, subjFill, clipFill);
        ClipperLib::Paths flat;
        ClipperLib::PolyTreeToPaths(std::move(tree), flat);
    } catch (const ClipperLib::clipperException &) {
    }
    try {
        ClipperLib::Clipper c(options & 7);
        c.AddPaths(subject, ClipperLib::ptSubject, true);
        c.AddPaths(clip, ClipperLib::ptClip, true);
        ClipperLib::Paths out;
        c.Execute(clipType, out, subjFill, clipFill);
    } catch (const ClipperLib::clipperException &) {
    }
    try {
        // Offsets with a bounded delta (huge deltas only make huge circles).
        const double delta = double(r.get<int16_t>()) * double(int64_t(1) << (shift % 24)) / 64.;
        ClipperLib::ClipperOffset co(2.0 + (options >> 4), (options & 8) ? 0.25 : 5.0);
        for (const ClipperLib::Path &p : subject)
            co.AddPath(p, ClipperLib::JoinType(options % 3), ClipperLib::EndType((options >> 3) % 5));
        ClipperLib::Paths out;
        co.Execute(out, delta);
    } catch (const ClipperLib::clipperException &) {
    }
    try {
        ClipperLib_Z::Clipper z;
        z.ZFillFunction([](const ClipperLib_Z::IntPoint &a, const ClipperLib_Z::IntPoint &, const ClipperLib_Z::IntPoint &b,
                           const ClipperLib_Z::IntPoint &, ClipperLib_Z::IntPoint &pt) { pt.z() = a.z() ^ b.z(); });
        z.AddPaths(zsubject, ClipperLib_Z::ptSubject, !open);
        ClipperLib_Z::PolyTree tree;
        z.Execute(ClipperLib_Z::ClipType(clipType), tree, ClipperLib_Z::PolyFillType(subjFill), ClipperLib_Z::PolyFillType(clipFill));
    } catch (const ClipperLib_Z::clipperException &) {
    }
    return 0;
}
