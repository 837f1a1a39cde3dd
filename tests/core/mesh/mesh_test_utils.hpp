#ifndef LAMVEX_TESTS_MESH_TEST_UTILS_HPP
#define LAMVEX_TESTS_MESH_TEST_UTILS_HPP

#include "core/mesh/Stl.hpp"
#include "core/mesh/TriangleMesh.hpp"
#include "support/Files.hpp"
#include "support/TempDir.hpp"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace mesh_test {

using namespace Lamvex;

inline void write_file(const std::string &path, const std::string &bytes)
{
    std::ofstream f(path, std::ios::binary);
    f.write(bytes.data(), std::streamsize(bytes.size()));
}

inline void put_f(std::string &s, float f)
{
    char b[4];
    std::memcpy(b, &f, 4);
    s.append(b, 4);
}
inline void put_u32(std::string &s, uint32_t u)
{
    char b[4] = {char(u & 0xff), char((u >> 8) & 0xff), char((u >> 16) & 0xff), char(u >> 24)};
    s.append(b, 4);
}

// Facet soup of an indexed mesh (corners in face order).
inline std::vector<std::array<Vector3f, 3>> soup(const indexed_triangle_set &its)
{
    std::vector<std::array<Vector3f, 3>> out;
    for (const Vector3i &f : its.indices)
        out.push_back({its.vertices[f[0]], its.vertices[f[1]], its.vertices[f[2]]});
    return out;
}

// Binary STL bytes of a facet soup; `count` overrides the count field.
inline std::string binary_stl(const std::vector<std::array<Vector3f, 3>> &facets, const std::string &header = "",
                              int64_t count = -1, size_t header_length = 80)
{
    std::string s(header_length, '\0');
    std::memcpy(&s[0], header.data(), std::min(header.size(), header_length));
    put_u32(s, count < 0 ? uint32_t(facets.size()) : uint32_t(count));
    for (const auto &f : facets) {
        for (int k = 0; k < 3; ++k)
            put_f(s, 0.f);
        for (const Vector3f &v : f)
            for (int k = 0; k < 3; ++k)
                put_f(s, v[k]);
        s.append(2, '\0');
    }
    return s;
}

inline std::string ascii_stl(const std::vector<std::array<Vector3f, 3>> &facets, const std::string &name = "test")
{
    std::ostringstream ss;
    ss.precision(9);
    ss << "solid " << name << "\n";
    for (const auto &f : facets) {
        ss << "  facet normal 0 0 0\n    outer loop\n";
        for (const Vector3f &v : f)
            ss << "      vertex " << v.x() << " " << v.y() << " " << v.z() << "\n";
        ss << "    endloop\n  endfacet\n";
    }
    ss << "endsolid " << name << "\n";
    return ss.str();
}

// Facet record of a soup, as a reader would have filled it.
inline stl_mesh_record record_of(const std::vector<std::array<Vector3f, 3>> &facets)
{
    stl_mesh_record rec;
    std::string bytes = binary_stl(facets);
    stl_load_buffer(rec, bytes.data(), bytes.size());
    return rec;
}

inline std::string openscad_data_dir()
{
    for (const char *d : {"/usr/share/openscad/testdata", "/usr/share/openscad-testing-data/testdata"})
        if (::access(d, R_OK) == 0)
            return d;
    return std::string();
}

// Every edge shared by exactly two faces running it in opposite directions.
inline bool closed_and_consistent(const indexed_triangle_set &its)
{
    std::map<std::pair<int, int>, int> directed;
    for (const Vector3i &f : its.indices)
        for (int k = 0; k < 3; ++k)
            ++directed[{f[k], f[(k + 1) % 3]}];
    for (auto &e : directed) {
        auto it = directed.find({e.first.second, e.first.first});
        if (e.second != 1 || it == directed.end() || it->second != 1)
            return false;
    }
    return true;
}

} // namespace mesh_test

#endif
