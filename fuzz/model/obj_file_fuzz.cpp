// Feeds arbitrary text to the OBJ parser and the mesh builder, with the part
// after a line "#mtl" taken as the material library: bad input must end in a
// RuntimeError, never a crash, a hang or a mesh with an index out of range.

#include "FuzzCheck.hpp"
#include "core/model/ObjFile.hpp"
#include "core/utils/Exception.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace Lamvex;
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    const size_t split = text.find("#mtl");
    ObjParser::ObjContent obj;
    ObjParser::ObjMtlContent mtl;
    try {
        ObjParser::parse_obj_text(text.substr(0, split), obj);
        if (split != std::string_view::npos)
            ObjParser::parse_mtl_text(text.substr(split), mtl);
    } catch (const RuntimeError &) {
        return 0;
    }
    TriangleMesh mesh;
    ObjInfo info;
    try {
        build_obj_mesh(obj, mtl, "fuzz.obj", mesh, info);
    } catch (const RuntimeError &) {
        fuzz_check(mesh.its.indices.empty());
        return 0;
    }
    fuzz_check(!mesh.its.indices.empty());
    for (const Vector3i &f : mesh.its.indices)
        for (int k = 0; k < 3; ++k)
            fuzz_check(f[k] >= 0 && size_t(f[k]) < mesh.its.vertices.size());
    fuzz_check(info.face_colors.size() <= mesh.its.indices.size());
    fuzz_check(info.vertex_colors.empty() || info.vertex_colors.size() == mesh.its.vertices.size());
    return 0;
}
