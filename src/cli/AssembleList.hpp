#ifndef LAMVEX_CLI_ASSEMBLELIST_HPP
#define LAMVEX_CLI_ASSEMBLELIST_HPP

// Assemble lists: a JSON file naming, per plate, the STL or OBJ files to
// load, their copies, positions, filaments and settings, and which copies are
// fused into one assembled object. The command line builds its model from
// such a list instead of from input files.

#include "core/model/Model.hpp"
#include "core/printconfig/PrintConfig.hpp"

#include <map>
#include <string>
#include <vector>

namespace Lamvex {

using TextSettings = std::map<std::string, std::string>;

struct AssembleHeightRange
{
    float min_z = 0.f; // mm of object height
    float max_z = 0.f;
    TextSettings range_params;
};

struct AssembledParams
{
    TextSettings print_params;
    std::vector<AssembleHeightRange> height_ranges;
};

struct AssembleObject
{
    std::string path;
    int count = 1; // the object and its clones
    // One entry per copy, or one for all copies.
    std::vector<int> filaments;
    std::vector<int> assemble_index;
    std::vector<float> pos_x, pos_y, pos_z;
    TextSettings print_params;
    std::vector<AssembleHeightRange> height_ranges;
};

struct AssemblePlate
{
    std::string plate_name;
    bool need_arrange = false;
    // Distinct filaments of the plate's copies (set when the model is built).
    int filaments_count = 0;
    TextSettings plate_params;
    std::vector<AssembleObject> objects;
    // The plate's objects in the built model (not owned).
    std::vector<ModelObject *> loaded_objects;
    // By assemble index; the first entry of an index wins.
    std::map<int, AssembledParams> assembled_params;
    // The plate's settings, from plate_params (set when the model is built).
    DynamicPrintConfig plate_config;
};

// Reads the assemble list at `path` into `plates` (passed empty). 0; -3 when
// no file exists there; -5 when the file is not a valid list (plate count
// outside 1..36, no objects, a clone count below 1, a per-copy list whose
// length is neither the clone count nor 1, a missing or wrongly typed key,
// broken JSON). The reason is logged.
int load_assemble_plate_list(const std::string &path, std::vector<AssemblePlate> &plates);

// Loads every listed mesh into `model` (passed empty): each entry's first
// copy and clones, translated, with their filament, settings and height
// ranges; copies of one plate that share an assemble index of 1 or more are
// fused into one object "assemble_<index>". Objects get no instances. 0;
// -3 for a missing mesh file, -2 for a file that is neither STL nor OBJ, -6
// for one that cannot be read; the reason is logged. Settings the
// configuration rejects throw (ConfigurationError or its kin).
int construct_assemble_list(std::vector<AssemblePlate> &plates, Model &model);

// The run's model from the assemble list `file`: the list is read, refused
// when it names more than one plate (plates side by side are not built yet),
// built, and every object gets a default instance. `plate` receives the one
// plate's record. 0, or the result code of the failing step after a line on
// standard error.
int model_from_assemble_list(const std::string &file, Model &model, AssemblePlate &plate);

} // namespace Lamvex

#endif
