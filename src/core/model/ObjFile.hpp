#ifndef LAMVEX_CORE_MODEL_OBJFILE_HPP
#define LAMVEX_CORE_MODEL_OBJFILE_HPP

// Wavefront OBJ files in and out of meshes and models: the loader turns the
// parser's records (core/model/ObjParser.hpp) into one triangle mesh plus the
// colours and texture references of its materials; the writer stores plain
// vertices and triangles.

#include "core/mesh/TriangleMesh.hpp"
#include "core/model/ObjParser.hpp"

#include <array>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace Lamvex {

class Model;
class ModelObject;

using RgbaColor = std::array<float, 4>;
using ObjUv = std::array<float, 2>;

// Colours and texture references of an OBJ file.
struct ObjInfo
{
    // One per vertex, only when a vertex line carried a colour.
    std::vector<RgbaColor> vertex_colors;
    // One per triangle whose material was found, in triangle order.
    std::vector<RgbaColor> face_colors;
    bool is_single_material = false;
    // The texture coordinates of the three corners of every coloured triangle,
    // when the file has texture coordinates.
    std::vector<std::array<ObjUv, 3>> face_uvs;
    std::string pre_face_text;
    std::map<std::string, int> texture_names;
    std::unordered_map<int, std::string> face_textures;
    bool has_texture = false;
};

// Builds the mesh and the colours from parsed records; `obj_path` is only
// named in messages. Throws RuntimeError ("Loading OBJ file failed: why
// (path)") for a polygon of fewer than 3 or more than 4 corners, a vertex
// index outside the vertex list, a coordinate that is not finite, or no
// triangle at all; `mesh` and `info` are then unchanged. A mesh whose volume
// comes out negative is turned inside out.
void build_obj_mesh(const ObjParser::ObjContent &obj, const ObjParser::ObjMtlContent &mtl, const std::string &obj_path,
                    TriangleMesh &mesh, ObjInfo &info);

// Reads an OBJ file and the material libraries it names (a missing library
// is logged and skipped). Throws FileIOError when a file cannot be read,
// RuntimeError for bad content, as build_obj_mesh.
void load_obj(const std::string &path, TriangleMesh &mesh, ObjInfo &info);
// As above, then adds one object holding the mesh to the model, named
// `object_name` or, when empty, after the file. Returns that object.
ModelObject *load_obj(const std::string &path, Model &model, ObjInfo &info, const std::string &object_name = {});

// Writes plain "v" and "f" lines (the mesh of a whole model, of one object
// under its instances, or a mesh). False when the file cannot be written.
bool store_obj(const std::string &path, const TriangleMesh &mesh);
bool store_obj(const std::string &path, const ModelObject &object);
bool store_obj(const std::string &path, const Model &model);

} // namespace Lamvex

#endif
