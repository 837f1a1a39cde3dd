#ifndef LAMVEX_CORE_PRINT_PRINTVALIDATION_HPP
#define LAMVEX_CORE_PRINT_PRINTVALIDATION_HPP

// Whether a print can be processed with its settings and object placement:
// an ordered list of rules over the print's configuration, its objects and
// their placement on the bed, the clearance between objects printed one after
// the other, and the print-wide values those rules read (used filaments,
// whether a prime tower is needed, the clearance a per-object skirt adds).
//
// Validation reports problems by returning a ValidationIssue, never by
// throwing; the first failing rule wins. Warnings never stop it: they go to
// an optional warning record, the last one raised replacing earlier ones.

#include <string>
#include <utility>
#include <vector>

#include "core/geometry/Point.hpp"
#include "core/geometry/Polygon.hpp"
#include "core/model/ObjectID.hpp"

namespace Lamvex {

class Print;
class PrintObject;
class PrintObjectConfig;

// How the front ends present an issue. The command line turns kinds 1 to 4
// into result codes -61 to -64 and every other kind into -51; with its
// no-check switch a kind NoCheckPass issue is only a warning.
enum class ValidationIssueKind : int {
    General = 0,
    FilamentBedType = 1,     // a used filament cannot print on the plate's bed type
    FilamentTemperature = 2, // the used filaments need incompatible temperatures
    SequentialCollision = 3, // objects collide when printed one after the other
    LayeredCollision = 4,    // objects collide when printed layer by layer
    NoCheckPass = 5,         // passes when the user asked for no checks
};

// Result codes of the command line for a failed validation.
constexpr int validation_code_filament_bed_type = -61;
constexpr int validation_code_filament_temperature = -62;
constexpr int validation_code_sequential_collision = -63;
constexpr int validation_code_layered_collision = -64;
constexpr int validation_code_other = -51;

// The command-line result code of a failed validation of `kind`.
int validation_result_code(ValidationIssueKind kind);

// One issue: an empty message means none.
struct ValidationIssue
{
    std::string message;
    // The model object or print object concerned; null for none or several.
    const ObjectBase *object = nullptr;
    // The option the user should change; may be empty.
    std::string opt_key;
    ValidationIssueKind kind = ValidationIssueKind::General;
    // Values a front end inserts into its own rendering of the issue.
    std::vector<std::string> params;

    bool empty() const { return message.empty(); }
};

// The outline of an instance too tall for its place in a sequential print and
// the height (mm) it may reach there.
struct HeightOutline
{
    Polygon outline;
    float height_mm = 0.f;
};

// What the validation needs to know of the plate beyond the print itself.
struct PrintValidationContext
{
    int plate_index = 0;
    // Where the plate's origin lies in bed coordinates (mm).
    Vector2d plate_origin{0., 0.};
    // The printer belongs to the vendor whose bed types restrict filaments.
    bool dvk_printer = false;
};

// Tolerances of the rules.
// Heights and diameters closer than this are equal (mm).
constexpr double validation_epsilon_mm = 0.0001;
// An object may reach this far over the bed's edge and still be on it (mm).
constexpr double bed_edge_tolerance_mm = 0.01;
// The clearance outline is grown by this much less than the clearance (mm),
// and its round corners are drawn within this tolerance (mm).
constexpr double clearance_outline_slack_mm = 0.1;
// Without a per-object skirt, objects shorter than the nozzle stay this far
// apart in a sequential print (mm).
constexpr double min_low_object_clearance_mm = 2.;
// A line width more than this many times the largest nozzle is refused.
constexpr double max_line_width_nozzle_factor = 5.;

// ---- print-wide values ----

// Supports, enforced support layers or a raft.
bool object_has_support_material(const PrintObjectConfig &config);
// 0-based filaments of the objects' regions and painting, sorted, unique.
std::vector<unsigned int> print_object_filaments(const Print &print);
// 0-based filaments of supports and rafts; every object filament when some
// support prints with the default filament.
std::vector<unsigned int> print_support_filaments(const Print &print);
// Every 0-based filament the print uses (objects, supports and, when a prime
// tower is used with two filaments or more, the tower's), sorted, unique.
// With `with_custom_gcode`, also the filaments that tool changes in the custom
// G-code of the model's current plate name (when such a filament exists).
std::vector<unsigned int> print_extruders(const Print &print, bool with_custom_gcode = false);
// A skirt is printed ("skirt_height" above 0).
bool print_uses_skirt(const Print &print);
// An enabled draft shield with skirt loops to build it from.
bool print_uses_draft_shield(const Print &print);
// Some object has supports, enforced support layers or a raft.
bool print_uses_support_material(const Print &print);
// The plate number for names: index + 1, at least two digits ("01", "100").
std::string plate_number_label(int plate_index);
// A point of the bed (mm) relative to the plate's origin.
Vector2d to_plate_coordinates(const PrintValidationContext &context, const Vector2d &point_mm);
// The prime tower is switched on and there is something for it to do: a
// smooth timelapse, or two physical filaments outside spiral vase mode.
bool print_uses_wipe_tower(const Print &print);
// A tower would actually be printed: it is used and a smooth timelapse or
// two used filaments need it.
bool print_needs_wipe_tower(const Print &print);
// Every object is lower than the nozzle's height; true without objects.
bool objects_below_nozzle_height(const Print &print);
// The used filaments have one shrinkage in XY and one in Z (and exist).
bool filament_shrinkage_consistent(const Print &print);
// Scale factors (x, y, z) that compensate the shrinkage; (1, 1, 1) when it is
// not consistent.
Vector3d shrinkage_scale(const Print &print);
// The skirt width and the extension a per-object skirt adds to an object's
// clearance zone (mm); (0, 0) without such a skirt.
std::pair<float, float> skirt_clearance_extension(const Print &print, float height_allowance_mm);
// The option key of the per-filament bed temperature of a bed type; empty
// for a bed type that has none.
std::string bed_temperature_key(int bed_type);

// ---- placement checks ----

// Every instance's footprint lies on the bed ("printable_area" moved by the
// plate origin); an object partly or wholly off the bed is the issue. A print
// without a bed outline passes.
ValidationIssue check_objects_on_bed(const Print &print, const PrintValidationContext &context = {});
// Printing object by object: clearance between the instances, exclusion
// areas and the gantry heights. Records the print order in the model
// instances (their arrange_order). `collision_outlines` receives the
// clearance outlines of the colliding instances and `height_outlines` those of
// the too-tall ones; both may be null.
ValidationIssue check_sequential_clearance(const Print &print, const PrintValidationContext &context = {},
                                           Polygons *collision_outlines = nullptr,
                                           std::vector<HeightOutline> *height_outlines = nullptr);
// Printing layer by layer: overlapping footprints only warn (when `warning`
// is given); footprints in an exclusion area are the issue. Records the print
// order in the model instances. A needed prime tower is checked too.
ValidationIssue check_layered_clearance(const Print &print, const PrintValidationContext &context = {},
                                        ValidationIssue *warning = nullptr);

// ---- the whole validation ----

// Runs every rule in order and returns the first issue, or an empty one when
// the print can be processed. Settings that would produce broken G-code
// (non-positive filament diameters, nozzle diameters, layer heights or line
// widths) are refused before anything else is checked. Warnings go to
// `warning` when given. Only the model instances' print order is written.
ValidationIssue validate_print(const Print &print, const PrintValidationContext &context = {},
                               ValidationIssue *warning = nullptr, Polygons *collision_outlines = nullptr,
                               std::vector<HeightOutline> *height_outlines = nullptr);

} // namespace Lamvex

#endif
