#include "core/arrange/ArrangePrintData.hpp"

#include <set>

#include "core/arrange/Arrange.hpp"

#include "core/printconfig/PrintConfigEnums.hpp"

namespace Lamvex {
namespace arrangement {

namespace {

// Support margins (mm) kept around objects while arranging.
constexpr double k_margin_without_support_mm = 1.;
constexpr double k_margin_normal_support_mm = 6.;
constexpr double k_margin_tree_support_mm = 24.;

// clang-format off
const char *const k_plate_keys[][2] = {
    {"", ""},
    {"cool_plate_temp", "cool_plate_temp_initial_layer"},
    {"eng_plate_temp", "eng_plate_temp_initial_layer"},
    {"hot_plate_temp", "hot_plate_temp_initial_layer"},
    {"textured_plate_temp", "textured_plate_temp_initial_layer"},
    {"textured_cool_plate_temp", "textured_cool_plate_temp_initial_layer"},
    {"graphic_effect_plate_temp", "graphic_effect_plate_temp_initial_layer"},
    {"adhera_plate_temp", "adhera_plate_temp_initial_layer"},
};
// clang-format on

int int_at(const DynamicPrintConfig &config, const std::string &key, size_t i, int fallback)
{
    if (key.empty())
        return fallback;
    const auto *opt = config.option<ConfigOptionInts>(key);
    if (opt == nullptr || opt->values.empty())
        return fallback;
    return opt->get_at(i);
}

// The object's own setting when it has one, else the configuration's.
const ConfigOption *setting(const ModelObject &obj, const DynamicPrintConfig &config, const std::string &key)
{
    if (const ConfigOption *own = obj.config.get().option(key))
        return own;
    return config.option(key);
}

} // namespace

std::string bed_temp_key(int plate_type)
{
    return plate_type >= 1 && plate_type <= 7 ? k_plate_keys[plate_type][0] : "";
}

std::string bed_temp_first_layer_key(int plate_type)
{
    return plate_type >= 1 && plate_type <= 7 ? k_plate_keys[plate_type][1] : "";
}

ArrangePolygon instance_arrange_polygon_with_print_data(ModelInstance &instance, const DynamicPrintConfig &config,
                                                        const FilamentTempClass &temp_class_of)
{
    ArrangePolygon rec = instance_arrange_polygon(instance);
    const ModelObject &obj = *instance.get_object();
    const int first = rec.extruder_ids.empty() ? 1 : rec.extruder_ids.front();
    const size_t i = first > 0 ? size_t(first - 1) : 0;
    if (const ConfigOption *bed_type = config.option("curr_bed_type")) {
        const int plate = bed_type->getInt();
        rec.bed_temp = int_at(config, bed_temp_key(plate), i, 0);
        rec.initial_bed_temp = int_at(config, bed_temp_first_layer_key(plate), i, 0);
    }
    const size_t j = config.get_flow_variant_index(fviFilament, unsigned(i));
    rec.print_temp = int_at(config, "nozzle_temperature", j, rec.print_temp);
    rec.initial_print_temp = int_at(config, "nozzle_temperature_initial_layer", j, rec.initial_print_temp);
    rec.softening_temp = int_at(config, "temperature_vitrification", i, rec.softening_temp);
    const auto *types = config.option<ConfigOptionStrings>("filament_type");
    if (types != nullptr && !types->values.empty() && temp_class_of) {
        std::set<int> classes;
        for (int e : rec.extruder_ids)
            classes.insert(temp_class_of(types->get_at(e > 0 ? size_t(e - 1) : 0)));
        const bool high = classes.count(0) > 0;
        const bool low = classes.count(1) > 0;
        rec.temp_class = high && !low ? 0 : (low && !high ? 1 : 2);
    }
    rec.brim_width = k_margin_without_support_mm;
    const ConfigOption *enable = setting(obj, config, "enable_support");
    const ConfigOption *type = setting(obj, config, "support_type");
    if (enable != nullptr && enable->getBool()) {
        const int t = type != nullptr ? type->getInt() : stNormalAuto;
        const bool tree = t != stNormalAuto && t != stNormal;
        rec.brim_width = tree ? k_margin_tree_support_mm : k_margin_normal_support_mm;
        rec.uses_tree_supports = tree;
    }
    return rec;
}

void prepare_arrange_params(ArrangeParams &params, const DynamicPrintConfig &config)
{
    prepare_arrange_params(params, effective_skirt_distance(config));
}

Points shrunk_bed_outline(const DynamicPrintConfig &config, const ArrangeParams &params)
{
    return shrunk_bed_outline(bed_shape_from_config(config), params);
}

bool arrange_model_for_print(Model &model, const DynamicPrintConfig &config, ArrangeParams params,
                             const OffBedCallback &off_bed, const FilamentTempClass &temp_class_of)
{
    prepare_arrange_params(params, config);
    ModelInstancePtrs instances;
    ArrangePolygonList items;
    for (ModelObject *obj : model.objects)
        for (ModelInstance *inst : obj->instances) {
            items.push_back(instance_arrange_polygon_with_print_data(*inst, config, temp_class_of));
            instances.push_back(inst);
        }
    const Points bed = shrunk_bed_outline(config, params);
    inflate_selected_items(items, bed, params);
    align_items_to_y_axis(items, params);
    arrange_items(items, bed, params);
    return apply_arrange_results(items, instances, off_bed);
}

} // namespace arrangement
} // namespace Lamvex
