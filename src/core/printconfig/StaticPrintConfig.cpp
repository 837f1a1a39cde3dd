#include "core/printconfig/PrintConfig.hpp"

#include "core/config/CustomGCodeVariables.hpp"
#include "core/config/LegacyConversion.hpp"
#include "core/utils/Logging.hpp"

namespace Lamvex {

// The caches are defined here, before the initialiser below, so that they
// exist when it runs (one translation unit: definition order is construction order).
StaticOptionCache<PrintObjectConfig>     PrintObjectConfig::s_cache;
StaticOptionCache<PrintRegionConfig>     PrintRegionConfig::s_cache;
StaticOptionCache<MachineEnvelopeConfig> MachineEnvelopeConfig::s_cache;
StaticOptionCache<GCodeConfig>           GCodeConfig::s_cache;
StaticOptionCache<PrintConfig>           PrintConfig::s_cache;
StaticOptionCache<FullPrintConfig>       FullPrintConfig::s_cache;
StaticOptionCache<SLAMaterialConfig>     SLAMaterialConfig::s_cache;
StaticOptionCache<SLAPrintConfig>        SLAPrintConfig::s_cache;
StaticOptionCache<SLAPrintObjectConfig>  SLAPrintObjectConfig::s_cache;
StaticOptionCache<SLAPrinterConfig>      SLAPrinterConfig::s_cache;
StaticOptionCache<SLAFullPrintConfig>    SLAFullPrintConfig::s_cache;

// The special members of the static classes, compiled once here.
#define LAMVEX_PRINTCONFIG_DEFINE_COPIES(CLASS)                                                                        \
    CLASS::CLASS(const CLASS &other) = default;                                                                        \
    CLASS::CLASS(CLASS &&other) noexcept = default;                                                                    \
    CLASS &CLASS::operator=(const CLASS &other) = default;                                                             \
    CLASS &CLASS::operator=(CLASS &&other) noexcept = default;                                                         \
    CLASS::~CLASS() = default;

#define LAMVEX_PRINTCONFIG_DEFINE_LEAF(CLASS)                                                                          \
    CLASS::CLASS() { *this = checked_defaults(s_cache); }                                                              \
    CLASS::CLASS(int) {}                                                                                               \
    LAMVEX_PRINTCONFIG_DEFINE_COPIES(CLASS)

LAMVEX_PRINTCONFIG_DEFINE_LEAF(MachineEnvelopeConfig)
LAMVEX_PRINTCONFIG_DEFINE_LEAF(GCodeConfig)
LAMVEX_PRINTCONFIG_DEFINE_LEAF(PrintObjectConfig)
LAMVEX_PRINTCONFIG_DEFINE_LEAF(PrintRegionConfig)
LAMVEX_PRINTCONFIG_DEFINE_LEAF(SLAPrinterConfig)
LAMVEX_PRINTCONFIG_DEFINE_LEAF(SLAPrintConfig)
LAMVEX_PRINTCONFIG_DEFINE_LEAF(SLAPrintObjectConfig)
LAMVEX_PRINTCONFIG_DEFINE_LEAF(SLAMaterialConfig)

PrintConfig::PrintConfig() : MachineEnvelopeConfig(0), GCodeConfig(0) { *this = checked_defaults(s_cache); }
PrintConfig::PrintConfig(int) : MachineEnvelopeConfig(0), GCodeConfig(0) {}
LAMVEX_PRINTCONFIG_DEFINE_COPIES(PrintConfig)

FullPrintConfig::FullPrintConfig() : PrintObjectConfig(0), PrintRegionConfig(0), PrintConfig(0)
{
    *this = checked_defaults(s_cache);
}
FullPrintConfig::FullPrintConfig(int) : PrintObjectConfig(0), PrintRegionConfig(0), PrintConfig(0) {}
LAMVEX_PRINTCONFIG_DEFINE_COPIES(FullPrintConfig)

SLAFullPrintConfig::SLAFullPrintConfig()
    : SLAPrinterConfig(0), SLAPrintConfig(0), SLAPrintObjectConfig(0), SLAMaterialConfig(0)
{
    *this = checked_defaults(s_cache);
}
SLAFullPrintConfig::SLAFullPrintConfig(int)
    : SLAPrinterConfig(0), SLAPrintConfig(0), SLAPrintObjectConfig(0), SLAMaterialConfig(0)
{}
LAMVEX_PRINTCONFIG_DEFINE_COPIES(SLAFullPrintConfig)

#undef LAMVEX_PRINTCONFIG_DEFINE_LEAF
#undef LAMVEX_PRINTCONFIG_DEFINE_COPIES

struct StaticPrintConfigCacheBuilder
{
    template<class C> static void build(StaticOptionCache<C> &cache);
};

template<class C> void StaticPrintConfigCacheBuilder::build(StaticOptionCache<C> &cache)
{
    if (cache.built())
        return;
    C *defaults = new C(0);
    defaults->register_members(cache, defaults);
    const ConfigDefinitions &defs = *defaults->def();
    cache.build(defaults, defs);
    // A generic enumeration list starts without names; give the default
    // instance's lists (and so every copy of it) the map of their definition.
    for (const std::string &key : cache.keys) {
        const ConfigOptionDef *def = defs.get(key);
        if (def != nullptr && def->type == coEnums)
            if (auto *opt = dynamic_cast<ConfigOptionEnumsGeneric *>(cache.find(key, defaults)))
                opt->enum_name_map = def->enum_name_map;
    }
}

int init_static_config_caches()
{
    BOOST_LOG_TRIVIAL(trace) << "Initializing StaticPrintConfigs";
    StaticPrintConfigCacheBuilder::build(PrintObjectConfig::cache());
    StaticPrintConfigCacheBuilder::build(PrintRegionConfig::cache());
    StaticPrintConfigCacheBuilder::build(MachineEnvelopeConfig::cache());
    StaticPrintConfigCacheBuilder::build(GCodeConfig::cache());
    StaticPrintConfigCacheBuilder::build(PrintConfig::cache());
    StaticPrintConfigCacheBuilder::build(FullPrintConfig::cache());
    StaticPrintConfigCacheBuilder::build(SLAMaterialConfig::cache());
    StaticPrintConfigCacheBuilder::build(SLAPrintConfig::cache());
    StaticPrintConfigCacheBuilder::build(SLAPrintObjectConfig::cache());
    StaticPrintConfigCacheBuilder::build(SLAPrinterConfig::cache());
    StaticPrintConfigCacheBuilder::build(SLAFullPrintConfig::cache());
    return 1;
}

// Each table first builds the one before it: every definition draws the next
// archive ordinal, and undo archives rely on the ordinals following this order.
const CLIConfigDefinitions &cli_actions_definitions()
{
    print_config_def();
    static const CLIConfigDefinitions table(CLIDefinitionSet::Actions);
    return table;
}

const CLIConfigDefinitions &cli_transform_definitions()
{
    cli_actions_definitions();
    static const CLIConfigDefinitions table(CLIDefinitionSet::Transforms);
    return table;
}

const CLIConfigDefinitions &cli_misc_definitions()
{
    cli_transform_definitions();
    static const CLIConfigDefinitions table(CLIDefinitionSet::Misc);
    return table;
}

PrintAndCLIConfigDefinitions::PrintAndCLIConfigDefinitions()
{
    build_print_and_cli_definitions(*this, print_config_def(), cli_actions_definitions(), cli_transform_definitions(),
                                    cli_misc_definitions());
}

const PrintAndCLIConfigDefinitions &print_and_cli_definitions()
{
    static const PrintAndCLIConfigDefinitions table;
    return table;
}

void DynamicPrintAndCLIConfig::translate_legacy_key(std::string &opt_key, std::string &value) const
{
    for (const ConfigDefinitions *table : {static_cast<const ConfigDefinitions *>(&cli_actions_definitions()),
                                           static_cast<const ConfigDefinitions *>(&cli_transform_definitions()),
                                           static_cast<const ConfigDefinitions *>(&cli_misc_definitions())})
        if (table->has(opt_key))
            return;
    translate_legacy_print_option_key(opt_key, value);
}

namespace {
// While the library loads: the print table, the static caches, the
// command-line tables with the merged table, then the custom G-code tables.
int init_configuration_globals()
{
    print_config_def();
    init_static_config_caches();
    print_and_cli_definitions();
    custom_gcode_specific_keys();
    custom_gcode_specific_variables();
    return 1;
}
const int s_static_print_configs_initialized = init_configuration_globals();
} // namespace

void DynamicPrintConfig::translate_legacy_config()
{
    // The thumbnail-list rewrite of this step needs the thumbnail list parser,
    // which is not part of the core yet; the list is kept as read.
    translate_legacy_wiping_matrix(*this);
}

void DynamicPrintConfig::copy_members(const ConfigBase &source, const t_config_option_keys &keys)
{
    for (const std::string &key : keys)
        if (const ConfigOption *opt = source.optptr(key))
            this->options[key].reset(opt->clone());
}

} // namespace Lamvex
