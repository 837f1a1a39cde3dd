// STL files in and out of the model, and loading model files by extension.

#include "core/model/Model.hpp"

#include "core/model/ObjFile.hpp"
#include "core/model/Translate.hpp"
#include "core/utils/Exception.hpp"

#include <algorithm>
#include <cctype>

namespace Lamvex {

namespace {
// Binary header lengths of the two STL flavours we read.
constexpr int k_stl_header_length = 80;
constexpr int k_oltp_header_length = 256;

bool ends_with_ci(const std::string &text, const std::string &suffix)
{
    if (text.size() < suffix.size())
        return false;
    return std::equal(suffix.rbegin(), suffix.rend(), text.rbegin(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
}
// Reads an OBJ file and, when the caller maps colours to filaments, paints
// the object with them. False when a colour list does not fit the mesh.
bool load_obj_with_colors(const std::string &path, Model &model, const ObjColorMappingFn &color_mapping)
{
    ObjInfo info;
    load_obj(path, model, info);
    if (!color_mapping)
        return true;
    std::vector<unsigned char> filaments;
    unsigned char first_filament = 0;
    if (!info.vertex_colors.empty()) {
        color_mapping(info.vertex_colors, false, filaments, first_filament);
        if (!filaments.empty())
            return apply_obj_vertex_colors(filaments, first_filament, model);
    } else if (!info.face_colors.empty() && !info.has_texture) {
        color_mapping(info.face_colors, info.is_single_material, filaments, first_filament);
        if (!filaments.empty())
            return apply_obj_face_colors(filaments, first_filament, model);
    }
    return true;
}
} // namespace

bool load_stl(const std::string &path, Model &model, const char *name, const stl_read_progress_fn &progress,
              int header_length)
{
    TriangleMesh mesh;
    if (!mesh.read_stl(path, true, progress, header_length))
        return false;
    if (mesh.stats.number_of_facets == 0)
        return false;
    const std::string object_name = name != nullptr ? std::string(name) : file_name_of_path(path);
    model.add_object(object_name, path, std::move(mesh));
    return true;
}

bool store_stl(const Model &model, const std::string &path, bool binary)
{
    return store_stl(model.mesh(), path, binary);
}

bool store_stl(const ModelObject &object, const std::string &path, bool binary)
{
    return store_stl(object.mesh(), path, binary);
}

Model Model::read_from_file(const std::string &input_file, int load_flags, const stl_read_progress_fn &stl_progress,
                            const ObjColorMappingFn &obj_color_mapping)
{
    Model model;
    bool ok = false;
    if (ends_with_ci(input_file, ".stl"))
        ok = load_stl(input_file, model, nullptr, stl_progress, k_stl_header_length);
    else if (ends_with_ci(input_file, ".oltp"))
        ok = load_stl(input_file, model, nullptr, stl_progress, k_oltp_header_length);
    else if (ends_with_ci(input_file, ".obj"))
        ok = load_obj_with_colors(input_file, model, obj_color_mapping);
    else
        throw RuntimeError(translate_text("Loading model file failed: unknown file format, the file must have the "
                                          ".stl or .obj extension") +
                           " (" + input_file + ")");
    if (!ok)
        throw RuntimeError(translate_text("Loading model file failed: the file could not be read") + " (" + input_file +
                           ")");
    if (model.objects.empty())
        throw RuntimeError(translate_text("Loading model file failed: the file is empty") + " (" + input_file + ")");
    for (ModelObject *o : model.objects)
        o->input_file = input_file;
    if ((load_flags & LoadFlags::AddDefaultInstances) != 0)
        model.add_default_instances();
    for (auto &entry : model.plate_custom_gcodes)
        check_custom_gcode_mode(entry.second);
    return model;
}

} // namespace Lamvex
