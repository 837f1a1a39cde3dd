#ifndef LAMVEX_CLI_OUTPUTPATHS_HPP
#define LAMVEX_CLI_OUTPUTPATHS_HPP

// Where the command line writes what it exports.

#include "core/model/Model.hpp"

#include <cstdint>
#include <string>

namespace Lamvex {

enum class ModelFileFormat : int32_t { AMF = 0, OBJ = 1, STL = 2, ThreeMF = 3 };

// One file-name component made from an object name: the text after the last
// separator (either kind), never empty, "." or "..", so that a name read from
// a file cannot lead a path out of its folder.
std::string file_name_component(const std::string &name);

// The exported file of one object: "obj_<index>_<name><ext>" in `dir`, or,
// with `dir` empty, in the format's sub-folder ("stl", ...) of `outputdir`
// (of the current folder when `outputdir` is empty). The folder is created
// when missing (its parent is not). Throws FileIOError when it cannot be.
std::string output_filepath(const ModelObject &object, uint32_t index, ModelFileFormat format, const std::string &dir,
                            const std::string &outputdir);

// The G-code file of plate `plate_number` (1-based): "plate_<n>.gcode" in
// `outputdir`, or in the current folder when `outputdir` is empty.
std::string plate_gcode_path(const std::string &outputdir, int plate_number);

} // namespace Lamvex

#endif
