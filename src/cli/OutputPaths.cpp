#include "cli/OutputPaths.hpp"

#include "core/utils/Exception.hpp"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace Lamvex {

namespace {

const char *extension_of(ModelFileFormat format)
{
    switch (format) {
    case ModelFileFormat::AMF: return ".zip.amf";
    case ModelFileFormat::OBJ: return ".obj";
    case ModelFileFormat::STL: return ".stl";
    case ModelFileFormat::ThreeMF: return ".3mf";
    }
    return "";
}

const char *subfolder_of(ModelFileFormat format)
{
    switch (format) {
    case ModelFileFormat::AMF: return "amf";
    case ModelFileFormat::OBJ: return "obj";
    case ModelFileFormat::STL: return "stl";
    case ModelFileFormat::ThreeMF: return "3mf";
    }
    return "";
}

bool ends_with(const std::string &text, const std::string &end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

} // namespace

std::string file_name_component(const std::string &name)
{
    const size_t sep = name.find_last_of("/\\");
    std::string out = sep == std::string::npos ? name : name.substr(sep + 1);
    if (out.empty() || out == "." || out == "..")
        out = "object";
    return out;
}

std::string output_filepath(const ModelObject &object, uint32_t index, ModelFileFormat format, const std::string &dir,
                            const std::string &outputdir)
{
    const std::string ext = extension_of(format);
    std::string file_name = "obj_" + std::to_string(index) + "_" +
                            file_name_component(object.name.empty() ? object.input_file : object.name);
    if (!ext.empty() && !ends_with(file_name, ext))
        file_name += ext;
    std::string folder = dir;
    if (folder.empty()) {
        folder = subfolder_of(format);
        if (!outputdir.empty())
            folder = outputdir + "/" + folder;
    }
    struct stat st;
    if (::stat(folder.c_str(), &st) != 0) {
        if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST)
            throw FileIOError(
                "Creating the export folder failed: " + std::string(std::strerror(errno)) + " (" + folder + ")", errno);
    }
    return folder + "/" + file_name;
}

std::string plate_gcode_path(const std::string &outputdir, int plate_number)
{
    const std::string name = "plate_" + std::to_string(plate_number) + ".gcode";
    return outputdir.empty() ? name : outputdir + "/" + name;
}

} // namespace Lamvex
