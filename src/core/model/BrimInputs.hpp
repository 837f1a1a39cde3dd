#ifndef LAMVEX_CORE_MODEL_BRIMINPUTS_HPP
#define LAMVEX_CORE_MODEL_BRIMINPUTS_HPP

// The inputs of the automatic brim width: per-filament adhesion data, the
// reference print speeds and the usable bed outline, filled from the active
// configuration before every slice and read by the brim generator while it
// runs. They must not be refilled while a slice is in progress.

#include "core/model/Model.hpp"
#include "core/printconfig/PrintConfig.hpp"

#include <map>
#include <string>

namespace Lamvex {

struct BrimFilamentParams
{
    std::string type;
    int fixed_value = 0;
    double nozzle_temperature = 0.;
};

// Reference speeds (mm/s); default_max is the largest of the first six.
struct BrimSpeedParams
{
    double inner_wall = 0.;
    double outer_wall = 0.;
    double sparse_infill = 0.;
    double internal_solid_infill = 0.;
    double top_surface = 0.;
    double support = 0.;
    double small_perimeter = 0.;
    double default_max = 0.;
};

struct BrimAutoParams
{
    // Filament number -> parameters; key 0 mirrors filament 1.
    std::map<int, BrimFilamentParams> filaments{{0, BrimFilamentParams()}};
    BrimSpeedParams speeds;
    Points printable_area;
};

// The process-wide tables.
BrimAutoParams &brim_auto_params();

void set_brim_filament_params(const DynamicPrintConfig &config, int filament_count);
void set_brim_speed_params(const DynamicPrintConfig &config, const PrintConfig &print_config);

// The fastest speed the object prints at (its own overrides over the table);
// 250 when every speed is 0.
double object_max_print_speed(const ModelObject &object);
// How much brim a filament needs: TPU 1000, PC 40, ABS / PA-CF / PET-CF 100,
// anything else (and an unknown filament) 200.
double volume_brim_material_factor(const ModelVolume &volume);
double volumes_min_brim_material_factor(const ModelVolumePtrs &volumes);
double volumes_adhesion_factor(const ModelVolumePtrs &volumes);
double volumes_filament_fixed_value(const ModelVolumePtrs &volumes);

} // namespace Lamvex

#endif
