#include "core/print/PrintApply.hpp"

#include <algorithm>
#include <bitset>
#include <boost/log/trivial.hpp>
#include <cmath>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>

#include "core/config/ConfigOptionLists.hpp"
#include "core/config/ConfigOptionScalars.hpp"
#include "core/model/Model.hpp"
#include "core/print/ObjectConfig.hpp"
#include "core/print/Print.hpp"
#include "core/print/PrintObject.hpp"
#include "core/print/PrintValidation.hpp"
#include "core/slicing/PrintObjectRegions.hpp"

namespace Lamvex {

namespace {

// Relative precision under which two placement matrices are the same.
constexpr double matrix_relative_precision = 1e-12;
// Layer-range ends and heights closer than this are equal (mm).
constexpr double range_tolerance_mm = 0.0001;
// The value of "enable_long_retraction_when_cut" that switches it on.
constexpr int long_retraction_when_cut_on = 2;
// Painting states the stored painting can hold.
constexpr size_t painting_state_count = 256;

// Retraction options a filament may override with "filament_<key>".
const std::vector<std::string> &retraction_override_keys()
{
    // clang-format off
    static const std::vector<std::string> keys = {
        "deretraction_speed", "long_retractions_when_cut", "retract_before_wipe", "retract_length_toolchange",
        "retract_lift_above", "retract_lift_below", "retract_lift_enforce", "retract_restart_extra",
        "retract_restart_extra_toolchange", "retract_when_changing_layer", "retraction_distances_when_cut",
        "retraction_length", "retraction_minimum_travel", "retraction_speed", "travel_slope", "wipe",
        "wipe_distance", "z_hop", "z_hop_types", "z_hop_when_prime"};
    // clang-format on
    return keys;
}

// Keys the new configuration is made to hold (with their defaults) before it
// is compared, so that a configuration without them compares equal to one
// with their default values.
const std::vector<std::string> &keys_made_present()
{
    // clang-format off
    static const std::vector<std::string> keys = {
        "print_settings_id", "filament_settings_id", "printer_settings_id", "dithering_z_step_size",
        "dithering_local_z_mode", "dithering_local_z_whole_objects", "dithering_local_z_infill",
        "dithering_local_z_direct_multicolor", "dithering_step_painted_zones_only", "mixed_filament_gradient_mode",
        "mixed_filament_height_lower_bound", "mixed_filament_height_upper_bound", "mixed_filament_advanced_dithering",
        "mixed_filament_pointillism_pixel_size", "mixed_filament_pointillism_line_gap",
        "mixed_filament_component_bias_enabled", "mixed_filament_surface_indentation", "mixed_filament_region_collapse",
        "mixed_filament_definitions"};
    // clang-format on
    return keys;
}

bool is_cut_retraction_key(const std::string &key)
{
    return key == "long_retractions_when_cut" || key == "retraction_distances_when_cut";
}

bool same_option(const ConfigOption *a, const ConfigOption *b)
{
    return a != nullptr && b != nullptr && a->type() == b->type() && *a == *b;
}

// For the per-plate wipe-tower position: whether element `plate` differs.
bool plate_element_differs(const ConfigOption *a, const ConfigOption *b, int plate)
{
    const auto *fa = dynamic_cast<const ConfigOptionFloats *>(a);
    const auto *fb = dynamic_cast<const ConfigOptionFloats *>(b);
    if (fa == nullptr || fb == nullptr || plate < 0)
        return true;
    const bool has_a = size_t(plate) < fa->values.size();
    const bool has_b = size_t(plate) < fb->values.size();
    if (has_a && has_b)
        return float(fa->values[size_t(plate)]) != float(fb->values[size_t(plate)]);
    return has_a != has_b;
}

bool is_wipe_tower_position(const std::string &key) { return key == "wipe_tower_x" || key == "wipe_tower_y"; }

bool matrices_near(const Transform3d &a, const Transform3d &b)
{
    const double diff = (a.matrix() - b.matrix()).norm();
    return diff <= matrix_relative_precision * std::min(a.matrix().norm(), b.matrix().norm());
}

std::vector<const ModelVolume *> volumes_of_kind(const ModelObject &object, VolumeKind kind)
{
    std::vector<const ModelVolume *> out;
    for (const ModelVolume *v : object.volumes)
        if (v->type() == kind)
            out.push_back(v);
    return out;
}

bool volumes_changed(const ModelObject &a, const ModelObject &b, std::initializer_list<VolumeKind> kinds)
{
    for (VolumeKind kind : kinds) {
        const std::vector<const ModelVolume *> va = volumes_of_kind(a, kind);
        const std::vector<const ModelVolume *> vb = volumes_of_kind(b, kind);
        if (va.size() != vb.size())
            return true;
        for (size_t i = 0; i < va.size(); ++i)
            if (va[i]->id() != vb[i]->id() || va[i]->type() != vb[i]->type() ||
                !matrices_near(va[i]->get_transformation(), vb[i]->get_transformation()))
                return true;
    }
    return false;
}

// Whether some pair of normal parts differs in the stamp of one painting.
template<typename Member> bool painting_changed(const ModelObject &a, const ModelObject &b, Member member)
{
    const std::vector<const ModelVolume *> va = volumes_of_kind(a, VolumeKind::NormalPart);
    const std::vector<const ModelVolume *> vb = volumes_of_kind(b, VolumeKind::NormalPart);
    for (size_t i = 0; i < std::min(va.size(), vb.size()); ++i)
        if ((va[i]->*member).timestamp() != (vb[i]->*member).timestamp())
            return true;
    return false;
}

bool layer_ranges_equal(const std::map<std::pair<double, double>, ModelConfig> &a,
                        const std::map<std::pair<double, double>, ModelConfig> &b, bool heights_count)
{
    if (a.size() != b.size())
        return false;
    for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib) {
        if (!ia->second.has("layer_height") || !ib->second.has("layer_height"))
            return false;
        if (std::abs(ia->first.first - ib->first.first) > range_tolerance_mm ||
            std::abs(ia->first.second - ib->first.second) > range_tolerance_mm)
            return false;
        if (heights_count && std::abs(ia->second.get().option("layer_height")->getFloat() -
                                      ib->second.get().option("layer_height")->getFloat()) > range_tolerance_mm)
            return false;
    }
    return true;
}

bool origin_differs(const Vector3d &a, const Vector3d &b)
{
    for (int k = 0; k < 3; ++k)
        if (!(a[k] == b[k]))
            return true;
    return false;
}

bool brim_ears_differ(const ModelObject &a, const ModelObject &b)
{
    if (a.brim_points.size() != b.brim_points.size())
        return true;
    for (size_t i = 0; i < a.brim_points.size(); ++i) {
        const BrimPoint &p = a.brim_points[i];
        const BrimPoint &q = b.brim_points[i];
        for (int k = 0; k < 3; ++k)
            if (!(p.position[k] == q.position[k]))
                return true;
        if (!(p.head_front_radius == q.head_front_radius))
            return true;
    }
    return false;
}

bool instances_match(const ModelInstancePtrs &a, const ModelInstancePtrs &b)
{
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i]->print_volume_state != b[i]->print_volume_state || a[i]->printable != b[i]->printable ||
            !matrices_near(a[i]->transformation, b[i]->transformation))
            return false;
    return true;
}

bool instance_ids_differ(const ModelInstancePtrs &a, const ModelInstancePtrs &b)
{
    if (a.size() != b.size())
        return true;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i]->id() != b[i]->id())
            return true;
    return false;
}

// A copy of `source` in `target` that keeps the instance's identity, which
// the next apply compares.
void add_instance_copy(ModelObject &target, const ModelInstance &source)
{
    ModelInstance *copy = target.add_instance(source);
    copy->copy_id(source);
    copy->print_volume_state = source.print_volume_state;
    copy->use_loaded_id_for_label = source.use_loaded_id_for_label;
    copy->loaded_id = source.loaded_id;
    copy->arrange_order = source.arrange_order;
}

// The volumes of one kind take the names, options and paintings of the
// source's volumes of that kind, paired in order.
void copy_volume_data(ModelObject &target, const ModelObject &source, VolumeKind kind)
{
    std::vector<ModelVolume *> vt;
    for (ModelVolume *v : target.volumes)
        if (v->type() == kind)
            vt.push_back(v);
    const std::vector<const ModelVolume *> vs = volumes_of_kind(source, kind);
    for (size_t i = 0; i < std::min(vt.size(), vs.size()); ++i) {
        vt[i]->name = vs[i]->name;
        if (vt[i]->config.timestamp() != vs[i]->config.timestamp())
            vt[i]->config.assign_copy(vs[i]->config);
        vt[i]->paint_supports.assign(vs[i]->paint_supports);
        vt[i]->paint_seam.assign(vs[i]->paint_seam);
        vt[i]->paint_color.assign(vs[i]->paint_color);
        vt[i]->paint_fuzzy_skin.assign(vs[i]->paint_fuzzy_skin);
    }
}

// The target's volume list follows the source's: volumes found by id stay
// (support volumes take the source's kind and placement), others are copied
// in, volumes the source no longer has are deleted.
void update_support_volumes(ModelObject &target, const ModelObject &source)
{
    std::map<ObjectID, ModelVolume *> old;
    for (ModelVolume *v : target.volumes)
        old.emplace(v->id(), v);
    ModelVolumePtrs kept;
    kept.reserve(source.volumes.size());
    for (const ModelVolume *v : source.volumes) {
        auto it = old.find(v->id());
        if (it == old.end()) {
            ModelVolume *copy = target.add_volume(*v);
            target.volumes.pop_back();
            kept.push_back(copy);
            continue;
        }
        ModelVolume *mine = it->second;
        old.erase(it);
        if (mine->type() == VolumeKind::SupportBlocker || mine->type() == VolumeKind::SupportEnforcer) {
            mine->set_type(v->type());
            mine->set_transformation(v->get_transformation());
        }
        kept.push_back(mine);
    }
    for (auto &entry : old)
        delete entry.second;
    target.volumes = std::move(kept);
    target.invalidate_bounding_box();
}

// The transformation a print object of a group is sliced with: the group's
// linear part, standing on z = 0.
Transform3d print_object_trafo(const Transform3d &group, const ModelObject &object)
{
    Transform3d trafo = Transform3d::Identity();
    trafo.linear() = group.linear();
    bool any = false;
    double min_z = 0.;
    for (const ModelVolume *v : object.volumes) {
        if (!v->is_model_part())
            continue;
        const double z = v->mesh().transformed_bounding_box(trafo * v->get_transformation()).min.z();
        min_z = any ? std::min(min_z, z) : z;
        any = true;
    }
    trafo.pretranslate(Vector3d(0., 0., -min_z));
    return trafo;
}

enum class ObjectChange { Kept, Added, Moved, Removed };

struct ObjectSyncEntry
{
    ObjectChange change = ObjectChange::Kept;
    // Kept regions may be checked and refreshed; otherwise they are built.
    bool regions_valid = false;
};

enum class PrintObjectFate { Unmatched, Dropped, Reused };

struct PrintObjectSyncEntry
{
    PrintObject *object = nullptr;
    Transform3d trafo = Transform3d::Identity();
    PrintObjectFate fate = PrintObjectFate::Unmatched;
};

int seam_slope_of(const DynamicPrintConfig &config)
{
    const ConfigOption *opt = config.option("seam_slope_type");
    return opt != nullptr && opt->is_scalar() && (opt->type() == coEnum || opt->type() == coInt) ? opt->getInt() : 0;
}

// Some object prints a scarf seam: its own, its volumes' or its ranges'
// "seam_slope_type", else the configuration's, is not "none".
bool has_scarf_seam(const ModelObjectPtrs &objects, const DynamicPrintConfig &config)
{
    for (const ModelObject *o : objects) {
        if (seam_slope_of(o->config.has("seam_slope_type") ? o->config.get() : config) != 0)
            return true;
        for (const ModelVolume *v : o->volumes)
            if (seam_slope_of(v->config.get()) != 0)
                return true;
        for (const auto &range : o->layer_config_ranges)
            if (seam_slope_of(range.second.get()) != 0)
                return true;
    }
    return false;
}

void log_keys(const char *what, const std::vector<std::string> &keys)
{
    BOOST_LOG_TRIVIAL(info) << "Lamvex::Print::apply: got " << what << ", size=" << keys.size();
    for (size_t i = 0; i < keys.size(); ++i)
        BOOST_LOG_TRIVIAL(info) << "Lamvex::Print::apply: i=" << i << ", key=" << keys[i];
}

} // namespace

std::vector<std::string> print_settings_diff(const PrintConfig &current, const DynamicPrintConfig &config,
                                             DynamicPrintConfig &filament_overrides, int plate_index)
{
    std::vector<std::string> out;
    const auto *long_retraction =
        dynamic_cast<const ConfigOptionInt *>(config.option("enable_long_retraction_when_cut"));
    const bool cut_on = long_retraction != nullptr && long_retraction->value == long_retraction_when_cut_on;
    const std::vector<std::string> &override_keys = retraction_override_keys();
    for (const std::string &key : current.keys()) {
        const ConfigOption *old_opt = current.option(key);
        const ConfigOption *new_opt = config.option(key);
        if (old_opt == nullptr || new_opt == nullptr)
            continue;
        const ConfigOption *fo = nullptr;
        if (std::find(override_keys.begin(), override_keys.end(), key) != override_keys.end())
            fo = config.option("filament_" + key);
        if (fo == nullptr || fo->is_nil()) {
            if (same_option(old_opt, new_opt))
                continue;
            if (is_wipe_tower_position(key) && !plate_element_differs(old_opt, new_opt, plate_index))
                continue;
            out.push_back(key);
            continue;
        }
        const bool overridden = new_opt->overriden_by(fo);
        if (!overridden && same_option(old_opt, new_opt))
            continue;
        std::unique_ptr<ConfigOption> copy(new_opt->clone());
        const bool applies = !is_cut_retraction_key(key) || cut_on;
        if (applies)
            copy->apply_override(fo);
        const bool differs = !same_option(old_opt, copy.get());
        if (differs)
            out.push_back(key);
        else if (!overridden)
            continue;
        if (applies)
            filament_overrides.set_key_value(key, copy.release());
    }
    return out;
}

std::vector<std::string> full_config_diff(const DynamicPrintConfig &current, const DynamicPrintConfig &config,
                                          int plate_index)
{
    std::vector<std::string> out;
    for (const std::string &key : config.keys()) {
        const ConfigOption *a = current.option(key);
        const ConfigOption *b = config.option(key);
        if (a != nullptr && same_option(a, b))
            continue;
        if (a != nullptr && is_wipe_tower_position(key) && !plate_element_differs(a, b, plate_index))
            continue;
        out.push_back(key);
    }
    return out;
}

bool transform_less(const Transform3d &a, const Transform3d &b)
{
    const double *x = a.matrix().data();
    const double *y = b.matrix().data();
    for (int i = 0; i < 16; ++i) {
        if (x[i] < y[i])
            return true;
        if (x[i] > y[i])
            return false;
    }
    return false;
}

bool transform_equal(const Transform3d &a, const Transform3d &b)
{
    const double *x = a.matrix().data();
    const double *y = b.matrix().data();
    for (int i = 0; i < 16; ++i)
        if (!(x[i] == y[i]))
            return false;
    return true;
}

std::vector<TransformGroup> group_instances_by_transform(const ModelObject &object)
{
    std::vector<TransformGroup> groups;
    if (!object.printable)
        return groups;
    for (const ModelInstance *mi : object.instances) {
        if (!mi->printable || mi->print_volume_state != PrintVolumeState::Inside)
            continue;
        Transform3d m = mi->transformation;
        // Truncated toward zero, so that a copy a hair left of the origin
        // does not move a whole unit.
        const Point shift(coord_t(m.translation().x() / SCALE_UNIT_MM()),
                          coord_t(m.translation().y() / SCALE_UNIT_MM()));
        m.translation().x() = 0.;
        m.translation().y() = 0.;
        auto it = std::lower_bound(groups.begin(), groups.end(), m, [](const TransformGroup &g, const Transform3d &t) {
            return transform_less(g.transform, t);
        });
        if (it == groups.end() || transform_less(m, it->transform)) {
            TransformGroup g;
            g.transform = m;
            it = groups.insert(it, std::move(g));
        }
        PrintInstance pi;
        pi.model_instance = mi;
        pi.shift = shift;
        it->instances.push_back(pi);
    }
    return groups;
}

bool custom_gcodes_differ(const CustomGCodeInfo &a, const CustomGCodeInfo &b)
{
    if (a.mode != b.mode || a.gcodes.size() != b.gcodes.size())
        return true;
    for (size_t i = 0; i < a.gcodes.size(); ++i) {
        const CustomGCodeItem &x = a.gcodes[i];
        const CustomGCodeItem &y = b.gcodes[i];
        if (!(x.print_z == y.print_z) || x.type != y.type || x.extruder != y.extruder || x.color != y.color ||
            x.extra != y.extra)
            return true;
    }
    return false;
}

bool tool_changes_differ(const std::vector<CustomGCodeItem> &a, const std::vector<CustomGCodeItem> &b)
{
    auto next_tool_change = [](const std::vector<CustomGCodeItem> &list, size_t i) {
        while (i < list.size() && list[i].type != int(CustomGCodeType::ToolChange))
            ++i;
        return i;
    };
    size_t i = next_tool_change(a, 0);
    size_t j = next_tool_change(b, 0);
    while (i < a.size() && j < b.size()) {
        const CustomGCodeItem &x = a[i];
        const CustomGCodeItem &y = b[j];
        if (!(x.print_z == y.print_z) || x.type != y.type || x.extruder != y.extruder || x.color != y.color ||
            x.extra != y.extra)
            return true;
        i = next_tool_change(a, i + 1);
        j = next_tool_change(b, j + 1);
    }
    return (i < a.size()) != (j < b.size());
}

std::vector<unsigned int> painting_filaments(const ModelObject &object, size_t total_filaments,
                                             size_t physical_filaments)
{
    std::vector<unsigned int> out;
    if (physical_filaments <= 1)
        return out;
    std::bitset<painting_state_count> used;
    bool painted = false;
    for (const ModelVolume *v : object.volumes) {
        if (v->paint_color.empty())
            continue;
        painted = true;
        used |= v->paint_color.data().states_present;
    }
    if (!painted)
        return out;
    size_t dropped = 0;
    for (size_t k = 1; k < painting_state_count; ++k) {
        if (!used[k])
            continue;
        if (k > total_filaments)
            ++dropped;
        else
            out.push_back(unsigned(k));
    }
    if (dropped > 0)
        BOOST_LOG_TRIVIAL(warning) << "Print::apply dropping painted extruder IDs above available filament range"
                                   << " dropped_states=" << dropped << " physical_filaments=" << physical_filaments
                                   << " total_filaments=" << total_filaments;
    return out;
}

// The apply of one model and configuration to one print. A friend of the
// print: it is the only writer of the print's model copy, configurations and
// object list.
class PrintApplier
{
public:
    PrintApplier(Print &print, const Model &model, const DynamicPrintConfig &config)
        : m_print(print), m_model(model), m_config(config)
    {}

    int run();

private:
    void note(bool invalidated)
    {
        m_status = std::max(m_status, invalidated ? apply_status_invalidated : apply_status_changed);
    }
    void note_change() { this->note(false); }
    void cancel() const
    {
        if (const PrintBase::CancelCallback cb = m_print.cancel_callback())
            cb();
    }

    void sync_model(bool filaments_changed);
    void sync_object(ModelObject &mine, const ModelObject &theirs, bool filaments_changed);
    void sync_print_objects();
    void sync_regions();
    std::vector<PrintObjectSyncEntry *> entries_of(const ModelObject &object);

    Print &m_print;
    const Model &m_model;
    DynamicPrintConfig m_config;
    int m_status = apply_status_unchanged;
    std::vector<std::string> m_object_diff;
    size_t m_total_filaments = 0;
    size_t m_physical_filaments = 0;
    std::map<ObjectID, ObjectSyncEntry> m_entries;
    std::vector<PrintObjectSyncEntry> m_print_objects;
    std::vector<PrintObject *> m_created;
};

std::vector<PrintObjectSyncEntry *> PrintApplier::entries_of(const ModelObject &object)
{
    std::vector<PrintObjectSyncEntry *> out;
    for (PrintObjectSyncEntry &e : m_print_objects)
        if (e.object->model_object() == &object)
            out.push_back(&e);
    return out;
}

int PrintApplier::run()
{
    Print &print = m_print;
    const int plate = m_model.curr_plate_index;
    BOOST_LOG_TRIVIAL(info) << "Lamvex::Print::apply: enter";
    for (const std::string &key : keys_made_present())
        m_config.option(key, true);

    // The prime tower is normalised for the filaments the print uses as it
    // stands; once the objects are known, again.
    const std::vector<std::string> changed_keys =
        m_config.normalize_prime_tower(int(print.m_objects.size()), int(print_extruders(print, true).size()));
    if (!changed_keys.empty())
        log_keys("changed_keys", changed_keys);
    const bool scarf = has_scarf_seam(m_model.objects, m_config);
    if (scarf)
        m_config.set_key_value("has_scarf_joint_seam", new ConfigOptionBool(true));
    BOOST_LOG_TRIVIAL(info) << "Lamvex::Print::apply: has_scarf_joint_seam:" << scarf;

    // Differences, taken before anything is written.
    DynamicPrintConfig filament_overrides;
    const std::vector<std::string> print_diff =
        print_settings_diff(print.m_config, m_config, filament_overrides, plate);
    const std::vector<std::string> full_diff = full_config_diff(print.m_full_config, m_config, plate);
    m_object_diff = print.m_default_object_config.diff(m_config);
    const std::vector<std::string> region_diff = print.m_default_region_config.diff(m_config);
    if (!print_diff.empty() || !m_object_diff.empty() || !region_diff.empty()) {
        this->note_change();
        BOOST_LOG_TRIVIAL(info) << "Lamvex::Print::apply: got print_diff " << print_diff.size() << ", object_diff "
                                << m_object_diff.size() << ", region_diff " << region_diff.size();
    }

    std::lock_guard<std::mutex> lock(print.state_mutex());
    if (!print_diff.empty())
        this->note(print.invalidate_by_option_keys(print_diff));

    const size_t physical_before = print.m_config.nozzle_diameter.values.size();
    bool filaments_changed = false;
    if (!full_diff.empty()) {
        this->note(print.invalidate_step(psGCodeExport));
        print.m_config.apply_keys(m_config, print_diff, true);
        print.m_config.apply(filament_overrides, true);
        print.m_default_object_config.apply_keys(m_config, m_object_diff, true);
        print.m_default_region_config.apply_keys(m_config, region_diff, true);
        print.m_full_config = m_config;
        filaments_changed = print.m_config.nozzle_diameter.values.size() != physical_before;
    }
    m_physical_filaments = print.m_config.nozzle_diameter.values.size();
    // Object and region options name filaments among the loaded ones.
    m_total_filaments = print.m_config.filament_diameter.values.size();

    this->sync_model(filaments_changed);
    this->sync_print_objects();

    const std::vector<std::string> new_changed_keys =
        m_config.normalize_prime_tower(int(print.m_objects.size()), int(print_extruders(print, true).size()));
    if (!new_changed_keys.empty()) {
        log_keys("new_changed_keys", new_changed_keys);
        this->note_change();
        this->note(print.invalidate_by_option_keys(new_changed_keys));
        this->note(print.invalidate_step(psGCodeExport));
        print.m_config.apply_keys(m_config, new_changed_keys, true);
        print.m_default_object_config.apply_keys(m_config, new_changed_keys, true);
        print.m_default_region_config.apply_keys(m_config, new_changed_keys, true);
        print.m_full_config = m_config;
    }

    this->sync_regions();

    for (auto &o : print.m_objects)
        o->refresh_slicing_parameters();
    BOOST_LOG_TRIVIAL(info) << "Lamvex::Print::apply: finished, objects " << print.m_objects.size() << ", apply_status "
                            << m_status;
    return m_status;
}

void PrintApplier::sync_model(bool filaments_changed)
{
    Print &print = m_print;
    Model &copy = print.m_model;
    // The print objects as they stand, before the model copy changes.
    for (auto &o : print.m_objects)
        m_print_objects.push_back({o.get(), o->trafo(), PrintObjectFate::Unmatched});

    if (copy.id() == m_model.id()) {
        copy.curr_plate_index = m_model.curr_plate_index;
        const int plate = m_model.curr_plate_index;
        const CustomGCodeInfo none;
        auto mine = copy.plate_custom_gcodes.find(plate);
        auto theirs = m_model.plate_custom_gcodes.find(plate);
        const CustomGCodeInfo &a = mine == copy.plate_custom_gcodes.end() ? none : mine->second;
        const CustomGCodeInfo &b = theirs == m_model.plate_custom_gcodes.end() ? none : theirs->second;
        if (custom_gcodes_differ(a, b)) {
            if (filaments_changed || (m_physical_filaments > 1 && tool_changes_differ(a.gcodes, b.gcodes)))
                this->note(print.invalidate_steps({psWipeTower, psGCodeExport}));
            else
                this->note(print.invalidate_step(psGCodeExport));
            copy.plate_custom_gcodes[plate] = b;
        }

        const ModelObjectPtrs &theirs_objects = m_model.objects;
        const bool same_start =
            copy.objects.size() <= theirs_objects.size() &&
            std::equal(copy.objects.begin(), copy.objects.end(), theirs_objects.begin(),
                       [](const ModelObject *x, const ModelObject *y) { return x->id() == y->id(); });
        if (same_start) {
            for (const ModelObject *o : copy.objects)
                m_entries[o->id()].change = ObjectChange::Kept;
            if (copy.objects.size() < theirs_objects.size()) {
                for (size_t i = copy.objects.size(); i < theirs_objects.size(); ++i) {
                    ModelObject *added = copy.add_object();
                    added->assign_copy(*theirs_objects[i]);
                    m_entries[added->id()].change = ObjectChange::Added;
                }
                BOOST_LOG_TRIVIAL(info) << "Lamvex::Print::apply: new model objects added.";
            }
        } else {
            BOOST_LOG_TRIVIAL(info) << "Lamvex::Print::apply: model object changed.";
            this->cancel();
            std::map<ObjectID, ModelObject *> old;
            for (ModelObject *o : copy.objects)
                old.emplace(o->id(), o);
            copy.objects.clear();
            for (const ModelObject *theirs_object : theirs_objects) {
                auto it = old.find(theirs_object->id());
                if (it != old.end()) {
                    copy.objects.push_back(it->second);
                    old.erase(it);
                    m_entries[theirs_object->id()].change = ObjectChange::Moved;
                } else {
                    ModelObject *added = copy.add_object();
                    added->assign_copy(*theirs_object);
                    m_entries[added->id()].change = ObjectChange::Added;
                }
            }
            if (!old.empty()) {
                for (PrintObjectSyncEntry &e : m_print_objects)
                    if (old.count(e.object->model_object()->id()) != 0) {
                        this->note(e.object->invalidate_all_steps());
                        this->note(print.unlink_objects_shared_with(e.object));
                        e.fate = PrintObjectFate::Dropped;
                    }
                // The print objects of removed model objects go first: they
                // point into the model objects deleted below.
                auto &objects = print.m_objects;
                objects.erase(std::remove_if(objects.begin(), objects.end(),
                                             [&old](const std::unique_ptr<PrintObject> &o) {
                                                 return old.count(o->model_object()->id()) != 0;
                                             }),
                              objects.end());
                m_print_objects.erase(
                    std::remove_if(m_print_objects.begin(), m_print_objects.end(),
                                   [](const PrintObjectSyncEntry &e) { return e.fate == PrintObjectFate::Dropped; }),
                    m_print_objects.end());
                for (auto &entry : old) {
                    m_entries[entry.first].change = ObjectChange::Removed;
                    delete entry.second;
                }
            }
        }
    } else {
        this->cancel();
        this->note(print.invalidate_all_steps());
        for (auto &o : print.m_objects)
            this->note(o->invalidate_all_steps());
        print.m_objects.clear();
        m_print_objects.clear();
        copy = m_model;
        for (const ModelObject *o : copy.objects)
            m_entries[o->id()].change = ObjectChange::Added;
    }

    for (size_t i = 0; i < m_model.objects.size(); ++i) {
        ModelObject &mine = *copy.objects[i];
        if (m_entries[mine.id()].change == ObjectChange::Added)
            continue;
        this->sync_object(mine, *m_model.objects[i], filaments_changed);
    }
}

void PrintApplier::sync_object(ModelObject &mine, const ModelObject &theirs, bool filaments_changed)
{
    Print &print = m_print;
    ObjectSyncEntry &entry = m_entries[mine.id()];
    const bool solid_changed =
        volumes_changed(mine, theirs, {VolumeKind::NormalPart, VolumeKind::NegativePart, VolumeKind::ModifierPart}) ||
        painting_changed(mine, theirs, &ModelVolume::paint_color) || (theirs.is_mm_painted() && filaments_changed) ||
        painting_changed(mine, theirs, &ModelVolume::paint_fuzzy_skin);
    const bool supports_changed = volumes_changed(mine, theirs, {VolumeKind::SupportBlocker}) ||
                                  volumes_changed(mine, theirs, {VolumeKind::SupportEnforcer});
    const bool ranges_equal =
        layer_ranges_equal(mine.layer_config_ranges, theirs.layer_config_ranges, theirs.layer_height_profile.empty());
    const bool origin_changed = origin_differs(mine.origin_translation, theirs.origin_translation);
    const std::vector<PrintObjectSyncEntry *> objects = this->entries_of(mine);

    if (solid_changed || origin_changed || !ranges_equal ||
        mine.layer_height_profile.timestamp() != theirs.layer_height_profile.timestamp()) {
        entry.regions_valid = false;
        for (PrintObjectSyncEntry *e : objects) {
            this->note(e->object->invalidate_all_steps());
            e->fate = PrintObjectFate::Dropped;
        }
        mine.assign_copy(theirs);
        return;
    }
    entry.regions_valid = true;
    if (supports_changed) {
        this->cancel();
        this->note_change();
        for (PrintObjectSyncEntry *e : objects)
            this->note(e->object->invalidate_step(posSupportMaterial));
        update_support_volumes(mine, theirs);
    } else if (painting_changed(mine, theirs, &ModelVolume::paint_supports)) {
        for (PrintObjectSyncEntry *e : objects)
            this->note(e->object->invalidate_step(posSupportMaterial));
    } else if (painting_changed(mine, theirs, &ModelVolume::paint_seam)) {
        this->note(print.invalidate_step(psGCodeExport));
    }
    if (brim_ears_differ(mine, theirs)) {
        mine.brim_points = theirs.brim_points;
        this->note(print.invalidate_all_steps());
    }

    bool config_changed = false;
    if (mine.config.timestamp() != theirs.config.timestamp()) {
        mine.config.assign_copy(theirs.config);
        config_changed = true;
    }
    if (!m_object_diff.empty() || config_changed || filaments_changed) {
        const PrintObjectConfig wanted = make_object_config(print.m_default_object_config, mine, m_total_filaments);
        for (PrintObjectSyncEntry *e : objects) {
            const std::vector<std::string> keys = e->object->config().diff(wanted);
            if (keys.empty())
                continue;
            this->note(e->object->invalidate_by_changed_keys(e->object->config(), wanted, keys));
            PrintObjectConfig merged = e->object->config();
            merged.apply_keys(wanted, keys, true);
            e->object->set_config(merged);
        }
    }
    copy_volume_data(mine, theirs, VolumeKind::NormalPart);
    copy_volume_data(mine, theirs, VolumeKind::ModifierPart);
    auto it = theirs.layer_config_ranges.begin();
    for (auto im = mine.layer_config_ranges.begin();
         im != mine.layer_config_ranges.end() && it != theirs.layer_config_ranges.end(); ++im, ++it)
        im->second = it->second;
    mine.name = theirs.name;
    mine.input_file = theirs.input_file;

    if (instance_ids_differ(mine.instances, theirs.instances)) {
        this->note(print.invalidate_step(psGCodeExport));
        mine.clear_instances();
        for (const ModelInstance *mi : theirs.instances)
            add_instance_copy(mine, *mi);
    } else if (!instances_match(mine.instances, theirs.instances)) {
        // What a new placement means is found out by the print-object pass.
        mine.invalidate_bounding_box();
        for (size_t i = 0; i < mine.instances.size(); ++i) {
            ModelInstance &mi = *mine.instances[i];
            mi.transformation = theirs.instances[i]->transformation;
            mi.invalidate_convex_hull_2d();
            mi.print_volume_state = theirs.instances[i]->print_volume_state;
            mi.printable = theirs.instances[i]->printable;
        }
    }
}

void PrintApplier::sync_print_objects()
{
    Print &print = m_print;
    std::vector<PrintObject *> new_list;
    std::vector<std::unique_ptr<PrintObject>> created;
    bool new_objects = false;
    for (ModelObject *o : print.m_model.objects) {
        const std::vector<TransformGroup> groups = group_instances_by_transform(*o);
        std::vector<PrintObjectSyncEntry *> old;
        for (PrintObjectSyncEntry *e : this->entries_of(*o))
            if (e->fate != PrintObjectFate::Dropped)
                old.push_back(e);
        // Print objects of one model object share one configuration.
        const PrintObject *configured = nullptr;
        auto make_object = [&](const TransformGroup &g, const Transform3d &trafo) {
            created.push_back(std::make_unique<PrintObject>(&print, o, trafo, g.instances));
            PrintObject *p = created.back().get();
            p->set_config(configured != nullptr
                              ? configured->config()
                              : make_object_config(print.m_default_object_config, *o, m_total_filaments));
            configured = p;
            new_list.push_back(p);
            m_created.push_back(p);
            new_objects = true;
        };
        std::stable_sort(old.begin(), old.end(), [](const PrintObjectSyncEntry *a, const PrintObjectSyncEntry *b) {
            return transform_less(a->trafo, b->trafo);
        });
        size_t k = 0;
        for (const TransformGroup &g : groups) {
            const Transform3d trafo = print_object_trafo(g.transform, *o);
            while (k < old.size() && transform_less(old[k]->trafo, trafo))
                ++k;
            if (k < old.size() && transform_equal(old[k]->trafo, trafo)) {
                const int s = old[k]->object->assign_instances(g.instances);
                if (s != apply_status_unchanged)
                    this->note(s == apply_status_invalidated);
                new_list.push_back(old[k]->object);
                old[k]->fate = PrintObjectFate::Reused;
                configured = old[k]->object;
                // Two groups that differ only in their height stand on the
                // bed alike; each takes its own print object.
                ++k;
            } else {
                make_object(g, trafo);
                if (k < old.size())
                    old[k]->fate = PrintObjectFate::Dropped;
            }
        }
    }

    bool differs = new_list.size() != print.m_objects.size();
    for (size_t i = 0; !differs && i < new_list.size(); ++i)
        differs = new_list[i] != print.m_objects[i].get();
    if (!differs)
        return;
    BOOST_LOG_TRIVIAL(info) << "Lamvex::Print::apply: found print object changed.";
    this->cancel();
    this->note(print.invalidate_all_steps());
    std::map<const PrintObject *, std::unique_ptr<PrintObject>> owned;
    for (auto &o : print.m_objects)
        owned.emplace(o.get(), std::move(o));
    for (auto &o : created)
        owned.emplace(o.get(), std::move(o));
    print.m_objects.clear();
    for (PrintObject *p : new_list) {
        auto it = owned.find(p);
        print.m_objects.push_back(std::move(it->second));
        owned.erase(it);
    }
    bool deleted = false;
    for (PrintObjectSyncEntry &e : m_print_objects)
        if (e.fate != PrintObjectFate::Reused) {
            this->note(e.object->invalidate_all_steps());
            this->note(print.unlink_objects_shared_with(e.object));
            owned.erase(e.object);
            deleted = true;
        }
    if (new_objects || deleted)
        this->note(print.invalidate_steps({psSkirtBrim, psWipeTower, psGCodeExport}));
    if (new_objects)
        this->note_change();
    m_print_objects.clear();
}

void PrintApplier::sync_regions()
{
    Print &print = m_print;
    for (auto &po : print.m_objects) {
        const ModelObject &o = *po->model_object();
        PrintObjectRegions fresh =
            build_object_regions(o, print.m_default_region_config, po->trafo_centered(), m_total_filaments);
        // Painted regions wait for the painting masks of the slicer: a
        // painted object is printed with its volumes' regions meanwhile.
        const std::vector<unsigned int> painted = painting_filaments(o, m_total_filaments, m_physical_filaments);
        if (!painted.empty() || o.is_fuzzy_skin_painted())
            BOOST_LOG_TRIVIAL(info) << "Lamvex::Print::apply: object \"" << o.name
                                    << "\" is painted; painted regions are not built yet";
        const bool is_new = std::find(m_created.begin(), m_created.end(), po.get()) != m_created.end();
        const auto entry = m_entries.find(o.id());
        const bool valid = !is_new && entry != m_entries.end() && entry->second.regions_valid;
        if (!valid || !same_region_layout(po->region_plan(), fresh)) {
            if (!is_new)
                this->note(po->invalidate_all_steps());
            po->set_region_plan(std::move(fresh));
            continue;
        }
        // The same regions: options that changed are updated in place and
        // invalidate what they reach.
        for (size_t i = 0; i < po->num_regions(); ++i) {
            PrintRegionConfig &current = po->region(i).config();
            const PrintRegionConfig &wanted = fresh.all_regions[i]->config();
            const std::vector<std::string> keys = current.diff(wanted);
            if (keys.empty())
                continue;
            this->note(po->invalidate_by_changed_keys(current, wanted, keys));
            current.apply_keys(wanted, keys, true);
        }
    }
}

int apply_model_to_print(Print &print, const Model &model, const DynamicPrintConfig &config)
{
    return PrintApplier(print, model, config).run();
}

} // namespace Lamvex
