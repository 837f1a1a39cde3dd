// Feeds arbitrary bytes to the STL reader (binary and ASCII) and, when they
// load, through the import repair and the mesh statistics.

#include "core/mesh/Stl.hpp"
#include "core/mesh/TriangleMesh.hpp"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace Lamvex;
    // The first byte picks the binary header length, so the longer custom
    // header is covered too.
    int header_length = 80;
    if (size > 0 && (data[0] & 0x80) && !(size > 5 && data[0] == 's')) {
        header_length = 80 + (data[0] & 0x7f) * 2;
    }
    stl_mesh_record rec;
    if (!stl_load_buffer(rec, data, size, "fuzz", {}, header_length))
        return 0;
    if (rec.stats.facet_count > 20000)
        return 0; // keep iterations fast; size limits are tested elsewhere
    TriangleMesh mesh;
    mesh.from_stl(rec, true);
    if (!mesh.its.indices_valid())
        __builtin_trap();
    // The hole-closing pass and a second repair on the result.
    stl_mesh_record rec2;
    stl_load_buffer(rec2, data, size, "fuzz", {}, header_length);
    stl_link_exact(rec2);
    stl_close_holes(rec2);
    stl_orient_facets(rec2);
    indexed_triangle_set its;
    stl_to_indexed(rec2, its);
    if (!its.indices_valid())
        __builtin_trap();
    return 0;
}
