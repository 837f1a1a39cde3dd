#ifndef LAMVEX_CORE_PRINTCONFIG_PRINTCONFIG_HPP
#define LAMVEX_CORE_PRINTCONFIG_PRINTCONFIG_HPP

// The print option table and the print configurations built on it.
//
// print_config_def() is the one table of every printer, filament, process and
// resin option. It is built once at library load, together with the caches
// of the static configuration classes, and is read-only afterwards: every
// thread reads it without locks.
//
// Static configurations (PrintConfig, PrintObjectConfig, ... FullPrintConfig,
// the SLA classes) hold one option member per key, named after the key, so
// the slicing code reads settings as members; DynamicPrintConfig holds a key
// -> option map for settings being loaded and edited.

#include "core/config/CliConfigDefinitions.hpp"
#include "core/config/Config.hpp"
#include "core/geometry/Point.hpp"
#include "core/geometry/Polygon.hpp"
#include "core/printconfig/PrintConfigEnums.hpp"
#include "core/printconfig/StaticConfigMembers.hpp"

#include <map>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

namespace Lamvex {

// ---------------------------------------------------------------------------
// The option table
// ---------------------------------------------------------------------------

class PrintConfigDefinitions : public ConfigDefinitions
{
public:
    PrintConfigDefinitions();

    // Printer options holding one value per extruder, in a fixed order.
    t_config_option_keys per_extruder_option_keys;
    // The retraction options of an extruder that a filament may override, sorted.
    t_config_option_keys per_extruder_retract_keys;
    // Options holding one value per filament, and the filament retraction keys (sorted).
    // Filled by build_filament_key_lists(), which the constructor runs.
    t_config_option_keys per_filament_keys;
    t_config_option_keys filament_retraction_keys;

    // Replaces the two filament key lists with their fixed contents.
    void build_filament_key_lists();

private:
    void define_common_options();
    void define_fff_options();
    void define_machine_axis_limits();
    void derive_filament_retraction_options();
    void define_extruder_key_lists();
    void define_sla_options();
};

// The global option table; built on first use (at library load at the latest).
const PrintConfigDefinitions &print_config_def();

// ---------------------------------------------------------------------------
// Static configurations
// ---------------------------------------------------------------------------

// The legacy-key hook of every print configuration: the legacy conversion of
// core/config/LegacyConversion.hpp over the print option table, except that
// an option this table defines, or an older key listed among a definition's
// aliases, is never dropped as retired or unknown.
void translate_legacy_print_option_key(std::string &opt_key, std::string &value);

class StaticPrintConfig : public StaticConfig
{
public:
    const ConfigDefinitions *def() const override { return &print_config_def(); }
    void translate_legacy_key(std::string &opt_key, std::string &value) const override
    {
        translate_legacy_print_option_key(opt_key, value);
    }
    // The class's sorted key list (the complete object's list when called through a part).
    virtual const t_config_option_keys &cached_keys() const = 0;
};

// Fills every static class's cache and default instance; returns 1. Runs once
// at library load; a second call finds every cache built and does nothing.
int init_static_config_caches();
// Builds the caches; the only code that uses the raw constructors.
struct StaticPrintConfigCacheBuilder;

// The default instance of a class; a static configuration made before the
// library finished loading (from another unit's static initialiser) is an
// error, reported instead of reading a cache that does not exist yet.
template<class C> const C &checked_defaults(const StaticOptionCache<C> &cache)
{
    if (!cache.defaults_instance)
        throw ConfigurationError("Static print configuration used before the print option table was initialised");
    return *cache.defaults_instance;
}

#define LAMVEX_PRINTCONFIG_DECLARE_MEMBER(TYPE, KEY) TYPE KEY;
#define LAMVEX_PRINTCONFIG_REGISTER_MEMBER(TYPE, KEY) cache.add(#KEY, base, &this->KEY);

// Parts shared by every static print class: the member list, its registration,
// the raw (empty-state) constructor and the public one that copies the defaults.
// The special members of the static classes are defined once, in
// StaticPrintConfig.cpp: generated inline, copying hundreds of option members
// would be compiled again in every file that copies a configuration.
#define LAMVEX_PRINTCONFIG_SPECIAL_MEMBERS(CLASS)                                                                      \
public:                                                                                                                \
    CLASS();                                                                                                           \
    CLASS(const CLASS &other);                                                                                         \
    CLASS(CLASS &&other) noexcept;                                                                                     \
    CLASS &operator=(const CLASS &other);                                                                              \
    CLASS &operator=(CLASS &&other) noexcept;                                                                          \
    ~CLASS() override;                                                                                                 \
                                                                                                                       \
protected:                                                                                                             \
    /* Every member at its option class's empty value; the cache is not consulted. */                                  \
    explicit CLASS(int);                                                                                               \
    friend struct ::Lamvex::StaticPrintConfigCacheBuilder;                                                             \
                                                                                                                       \
public:

// Parts shared by every static print class: the member list, its registration,
// the raw (empty-state) constructor and the public one that copies the defaults.
#define LAMVEX_PRINTCONFIG_LEAF(CLASS, MEMBERS)                                                                        \
    LAMVEX_STATIC_CONFIG_LOOKUPS(CLASS)                                                                                \
    LAMVEX_PRINTCONFIG_SPECIAL_MEMBERS(CLASS)                                                                          \
    const ::Lamvex::t_config_option_keys &cached_keys() const override { return s_cache.keys; }                        \
    /* Records every member, in declaration order, as an offset from `base`. */                                        \
    template<class C>                                                                                                  \
    void register_members(::Lamvex::StaticOptionCache<C> &cache, const C *base)                                        \
        const {MEMBERS(LAMVEX_PRINTCONFIG_REGISTER_MEMBER)} MEMBERS(LAMVEX_PRINTCONFIG_DECLARE_MEMBER)

class MachineEnvelopeConfig : public StaticPrintConfig
{
    LAMVEX_PRINTCONFIG_LEAF(MachineEnvelopeConfig, LAMVEX_MACHINE_ENVELOPE_CONFIG_MEMBERS)
};

class GCodeConfig : public StaticPrintConfig
{
    LAMVEX_PRINTCONFIG_LEAF(GCodeConfig, LAMVEX_GCODE_CONFIG_MEMBERS)
};

class PrintObjectConfig : public StaticPrintConfig
{
    LAMVEX_PRINTCONFIG_LEAF(PrintObjectConfig, LAMVEX_PRINT_OBJECT_CONFIG_MEMBERS)
};

class PrintRegionConfig : public StaticPrintConfig
{
    LAMVEX_PRINTCONFIG_LEAF(PrintRegionConfig, LAMVEX_PRINT_REGION_CONFIG_MEMBERS)
};

// Print-wide settings: the machine limits, the G-code settings and its own members.
class PrintConfig : public MachineEnvelopeConfig, public GCodeConfig
{
    LAMVEX_STATIC_CONFIG_LOOKUPS(PrintConfig)
    LAMVEX_PRINTCONFIG_SPECIAL_MEMBERS(PrintConfig)
    const t_config_option_keys &cached_keys() const override { return s_cache.keys; }
    const ConfigDefinitions *def() const override { return &print_config_def(); }
    void translate_legacy_key(std::string &opt_key, std::string &value) const override
    {
        translate_legacy_print_option_key(opt_key, value);
    }
    template<class C> void register_members(StaticOptionCache<C> &cache, const C *base) const
    {
        MachineEnvelopeConfig::register_members(cache, base);
        GCodeConfig::register_members(cache, base);
        LAMVEX_PRINT_CONFIG_MEMBERS(LAMVEX_PRINTCONFIG_REGISTER_MEMBER)
    }
    LAMVEX_PRINT_CONFIG_MEMBERS(LAMVEX_PRINTCONFIG_DECLARE_MEMBER)
};

// Every FFF option: the object, region and print-wide parts in one object.
class FullPrintConfig : public PrintObjectConfig, public PrintRegionConfig, public PrintConfig
{
    LAMVEX_STATIC_CONFIG_LOOKUPS(FullPrintConfig)
    LAMVEX_PRINTCONFIG_SPECIAL_MEMBERS(FullPrintConfig)
    const t_config_option_keys &cached_keys() const override { return s_cache.keys; }
    const ConfigDefinitions *def() const override { return &print_config_def(); }
    void translate_legacy_key(std::string &opt_key, std::string &value) const override
    {
        translate_legacy_print_option_key(opt_key, value);
    }
    template<class C> void register_members(StaticOptionCache<C> &cache, const C *base) const
    {
        PrintObjectConfig::register_members(cache, base);
        PrintRegionConfig::register_members(cache, base);
        PrintConfig::register_members(cache, base);
    }
};

class SLAPrinterConfig : public StaticPrintConfig
{
    LAMVEX_PRINTCONFIG_LEAF(SLAPrinterConfig, LAMVEX_SLA_PRINTER_CONFIG_MEMBERS)
};

class SLAPrintConfig : public StaticPrintConfig
{
    LAMVEX_PRINTCONFIG_LEAF(SLAPrintConfig, LAMVEX_SLA_PRINT_CONFIG_MEMBERS)
};

class SLAPrintObjectConfig : public StaticPrintConfig
{
    LAMVEX_PRINTCONFIG_LEAF(SLAPrintObjectConfig, LAMVEX_SLA_PRINT_OBJECT_CONFIG_MEMBERS)
};

class SLAMaterialConfig : public StaticPrintConfig
{
    LAMVEX_PRINTCONFIG_LEAF(SLAMaterialConfig, LAMVEX_SLA_MATERIAL_CONFIG_MEMBERS)
};

class SLAFullPrintConfig : public SLAPrinterConfig,
                           public SLAPrintConfig,
                           public SLAPrintObjectConfig,
                           public SLAMaterialConfig
{
    LAMVEX_STATIC_CONFIG_LOOKUPS(SLAFullPrintConfig)
    LAMVEX_PRINTCONFIG_SPECIAL_MEMBERS(SLAFullPrintConfig)
    const t_config_option_keys &cached_keys() const override { return s_cache.keys; }
    const ConfigDefinitions *def() const override { return &print_config_def(); }
    void translate_legacy_key(std::string &opt_key, std::string &value) const override
    {
        translate_legacy_print_option_key(opt_key, value);
    }
    template<class C> void register_members(StaticOptionCache<C> &cache, const C *base) const
    {
        SLAPrinterConfig::register_members(cache, base);
        SLAPrintConfig::register_members(cache, base);
        SLAPrintObjectConfig::register_members(cache, base);
        SLAMaterialConfig::register_members(cache, base);
    }
};

// ---------------------------------------------------------------------------
// Dynamic print configuration
// ---------------------------------------------------------------------------

// Option key -> message, ordered by key; empty when the configuration is valid.
using ConfigCheckMessages = std::map<std::string, std::string>;

class DynamicPrintConfig : public DynamicConfig
{
public:
    DynamicPrintConfig() = default;
    DynamicPrintConfig(const DynamicPrintConfig &rhs) : ConfigBase(), DynamicConfig(rhs) {}
    DynamicPrintConfig(DynamicPrintConfig &&rhs) noexcept : ConfigBase(), DynamicConfig(std::move(rhs)) {}
    // Clones of the source's members under its cached keys (members without a
    // definition are left out). Any static print class, leaf or composite.
    template<class C, std::enable_if_t<std::is_base_of<StaticPrintConfig, C>::value, int> = 0>
    explicit DynamicPrintConfig(const C &rhs)
    {
        this->copy_members(rhs, rhs.cached_keys());
    }
    DynamicPrintConfig &operator=(const DynamicPrintConfig &rhs)
    {
        DynamicConfig::operator=(rhs);
        return *this;
    }
    DynamicPrintConfig &operator=(DynamicPrintConfig &&rhs) noexcept
    {
        DynamicConfig::operator=(std::move(rhs));
        return *this;
    }

    const ConfigDefinitions *def() const override { return &print_config_def(); }
    void translate_legacy_key(std::string &opt_key, std::string &value) const override
    {
        translate_legacy_print_option_key(opt_key, value);
    }
    // Whole-configuration conversions after a load.
    void translate_legacy_config() override;

    // A new configuration holding the FFF defaults of `keys`; throws
    // UnknownOptionException for a key that is not an FFF option.
    static DynamicPrintConfig *create_from_defaults(const t_config_option_keys &keys);

    // Validation of an FFF configuration over the FFF defaults (nothing for SLA).
    // `from_cli` switches on the spiral-vase checks.
    ConfigCheckMessages check_option_values(bool from_cli) const;

    // Normalisation before slicing.
    void normalize_fff_settings(int used_filaments);
    void normalize_fff_settings_common();
    // The prime-tower step; returns the keys it changed, in the order changed.
    t_config_option_keys normalize_prime_tower(int num_objects, int used_filaments);

    // Resizes the per-extruder / per-filament list options to `n` items.
    void resize_extruder_options(unsigned int n);
    void resize_filament_options(unsigned int n);

    // True when "is_custom_defined" holds at least one item and the first is "1".
    bool has_custom_defined_mark() const;

    // Every FFF option at its default (the FullPrintConfig defaults' listed keys).
    static DynamicPrintConfig from_full_defaults();

    // Where the value for item `n` of a kind (FlowVariantItem) is stored in that
    // kind's flow-variant options; callers fall back to the first value past the end.
    unsigned int get_flow_variant_index(int kind, unsigned int n) const;

private:
    void copy_members(const ConfigBase &source, const t_config_option_keys &keys);
};

// ---------------------------------------------------------------------------
// Command line
// ---------------------------------------------------------------------------

// The three command-line tables. Each is built on first use, after the print
// table (and the table before it), so that archive ordinals follow the print
// options, then the actions, transforms and other options; the library's
// start-up builds them right after the static caches.
const CLIConfigDefinitions &cli_actions_definitions();
const CLIConfigDefinitions &cli_transform_definitions();
const CLIConfigDefinitions &cli_misc_definitions();

// Copies of every print option and of the three command-line tables; the
// definitions of a DynamicPrintAndCLIConfig.
class PrintAndCLIConfigDefinitions : public ConfigDefinitions
{
public:
    PrintAndCLIConfigDefinitions();
};
const PrintAndCLIConfigDefinitions &print_and_cli_definitions();

// The parsed command line: print options and command-line options in one store.
class DynamicPrintAndCLIConfig : public DynamicPrintConfig
{
public:
    DynamicPrintAndCLIConfig() = default;

    const ConfigDefinitions *def() const override { return &print_and_cli_definitions(); }
    // Command-line keys pass untouched; every other key as in a print configuration.
    void translate_legacy_key(std::string &opt_key, std::string &value) const override;
};

// The checks behind DynamicPrintConfig::check_option_values.
ConfigCheckMessages check_full_print_config(const FullPrintConfig &config, bool from_cli);

// ---------------------------------------------------------------------------
// Helpers
// ---------------------------------------------------------------------------

// Options whose values are stored per nozzle flow type (one list item per variant).
const t_config_option_keys &process_flow_variant_keys();
const t_config_option_keys &printer_flow_variant_keys();
const t_config_option_keys &filament_flow_variant_keys();
bool is_process_flow_variant_key(const std::string &key);
bool is_printer_flow_variant_key(const std::string &key);
bool is_filament_flow_variant_key(const std::string &key);
// Name of a flow type; "standard" for an index outside the names.
const std::string &flow_type_name(int index);
// Value of a flow type name; ftStandard for a name the map does not hold.
FlowType flow_type_from_name(const std::string &name);

// The kinds of preset whose options may carry flow variants.
enum FlowVariantItem : int { fviFilament = 0, fviProcess = 1, fviPrinter = 2 };
// "filament_flow_support", "process_flow_support", or "printer_flow_support" for any other kind.
const std::string &flow_support_option_key(int kind);
// Index of the first item equal to `text`; 0 when `text` is empty or absent.
size_t position_in_list(const ConfigOptionStrings &list, const std::string &text);

// The printer notes of one large-format printer model carry both tags.
bool is_hx7_printer(const std::string &printer_notes);
bool is_hx7_printer(const PrintConfig &config);
bool is_hx7_printer(const DynamicPrintConfig &config);

// Minimum distance in millimetres to keep between objects.
double min_object_spacing(const ConfigBase &config);

// Millimetre points to scaled points, each coordinate truncated toward zero.
// A coordinate that is not finite or does not fit a scaled coordinate throws
// ConfigurationError.
Points to_scaled_points(const std::vector<Vector2d> &points);

// The bed outline in scaled points: "printable_area", else the one point of
// "center", else nothing.
Points bed_shape_from_config(const DynamicPrintConfig &config);
Points bed_shape_from_config(const PrintConfig &config);
Points bed_shape_from_config(const SLAPrinterConfig &config);
// One counter-clockwise polygon of "bed_exclude_area" (points rounded), however few points.
Polygons bed_exclude_polygons(const PrintConfig &config);
// The bed outline minus the excluded area; the outline itself when nothing remains.
Polygon bed_polygon_without_exclusions(const PrintConfig &config);

// The material type of filament `index` (a list's first entry past its end);
// writes the label to show into `displayed_type`. Support filaments of the two
// support materials read as "PLA-S" / "PA-S". Without filament types: empty,
// and `displayed_type` is left alone.
std::string get_filament_display_type(const ConfigBase &config, std::string &displayed_type, int index);

// A skirt (height and loops above 0) or an enabled draft shield.
bool has_skirt_or_draft_shield(const ConfigBase &config);
// "skirt_distance" when there is a skirt or draft shield (and the option), else 0.
float effective_skirt_distance(const ConfigBase &config);

} // namespace Lamvex

#endif // LAMVEX_CORE_PRINTCONFIG_PRINTCONFIG_HPP
