// OBJ files in and out: the mesh and material colours built from the parsed
// records, and the plain writer.

#include "core/model/ObjFile.hpp"

#include "core/model/Model.hpp"
#include "core/model/Translate.hpp"
#include "core/utils/Exception.hpp"

#include <boost/log/trivial.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <system_error>

namespace Lamvex {

namespace {

// Corners of the polygons the loader accepts.
constexpr size_t k_triangle_corners = 3;
constexpr size_t k_quad_corners = 4;

[[noreturn]] void fail(const std::string &why, const std::string &path)
{
    throw RuntimeError(translate_text("Loading OBJ file failed") + ": " + translate_text(why) + " (" + path + ")");
}

float clamp01(float v) { return std::clamp(v, 0.f, 1.f); }

// One polygon: its corners in the parser's corner list.
struct PolygonRun
{
    size_t first = 0;
    size_t count = 0;
};

std::vector<PolygonRun> polygon_runs(const std::vector<ObjParser::ObjFaceCorner> &corners)
{
    std::vector<PolygonRun> runs;
    size_t start = 0;
    for (size_t i = 0; i < corners.size(); ++i) {
        if (!corners[i].is_terminator())
            continue;
        if (i > start)
            runs.push_back({start, i - start});
        start = i + 1;
    }
    // Corners after the last terminator belong to a face line that failed.
    return runs;
}

RgbaColor material_color(const ObjParser::ObjNewMtl &m)
{
    bool over = false;
    for (int i = 0; i < 3; ++i)
        over = over || m.Ka[i] + m.Kd[i] > 1.f;
    RgbaColor c;
    for (int i = 0; i < 3; ++i)
        c[size_t(i)] = clamp01(over ? m.Kd[i] : m.Ka[i] + m.Kd[i]);
    c[3] = m.Tr;
    return c;
}

ObjUv corner_uv(const ObjParser::ObjContent &obj, const ObjParser::ObjFaceCorner &corner)
{
    // A corner without a usable texture index maps to the texture origin.
    if (corner.texture < 0 || size_t(corner.texture) >= obj.texture_count())
        return {0.f, 0.f};
    const size_t at = size_t(corner.texture) * ObjParser::k_texture_stride;
    return {obj.texture_coords[at], obj.texture_coords[at + 1]};
}

// Colours one triangle from the material use that covers it.
class MaterialPainter
{
public:
    MaterialPainter(const ObjParser::ObjContent &obj, const ObjParser::ObjMtlContent &mtl, ObjInfo &info)
        : m_obj(obj), m_mtl(mtl), m_info(info)
    {}

    void apply(int triangle, const ObjParser::ObjFaceCorner *c0, const ObjParser::ObjFaceCorner *c1,
               const ObjParser::ObjFaceCorner *c2)
    {
        const std::vector<ObjParser::ObjMaterialUse> &uses = m_obj.material_uses;
        const ObjParser::ObjMaterialUse *use = nullptr;
        if (uses.size() == 1) {
            use = &uses.front();
        } else {
            // Triangles come in increasing order and the ranges follow each other.
            while (m_next_use < uses.size() && uses[m_next_use].last_triangle < triangle)
                ++m_next_use;
            if (m_next_use < uses.size() && uses[m_next_use].first_triangle <= triangle)
                use = &uses[m_next_use];
        }
        if (use == nullptr)
            return;
        const auto found = m_mtl.find(use->name);
        if (found == m_mtl.end() || !found->second)
            return;
        const ObjParser::ObjNewMtl &m = *found->second;
        if (!m.map_Kd.empty()) {
            m_info.has_texture = true;
            m_info.texture_names[m.map_Kd] = 0;
            m_info.face_textures[triangle] = m.map_Kd;
        }
        if (!m_obj.texture_coords.empty())
            m_info.face_uvs.push_back({corner_uv(m_obj, *c0), corner_uv(m_obj, *c1), corner_uv(m_obj, *c2)});
        m_info.face_colors.push_back(material_color(m));
    }

private:
    const ObjParser::ObjContent &m_obj;
    const ObjParser::ObjMtlContent &m_mtl;
    ObjInfo &m_info;
    size_t m_next_use = 0;
};

std::string parent_folder(const std::string &path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

bool is_file(const std::string &path)
{
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

} // namespace

void build_obj_mesh(const ObjParser::ObjContent &obj, const ObjParser::ObjMtlContent &mtl, const std::string &obj_path,
                    TriangleMesh &mesh, ObjInfo &info)
{
    const bool with_materials = std::any_of(obj.material_libraries.begin(), obj.material_libraries.end(),
                                            [](const std::string &name) { return !name.empty(); });
    const std::vector<PolygonRun> runs = polygon_runs(obj.corners);
    size_t triangle_count = 0;
    for (const PolygonRun &run : runs) {
        if (run.count > k_quad_corners)
            fail("the file contains polygons with more than 4 vertices", obj_path);
        if (run.count < k_triangle_corners)
            fail("the file contains polygons with less than 3 vertices", obj_path);
        triangle_count += run.count - 2;
    }
    const size_t vertex_count = obj.position_count();
    if (triangle_count > size_t(std::numeric_limits<int>::max()) ||
        vertex_count > size_t(std::numeric_limits<int>::max()))
        fail("the file holds too many vertices or polygons", obj_path);

    ObjInfo out;
    std::vector<Vector3f> vertices;
    vertices.reserve(vertex_count);
    for (size_t i = 0; i < vertex_count; ++i) {
        const float *p = &obj.positions[i * ObjParser::k_position_stride];
        if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2]))
            fail("vertex " + std::to_string(i + 1) + " is not a finite point", obj_path);
        vertices.emplace_back(p[0], p[1], p[2]);
        if (obj.has_extra_values)
            out.vertex_colors.push_back({clamp01(p[3]), clamp01(p[4]), clamp01(p[5]), clamp01(p[6])});
    }

    std::vector<Vector3i> faces;
    faces.reserve(triangle_count);
    if (with_materials) {
        out.is_single_material = obj.material_uses.size() == 1 && mtl.size() == 1;
        out.face_colors.reserve(triangle_count);
    }
    MaterialPainter painter(obj, mtl, out);
    for (const PolygonRun &run : runs) {
        const ObjParser::ObjFaceCorner *c = &obj.corners[run.first];
        for (size_t k = 0; k < run.count; ++k)
            if (c[k].position < 0 || size_t(c[k].position) >= vertex_count)
                fail("the file contains invalid vertex index", obj_path);
        faces.emplace_back(c[0].position, c[1].position, c[2].position);
        if (with_materials)
            painter.apply(int(faces.size()) - 1, &c[0], &c[1], &c[2]);
        if (run.count == k_quad_corners) {
            // A quad splits along the diagonal from its first to its third corner.
            faces.emplace_back(c[0].position, c[2].position, c[3].position);
            if (with_materials)
                painter.apply(int(faces.size()) - 1, &c[0], &c[2], &c[3]);
        }
    }
    if (faces.empty())
        fail("this OBJ file couldn't be read because it's empty", obj_path);

    TriangleMesh result(std::move(vertices), faces);
    if (result.volume() < 0.f)
        result.flip_triangles();
    mesh = std::move(result);
    info = std::move(out);
}

void load_obj(const std::string &path, TriangleMesh &mesh, ObjInfo &info)
{
    ObjParser::ObjContent obj;
    ObjParser::parse_obj_file(path, obj);
    ObjParser::ObjMtlContent mtl;
    for (const std::string &name : obj.material_libraries) {
        if (name.empty())
            continue;
        const std::string mtl_path = is_file(name) ? name : parent_folder(path) + "/" + name;
        if (!is_file(mtl_path)) {
            // A material library that went missing only costs the colours.
            BOOST_LOG_TRIVIAL(error) << "load_obj: failed to load mtl_path:" << mtl_path;
            continue;
        }
        ObjParser::parse_mtl_file(mtl_path, mtl);
    }
    build_obj_mesh(obj, mtl, path, mesh, info);
}

ModelObject *load_obj(const std::string &path, Model &model, ObjInfo &info, const std::string &object_name)
{
    TriangleMesh mesh;
    load_obj(path, mesh, info);
    return model.add_object(object_name.empty() ? file_name_of_path(path) : object_name, path, std::move(mesh));
}

bool store_obj(const std::string &path, const TriangleMesh &mesh) { return stl_write_obj(mesh.its, path); }

bool store_obj(const std::string &path, const ModelObject &object) { return store_obj(path, object.mesh()); }

bool store_obj(const std::string &path, const Model &model) { return store_obj(path, model.mesh()); }

} // namespace Lamvex
