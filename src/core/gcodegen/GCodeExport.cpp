#include "core/gcodegen/GCodeExport.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <optional>
#include <memory>
#include <sstream>

#include <boost/filesystem.hpp>
#include <boost/log/trivial.hpp>
#include <tbb/parallel_pipeline.h>
#include <unistd.h>

#include "core/gcode/CoolingBuffer.hpp"
#include "core/gcode/FanCommandAdvancer.hpp"
#include "core/gcode/GCodeProcessor.hpp"
#include "core/gcode/GCodeTags.hpp"
#include "core/gcode/PressureAdvanceAdjuster.hpp"
#include "core/gcode/PostProcessScripts.hpp"
#include "core/gcode/PressureEqualizer.hpp"
#include "core/gcode/SpiralModeStage.hpp"
#include "core/gcodegen/GCodeGenerator.hpp"
#include "core/gcodegen/GCodeObjectLabels.hpp"
#include "core/gcodegen/InternalSurfaceIndex.hpp"
#include "core/gcodegen/LayerExtrusions.hpp"
#include "core/gcodegen/PressureAdvanceTest.hpp"
#include "core/geometry/ConvexHull.hpp"
#include "core/geometry/ShortestPath.hpp"
#include "core/model/Translate.hpp"
#include "core/gcodegen/SeamPlacer.hpp"
#include "core/gcodegen/TravelDetourPlanner.hpp"
#include "core/print/LayerToolPlan.hpp"
#include "core/print/Print.hpp"
#include "core/print/PrintObject.hpp"
#include "core/utils/AtomicFile.hpp"
#include "core/utils/Exception.hpp"
#include "core/utils/LocalesUtils.hpp"
#include "core/utils/RenameFile.hpp"
#include "core/utils/TimeUtils.hpp"
#include "core/utils/Utils.hpp"

namespace Lamvex {

namespace {

// Layers in flight in the pipeline: bounds the text waiting between stages.
constexpr size_t pipeline_layers_in_flight = 12;
// Allowed rise of an extruding layer above the last one, beyond its own height and gap (mm).
constexpr double gap_check_slack = 2e-4;
constexpr size_t reported_gaps = 5;

std::string format_g(double v)
{
    char buf[64];
    std::snprintf(buf, sizeof(buf), "%g", v);
    return buf;
}

} // namespace

double ObjectLayerEntry::print_z() const
{
    if (layer != nullptr && support != nullptr)
        return 0.5 * (layer->print_z + support->print_z);
    return layer != nullptr ? layer->print_z : (support != nullptr ? support->print_z : 0.);
}

double ObjectLayerEntry::height() const
{
    return layer != nullptr ? layer->height : (support != nullptr ? support->height : 0.);
}

bool ObjectLayerEntry::has_extrusions() const
{
    return (layer != nullptr && layer->has_extrusions()) || (support != nullptr && support->has_extrusions());
}

ObjectLayerEntries gather_object_print_layers(const PrintObject &object, std::string *gap_warning)
{
    ObjectLayerEntries out;
    out.reserve(object.layer_count() + object.support_layer_count());
    const PrintObjectConfig &cfg = object.config();
    size_t li = 0, si = 0;
    bool have_extruding = false;
    double last_extruding_z = 0.;
    bool last_had_support = false;
    std::vector<std::pair<double, double>> gaps;
    while (li < object.layer_count() || si < object.support_layer_count()) {
        const Layer *layer = li < object.layer_count() ? object.get_layer(li) : nullptr;
        const SupportLayer *support = si < object.support_layer_count() ? object.get_support_layer(si) : nullptr;
        const double z = std::min(layer != nullptr ? layer->print_z : std::numeric_limits<double>::max(),
                                  support != nullptr ? support->print_z : std::numeric_limits<double>::max());
        ObjectLayerEntry entry;
        entry.object = &object;
        if (layer != nullptr && layer->print_z <= z + gcode_layer_merge_tolerance) {
            entry.layer = layer;
            ++li;
        }
        if (support != nullptr && support->print_z <= z + gcode_layer_merge_tolerance) {
            entry.support = support;
            ++si;
        }
        out.push_back(entry);
        if (!entry.has_extrusions())
            continue;
        double extra_gap = cfg.support_top_z_distance.value;
        if (entry.support != nullptr && cfg.support_bottom_z_distance.value != 0.)
            extra_gap = cfg.support_bottom_z_distance.value;
        if (cfg.layer_height.value > 0.)
            extra_gap = std::ceil(extra_gap / cfg.layer_height.value) * cfg.layer_height.value;
        if (have_extruding && last_had_support)
            extra_gap = std::max(extra_gap, cfg.raft_contact_distance.value);
        const double allowed = (have_extruding ? last_extruding_z : 0.) + entry.height() + std::max(0., extra_gap);
        if (entry.print_z() > allowed + gap_check_slack)
            gaps.emplace_back(have_extruding ? last_extruding_z : 0., entry.print_z());
        have_extruding = true;
        last_extruding_z = entry.print_z();
        last_had_support = entry.support != nullptr;
    }
    const auto first =
        std::find_if(out.begin(), out.end(), [](const ObjectLayerEntry &e) { return e.has_extrusions(); });
    out.erase(out.begin(), first);
    if (out.empty())
        throw SlicingError("One object has empty initial layer and can't be printed. Please Cut the bottom or enable "
                           "supports.",
                           object.id());
    if (gap_warning != nullptr) {
        gap_warning->clear();
        if (!gaps.empty()) {
            std::ostringstream w;
            for (size_t i = 0; i < std::min(gaps.size(), reported_gaps); ++i)
                w << "Object can't be printed for empty layer between " << gaps[i].first << " and " << gaps[i].second
                  << ".\n";
            w << "Object: " << (object.model_object() != nullptr ? object.model_object()->name : std::string())
              << "\nMaybe parts of the object at these height are too thin, or the object has faulty mesh";
            *gap_warning = w.str();
        }
    }
    return out;
}

PrintLayerList gather_print_layers(const Print &print)
{
    std::vector<ObjectLayerEntries> per_object;
    std::vector<SlicingError> errors;
    for (size_t i = 0; i < print.num_objects(); ++i) {
        try {
            per_object.push_back(gather_object_print_layers(*print.get_object(i)));
        } catch (const SlicingError &e) {
            errors.push_back(e);
            per_object.emplace_back();
        }
    }
    if (!errors.empty())
        throw SlicingErrors(errors);
    struct Item
    {
        double z;
        size_t object;
        size_t index;
    };
    std::vector<Item> items;
    for (size_t o = 0; o < per_object.size(); ++o)
        for (size_t k = 0; k < per_object[o].size(); ++k)
            items.push_back({per_object[o][k].print_z(), o, k});
    // Equal heights keep object order, so the merge is the same on every run.
    std::stable_sort(items.begin(), items.end(), [](const Item &a, const Item &b) { return a.z < b.z; });
    PrintLayerList out;
    for (size_t i = 0; i < items.size();) {
        size_t j = i + 1;
        while (j < items.size() && items[j].z <= items[i].z + gcode_layer_merge_tolerance)
            ++j;
        PrintLayer layer;
        layer.print_z = 0.5 * (items[i].z + items[j - 1].z);
        layer.entries.resize(per_object.size());
        for (size_t k = i; k < j; ++k)
            layer.entries[items[k].object] = per_object[items[k].object][items[k].index];
        out.push_back(std::move(layer));
        i = j;
    }
    return out;
}

std::vector<const PrintInstance *> order_instances_by_model(const Print &print)
{
    std::vector<const PrintInstance *> out;
    for (size_t o = 0; o < print.num_objects(); ++o)
        for (const PrintInstance &instance : print.get_object(o)->instances())
            out.push_back(&instance);
    auto order_number = [](const PrintInstance *i) {
        return i->model_instance != nullptr ? i->model_instance->arrange_order : 0;
    };
    std::stable_sort(out.begin(), out.end(),
                     [&](const PrintInstance *a, const PrintInstance *b) { return order_number(a) < order_number(b); });
    return out;
}

namespace {

std::string emit_any(GCodeGenerator &gen, const ExtrusionEntity &e, const std::string &description, double speed = -1.)
{
    if (const auto *c = dynamic_cast<const ExtrusionEntityCollection *>(&e))
        return gen.emit_collection(*c, description, speed);
    return gen.emit_entity(e, description, speed);
}

std::string object_name(const PrintObject &object)
{
    return object.model_object() != nullptr ? object.model_object()->name : std::string();
}

// The outline of everything the object prints, in object coordinates (scaled).
Polygon printed_outline(const PrintObject &object)
{
    Points points;
    for (const auto &layer : object.layers())
        for (const ExPolygon &island : layer->sliced_polygons)
            points.insert(points.end(), island.contour.points.begin(), island.contour.points.end());
    return Geometry::convex_hull(std::move(points));
}

// One height to write. In a sequential print it belongs to one instance, and the
// first height of every instance after the first starts with the move to it.
struct LayerJob
{
    const PrintLayer *layer = nullptr;
    const LayerToolPlan *plan = nullptr;
    const PrintInstance *instance = nullptr; // sequential print only
    size_t finished_instances = 0;           // sequential print: instances written before this one
    bool next_object = false;
};

struct LayerText
{
    std::optional<Vector3d> cooling_restart; // a sequential print moved on to the next instance here
    unsigned int restart_filament = 0;
    std::string gcode;
    size_t layer_id = 0;
    bool spiral = false;
    bool cooling_flush = false;
    bool last = false;
};

// One export: the generator, its stages and the output.
class Exporter
{
public:
    Exporter(Print &print, const DynamicPrintConfig &config) : m_print(print), m_config(config) {}

    void write(AtomicFileWriter &file, GCodeProcessor &processor);
    const GCodeExportSummary &summary() const { return m_summary; }

private:
    void out(const std::string &text)
    {
        if (text.empty())
            return;
        m_file->write(text);
        m_processor->dispatch_text(text);
    }
    void set_up_stages();
    void set_up_travels();
    // The layer whose walls the travels avoid and whose surfaces decide retractions.
    void set_travel_layer(const Layer *layer);
    void init_seams();
    std::string number_instances();
    void plan_layers();
    std::string emit_layer(const LayerJob &job, LayerText &text);
    std::string emit_instance(const PrintLayer &layer, const InstanceToEmit &item, bool first_layer,
                              const ToolPlanLayer &plan_layer, unsigned int filament);
    std::string emit_skirt(const ExtrusionEntityCollection &loops, const Point &offset, double start_angle_deg,
                           const ToolPlanLayer &plan_layer, bool first_layer, unsigned int filament,
                           std::vector<double> &heights);
    std::string object_label_start(const PrintInstance &instance) const;
    std::string object_label_end(const PrintInstance &instance) const;
    void feed_overhang_estimator(const PrintLayer &layer);
    bool spiral_layer(const PrintLayer &layer, const ObjectLayerEntry &reference) const;
    std::string close_power_loss_recovery();
    std::string post_process(LayerText &&layer);
    std::string footer();

    Print &m_print;
    const DynamicPrintConfig &m_config;
    AtomicFileWriter *m_file = nullptr;
    GCodeProcessor *m_processor = nullptr;
    GCodeGenerator m_gen;
    SeamPlacer m_seams;
    TravelDetourPlanner m_travels;
    InternalSurfaceIndex m_internal_surfaces;
    // The object layer being printed; none for plate-level loops (skirt, brim), which lie in plate coordinates.
    const Layer *m_travel_layer = nullptr;
    LayerToolPlan m_plan;
    // The heights to write and what they refer to: the whole-print layers, or per object its own layers and
    // filament plan (a sequential print).
    std::vector<LayerJob> m_jobs;
    PrintLayerList m_layers;
    std::vector<PrintLayerList> m_object_layers;
    std::vector<LayerToolPlan> m_object_plans;
    std::unique_ptr<CoolingBuffer> m_cooling;
    std::unique_ptr<SpiralModeStage> m_spiral;
    std::unique_ptr<FanCommandAdvancer> m_fan_advancer;
    std::unique_ptr<PressureAdvanceAdjuster> m_pressure_advance;
    std::unique_ptr<PressureEqualizer> m_pressure_equalizer;
    GCodeExportSummary m_summary;
    unsigned int m_layer_count = 0;
    double m_last_layer_z = 0.;
    std::vector<double> m_skirt_heights; // heights the combined skirt was written at
    // The same per instance of an object with its own skirt.
    std::map<std::pair<const PrintObject *, size_t>, std::vector<double>> m_object_skirt_heights;
    bool m_brims_done = false;
    // The order instances print in on a height (layer by layer).
    std::vector<const PrintInstance *> m_instance_order;
    std::map<const PrintObject *, size_t> m_object_index;
    bool m_object_labels = false;
    bool m_timelapse_pending = false;  // a vendor i3 printer still takes this layer's shot
    std::vector<uint64_t> m_label_ids; // sorted, vendor printers only
};

void Exporter::set_up_stages()
{
    const FullPrintConfig &c = m_gen.config();
    if (c.spiral_mode.value)
        m_spiral = std::make_unique<SpiralModeStage>(m_config);
    if (m_gen.process_value(c.max_volumetric_extrusion_rate_slope) > 0.) {
        m_pressure_equalizer = std::make_unique<PressureEqualizer>(m_config);
        m_gen.set_role_markers(true);
    }
    m_cooling = std::make_unique<CoolingBuffer>(m_gen.writer(), m_config);
    m_pressure_advance = std::make_unique<PressureAdvanceAdjuster>(m_gen.writer(), m_config, m_plan.all_filaments());
    if (c.fan_speedup_time.value != 0. || c.fan_kickstart.value > 0.)
        m_fan_advancer =
            std::make_unique<FanCommandAdvancer>(c, float(c.fan_speedup_time.value), c.use_relative_e_distances.value,
                                                 c.fan_speedup_overhangs.value, float(c.fan_kickstart.value));
}

// Numbers objects and instances in print order, the order instances print in
// on every height, and the object label declarations when labels are on.
std::string Exporter::number_instances()
{
    const FullPrintConfig &c = m_gen.config();
    const bool vendor = m_gen.writer().dvk_printer();
    m_object_labels = vendor || c.exclude_object.value;
    std::vector<LabelledInstance> labelled;
    size_t running = 0;
    for (size_t o = 0; o < m_print.num_objects(); ++o) {
        m_print.get_object(o)->number_instances(running);
        const PrintObject &object = *m_print.get_object(o);
        running += object.instances().size();
        m_object_index[&object] = o;
        const Polygon outline = m_object_labels && !vendor ? printed_outline(object) : Polygon();
        for (const PrintInstance &instance : object.instances()) {
            m_instance_order.push_back(&instance);
            if (vendor && instance.model_instance != nullptr)
                m_label_ids.push_back(instance.model_instance->label_id());
            if (!m_object_labels || vendor)
                continue;
            LabelledInstance l;
            l.object_name = object_name(object);
            l.object_index = o;
            l.instance_index = instance.index_in_object;
            l.hull = outline;
            l.hull.translate(instance.shift);
            const Point centre = outline.points.empty() ? instance.shift : l.hull.bounding_box().center();
            l.center = Vector2d(unscale(centre.x), unscale(centre.y));
            labelled.push_back(std::move(l));
        }
    }
    std::sort(m_label_ids.begin(), m_label_ids.end());
    if (!m_object_labels)
        return {};
    std::vector<Vector2d> bed(c.printable_area.values.begin(), c.printable_area.values.end());
    return label_definitions(c.gcode_flavor.value, vendor, 0, bed, labelled);
}

// The heights to write. Layer by layer: every object's layers merged by height,
// one filament plan. Sequential: each instance in model order with its object's
// own layers and plan, the plan of the next object starting from the filament
// the previous one ended with.
void Exporter::plan_layers()
{
    const bool sequential = m_print.config().print_sequence.value == psByObject;
    m_plan = LayerToolPlan(m_print, LayerToolPlan::none);
    if (m_plan.all_filaments().empty())
        throw SlicingError("No object can be printed. Maybe too small");
    if (!sequential) {
        // Instances in model order when asked for, else by the shortest path through them.
        if (m_print.config().print_order.value != 0) {
            m_instance_order = order_instances_by_model(m_print);
        } else {
            Points centres;
            for (const PrintInstance *instance : m_instance_order)
                centres.push_back(instance->shift);
            std::vector<const PrintInstance *> chained;
            for (size_t k : chain_points_order(centres))
                chained.push_back(m_instance_order[k]);
            m_instance_order = std::move(chained);
        }
        m_plan.attach_custom_gcodes(m_print);
        m_layers = gather_print_layers(m_print);
        for (const PrintLayer &layer : m_layers)
            m_jobs.push_back({&layer, &m_plan});
        return;
    }
    const size_t objects = m_print.num_objects();
    m_object_layers.resize(objects);
    m_object_plans.reserve(objects);
    std::vector<const LayerToolPlan *> plans(objects, nullptr);
    unsigned int last_filament = LayerToolPlan::none;
    size_t finished = 0;
    for (const PrintInstance *instance : order_instances_by_model(m_print)) {
        const size_t o = m_object_index.at(instance->print_object);
        if (plans[o] == nullptr) {
            for (const ObjectLayerEntry &entry : gather_object_print_layers(*instance->print_object)) {
                PrintLayer layer;
                layer.print_z = entry.print_z();
                layer.entries.resize(objects);
                layer.entries[o] = entry;
                m_object_layers[o].push_back(std::move(layer));
            }
            m_object_plans.emplace_back(*instance->print_object, last_filament);
            plans[o] = &m_object_plans.back();
        }
        if (plans[o]->first_filament() == LayerToolPlan::none)
            continue;
        last_filament = plans[o]->last_filament();
        for (size_t k = 0; k < m_object_layers[o].size(); ++k)
            m_jobs.push_back({&m_object_layers[o][k], plans[o], instance, finished, k == 0 && finished > 0});
        ++finished;
    }
    if (m_jobs.empty())
        throw SlicingError("No object can be printed. Maybe too small");
}

void Exporter::set_up_travels()
{
    m_gen.set_travel_planner([this](const Point &from, const Point &to) {
        const ConfigOptionFloatOrPercent &limit = m_gen.config().max_travel_detour_distance;
        return m_travels.plan_travel(from, to, m_gen.origin(), FloatOrPercent(limit.value, limit.percent));
    });
    m_gen.set_retraction_exemption([this](const Polyline &travel, ExtrusionKind /*role*/) {
        const FullPrintConfig &c = m_gen.config();
        return m_travel_layer != nullptr && c.reduce_infill_retraction.value && c.sparse_infill_density.value > 0. &&
               m_internal_surfaces.covers_travel(*m_travel_layer, travel);
    });
}

void Exporter::set_travel_layer(const Layer *layer)
{
    m_travel_layer = layer;
    // Islands and travel areas are in object coordinates, the same for every instance: built once per layer.
    if (layer != nullptr && layer != m_travels.layer() && m_gen.config().reduce_crossing_wall.value)
        m_travels.begin_layer(*layer);
}

void Exporter::init_seams()
{
    std::vector<SeamObjectInput> inputs;
    for (size_t i = 0; i < m_print.num_objects(); ++i) {
        const PrintObject &object = *m_print.get_object(i);
        SeamObjectInput in;
        in.object = &object;
        for (const auto &layer : object.layers())
            in.layers.push_back(layer.get());
        in.model_object = object.model_object();
        in.trafo_centered = object.trafo_centered();
        inputs.push_back(std::move(in));
    }
    m_seams.init(inputs, [this] { m_print.throw_if_canceled(); });
}

std::string Exporter::object_label_start(const PrintInstance &instance) const
{
    const PrintObject &object = *instance.print_object;
    if (m_gen.writer().dvk_printer()) {
        const uint64_t id = instance.model_instance != nullptr ? instance.model_instance->label_id() : 0;
        return "; start printing object, unique label id: " + std::to_string(id) + "\nM624 " +
               label_id_bits(m_label_ids, {id}) + "\n";
    }
    switch (m_gen.config().gcode_flavor.value) {
    case gcfKlipper:
        return "EXCLUDE_OBJECT_START NAME=" +
               instance_label_name(object_name(object), m_object_index.at(&object), instance.index_in_object) + "\n";
    case gcfMarlinLegacy:
    case gcfMarlinFirmware:
    case gcfRepRapFirmware: return "M486 S" + std::to_string(instance.index_in_print) + "\n";
    default: return {};
    }
}

std::string Exporter::object_label_end(const PrintInstance &instance) const
{
    const PrintObject &object = *instance.print_object;
    if (m_gen.writer().dvk_printer()) {
        const uint64_t id = instance.model_instance != nullptr ? instance.model_instance->label_id() : 0;
        return "; stop printing object, unique label id: " + std::to_string(id) + "\nM625\n";
    }
    switch (m_gen.config().gcode_flavor.value) {
    case gcfKlipper:
        return "EXCLUDE_OBJECT_END NAME=" +
               instance_label_name(object_name(object), m_object_index.at(&object), instance.index_in_object) + "\n";
    case gcfMarlinLegacy:
    case gcfMarlinFirmware:
    case gcfRepRapFirmware: return "M486 S-1\n";
    default: return {};
    }
}

// Skirt loops around the objects (offset: where their coordinates start), on
// the first heights and on every height with a draft shield, under the first
// filament of the height; their flow follows the height of the layer.
std::string Exporter::emit_skirt(const ExtrusionEntityCollection &loops, const Point &offset, double start_angle_deg,
                                 const ToolPlanLayer &plan_layer, bool first_layer, unsigned int filament,
                                 std::vector<double> &heights)
{
    const PrintConfig &pc = m_print.config();
    if (pc.skirt_height.value <= 0 || loops.entities.empty() || plan_layer.filaments.empty() ||
        filament != plan_layer.filaments.front())
        return {};
    const bool draft_shield = pc.draft_shield.value == dsEnabled && pc.skirt_loops.value > 0;
    const bool due = first_layer ? heights.empty()
                                 : !heights.empty() && (int(heights.size()) < pc.skirt_height.value || draft_shield) &&
                                       heights.back() < plan_layer.print_z - gcode_layer_merge_tolerance;
    if (!due)
        return {};
    heights.push_back(plan_layer.print_z);
    const double unit = SCALE_UNIT_MM();
    m_gen.set_origin(Vector2d(double(offset.x) * unit, double(offset.y) * unit));
    m_travel_layer = nullptr;
    m_travels.set_plate_mode(true);
    const double height = heights.size() > 1 ? heights.back() - heights[heights.size() - 2] : heights.back();
    const Flow base = m_print.brim_extrusion_flow();
    const Flow flow(base.width(), float(height), base.nozzle_diameter());
    const double speed = m_gen.process_value(m_gen.config().support_speed);
    const size_t first = !first_layer && pc.single_loop_draft_shield.value ? loops.entities.size() - 1 : 0;
    std::string gcode;
    for (size_t k = first; k < loops.entities.size(); ++k) {
        const auto *stored = dynamic_cast<const ExtrusionLoop *>(loops.entities[k]);
        if (stored == nullptr)
            continue;
        ExtrusionLoop loop = *stored;
        for (ExtrusionPath &path : loop.paths) {
            path.mm3_per_mm = flow.mm3_per_mm();
            path.height = float(height);
        }
        std::optional<Point> start;
        if (first_layer && k == 0) {
            // The first loop starts where the skirt start angle points from its centre.
            BoundingBox box;
            for (const ExtrusionPath &path : loop.paths)
                box.merge(path.polyline.points);
            const Point centre = box.center();
            const double r = std::hypot(double(box.min.x - centre.x), double(box.min.y - centre.y));
            const double a = start_angle_deg * PI / 180.;
            start = Point::new_round(double(centre.x) + r * std::cos(a), double(centre.y) + r * std::sin(a));
        }
        gcode += m_gen.emit_loop(std::move(loop), "skirt", speed, start);
    }
    m_travels.set_plate_mode(false);
    // The travel back to the objects leaves from outside every area: straight.
    if (first_layer && first == 0)
        m_gen.disable_travel_planner_once();
    return gcode;
}

// Spiral mode climbs only on layers that are one wall loop and nothing else:
// the bottom shells, skirt and brim layers are printed flat.
bool Exporter::spiral_layer(const PrintLayer &print_layer, const ObjectLayerEntry &reference) const
{
    if (!m_spiral || reference.layer == nullptr)
        return false;
    size_t entries = 0;
    for (const ObjectLayerEntry &e : print_layer.entries) {
        entries += e.empty() ? 0 : 1;
        if (e.support != nullptr)
            return false;
    }
    const Layer &layer = *reference.layer;
    const PrintConfig &pc = m_print.config();
    if (entries != 1 || (layer.id() == 0 && m_print.any_object_has_brim()) || int(layer.id()) < pc.skirt_height.value ||
        (pc.draft_shield.value == dsEnabled && pc.skirt_loops.value > 0))
        return false;
    for (const auto &region : layer.regions())
        if (int(layer.id()) < region->region().config().bottom_shell_layers.value ||
            region->perimeters.entities.size() > 1 || !region->fills.empty())
            return false;
    return true;
}

// Walls slow down over what the layer below leaves unsupported: the estimator
// measures against that layer's outline, per object.
void Exporter::feed_overhang_estimator(const PrintLayer &print_layer)
{
    for (const ObjectLayerEntry &entry : print_layer.entries) {
        if (entry.layer == nullptr || entry.layer->lower_layer == nullptr)
            continue;
        bool slowed = false;
        for (const auto &region : entry.layer->regions())
            slowed = slowed || ((!region->perimeters.empty() || !region->fills.empty()) &&
                                region->region().config().enable_overhang_speed.get_at(0));
        if (slowed)
            m_gen.overhang_estimator().set_previous_layer(m_object_index.at(entry.object),
                                                          entry.layer->lower_layer->sliced_polygons, {});
    }
}

std::string Exporter::close_power_loss_recovery()
{
    const bool open = m_gen.writer().dvk_printer() && m_gen.first_layer_started();
    m_gen.clear_first_layer_started();
    return open ? "; close powerlost recovery\nM1003 S0\n" : std::string();
}

// One instance's share of a filament on this height: its support, then island
// after island its walls, infill and ironing.
std::string Exporter::emit_instance(const PrintLayer &print_layer, const InstanceToEmit &item, bool first_layer,
                                    const ToolPlanLayer &plan_layer, unsigned int filament)
{
    const ObjectLayerEntry &entry = print_layer.entries[item.entry_index];
    const PrintObject &object = *entry.object;
    const PrintInstance &instance = *item.instance;
    const FilamentObjectExtrusions &extrusions = *item.extrusions;
    const bool comments = m_gen.config().gcode_label_objects.value;
    const std::string numbers =
        std::to_string(m_object_index.at(&object)) + " copy " + std::to_string(instance.index_in_object) + "\n";
    std::string gcode;
    if (comments)
        gcode += "; printing object " + object_name(object) + " id:" + numbers;
    if (m_object_labels)
        m_gen.writer().set_pending_object_start(this->object_label_start(instance));

    const PrintConfig &pc = m_print.config();
    const auto object_skirt = m_print.skirt().object_skirts.find(&object);
    if (pc.skirt_type.value == stPerObject && object_skirt != m_print.skirt().object_skirts.end() &&
        (int(entry.layer != nullptr ? entry.layer->id() : entry.support->id()) < pc.skirt_height.value ||
         pc.draft_shield.value == dsEnabled)) {
        std::vector<double> &heights = m_object_skirt_heights[{&object, instance.index_in_object}];
        if (first_layer)
            heights.clear();
        gcode += this->emit_skirt(object_skirt->second, instance.shift, object.config().skirt_start_angle.value,
                                  plan_layer, first_layer, filament, heights);
    }

    const double unit = SCALE_UNIT_MM();
    const Vector2d shift(double(instance.shift.x) * unit, double(instance.shift.y) * unit);
    m_gen.set_origin(shift);
    this->set_travel_layer(entry.layer != nullptr ? static_cast<const Layer *>(entry.layer) : entry.support);
    if (extrusions.support != nullptr) {
        gcode += m_gen.emit_support(*extrusions.support, extrusions.support_role);
        if (extrusions.support_role == ExtrusionKind::SupportInterface ||
            extrusions.support_role == ExtrusionKind::Multiple)
            gcode += m_gen.emit_support(*extrusions.support, ExtrusionKind::Ironing);
    }
    if (entry.layer != nullptr && !extrusions.islands.empty()) {
        const Layer &layer = *entry.layer;
        m_gen.set_seam_chooser([this, &layer](ExtrusionLoop &loop, const Point &reference) {
            float unsupported = std::numeric_limits<float>::lowest();
            m_seams.place_seam(layer, loop, reference, unsupported);
            return double(unsupported);
        });
        m_gen.overhang_estimator().set_current_object(m_object_index.at(&object));
        for (const IslandExtrusions &island : extrusions.islands) {
            if (island.by_region.empty())
                continue;
            gcode += m_gen.emit_perimeters(island.by_region, first_layer, 0);
            const bool has_infill = std::any_of(island.by_region.begin(), island.by_region.end(),
                                                [](const IslandRegionEntry &r) { return !r.infills.empty(); });
            if (m_timelapse_pending && has_infill) {
                gcode += m_gen.traditional_timelapse(entry.layer->print_z);
                m_timelapse_pending = false;
            }
            gcode += m_gen.emit_infill(island.by_region, false);
            gcode += m_gen.emit_perimeters(island.by_region, first_layer, 1);
            gcode += m_gen.emit_infill(island.by_region, true);
        }
        m_gen.set_seam_chooser({});
    }

    if (comments)
        gcode += "; stop printing object " + object_name(object) + " id:" + numbers;
    // An instance that extruded nothing has its start label still pending: it gets no end label either.
    if (m_gen.writer().has_pending_object_start())
        m_gen.writer().set_pending_object_end({});
    else if (m_object_labels)
        m_gen.writer().set_pending_object_end(this->object_label_end(instance));
    return gcode;
}

std::string Exporter::emit_layer(const LayerJob &job, LayerText &text)
{
    const PrintLayer &print_layer = *job.layer;
    std::string gcode;
    if (job.next_object) {
        gcode += this->close_power_loss_recovery();
        const double unit = SCALE_UNIT_MM();
        m_gen.set_origin(Vector2d(double(job.instance->shift.x) * unit, double(job.instance->shift.y) * unit));
        const unsigned int filament = job.plan->first_filament();
        gcode += m_gen.next_object_sequence(job.finished_instances, filament, m_plan.all_filaments());
        text.cooling_restart = m_gen.writer().position();
        text.restart_filament = filament;
    }
    const ObjectLayerEntry *reference = nullptr;
    for (const ObjectLayerEntry &e : print_layer.entries)
        if (e.layer != nullptr) {
            reference = &e;
            break;
        }
    if (reference == nullptr)
        for (const ObjectLayerEntry &e : print_layer.entries)
            if (e.support != nullptr) {
                reference = &e;
                break;
            }
    const ToolPlanLayer *plan_layer = job.plan->tools_for_layer(print_layer.print_z);
    if (reference == nullptr || plan_layer == nullptr || plan_layer->filaments.empty())
        return gcode;
    const double print_z = reference->layer != nullptr ? reference->layer->print_z : reference->support->print_z;
    const double height = reference->height();
    const size_t layer_id = reference->layer != nullptr ? reference->layer->id() : reference->support->id();
    const bool first_layer = layer_id == 0 && std::abs(print_z - height) < gcode_layer_merge_tolerance;
    m_gen.writer().set_on_first_layer(first_layer);
    m_gen.set_layer(GCodeLayerInfo{layer_id, print_z, height, 0});
    m_gen.apply_object_config(reference->object->config());
    text.spiral = this->spiral_layer(print_layer, *reference);
    m_gen.set_loop_clipping(!text.spiral);
    // Plate-level travels before the first object layer plan against the areas of this height.
    this->set_travel_layer(reference->layer != nullptr ? static_cast<const Layer *>(reference->layer)
                                                       : reference->support);
    m_travel_layer = nullptr;

    const TagStyle style = m_gen.writer().tag_style();
    gcode += ";" + reserved_tag(TagId::layer_change, style) + "\n";
    gcode += ";Z:" + format_g(print_z) + "\n";
    const float layer_height = first_layer ? float(print_z) : float(print_z) - float(m_last_layer_z);
    gcode += ";" + reserved_tag(TagId::layer_height_value, style) + format_g(double(layer_height)) + "\n";
    m_last_layer_z = print_z;
    m_gen.set_max_layer_z(std::max(m_gen.max_layer_z(), print_z));

    const FullPrintConfig &c = m_gen.config();
    const unsigned int current = m_gen.current_filament();
    if (!c.before_layer_change_gcode.value.empty()) {
        DynamicConfig extra;
        extra.set_key_value("layer_num", new ConfigOptionInt(m_gen.layer_index() + 1));
        extra.set_key_value("layer_z", new ConfigOptionFloat(print_z));
        extra.set_key_value("max_layer_z", new ConfigOptionFloat(m_gen.max_layer_z()));
        gcode +=
            m_gen.run_custom_gcode("before_layer_change_gcode", c.before_layer_change_gcode.value, current, &extra) +
            "\n";
    }
    gcode += m_gen.change_layer(print_z);
    // Vendor printers shoot within the layer (below); others run the time-lapse template as the layer starts.
    m_timelapse_pending =
        m_gen.writer().dvk_printer() && c.printer_structure.value == psI3 && !m_spiral && job.instance == nullptr;
    if (!m_gen.writer().dvk_printer())
        gcode += m_gen.timelapse_gcode_for_layer(print_z);
    if (!c.layer_change_gcode.value.empty()) {
        DynamicConfig extra;
        extra.set_key_value("layer_num", new ConfigOptionInt(m_gen.layer_index()));
        extra.set_key_value("layer_z", new ConfigOptionFloat(print_z));
        gcode += m_gen.run_custom_gcode("layer_change_gcode", c.layer_change_gcode.value, current, &extra) + "\n";
    }
    gcode += ";_SET_FAN_SPEED_CHANGING_LAYER\n";
    gcode += m_gen.layer_settings(first_layer, m_plan.all_filaments(), m_gen.writer().dvk_printer());
    if (job.instance == nullptr)
        gcode += m_gen.custom_gcode_for_height(job.plan->custom_gcode(*plan_layer), m_gen.current_filament());
    this->feed_overhang_estimator(print_layer);

    // The layer begins with the filament that is loaded when it prints here.
    const ExtrusionsByFilament extrusions = collect_layer_extrusions(print_layer, *plan_layer);
    const std::vector<unsigned int> order = layer_filament_order(
        *plan_layer, extrusions,
        m_gen.writer().current_extruder() != nullptr ? m_gen.current_filament() : LayerToolPlan::none);
    const PrintConfig &pc = m_print.config();
    const bool per_object_skirt = pc.skirt_type.value == stPerObject;
    for (unsigned int filament : order) {
        gcode += m_gen.switch_filament(filament, print_z);
        if (!per_object_skirt)
            gcode += this->emit_skirt(m_print.skirt().loops, Point(0, 0),
                                      reference->object->config().skirt_start_angle.value, *plan_layer, first_layer,
                                      filament, m_skirt_heights);
        if (first_layer && !m_brims_done) {
            // Brims lie in plate coordinates, one collection per object.
            m_gen.set_origin(Vector2d::Zero());
            m_travel_layer = nullptr;
            m_travels.set_plate_mode(true);
            const double speed = m_gen.process_value(m_gen.config().support_speed);
            for (const auto &[id, brim] : m_print.brims().object_brims)
                for (const ExtrusionEntity *e : brim.entities)
                    gcode += emit_any(m_gen, *e, "brim", speed);
            m_travels.set_plate_mode(false);
            m_gen.disable_travel_planner_once();
            m_brims_done = true;
        }
        const auto mine = extrusions.find(filament);
        if (mine == extrusions.end())
            continue;
        const std::vector<const PrintInstance *> only{job.instance};
        for (const InstanceToEmit &item :
             order_instances(mine->second, print_layer, job.instance != nullptr ? only : m_instance_order))
            gcode += this->emit_instance(print_layer, item, first_layer, *plan_layer, filament);
    }
    if (m_timelapse_pending) {
        gcode += m_gen.traditional_timelapse(print_z);
        m_timelapse_pending = false;
    }
    return gcode;
}

std::string Exporter::post_process(LayerText &&layer)
{
    std::string text = std::move(layer.gcode);
    if (m_spiral) {
        m_spiral->enable(layer.spiral);
        text = m_spiral->run_layer(text, layer.last);
    }
    if (m_pressure_equalizer) {
        // The equalizer hands back the layer before this one; the final flush
        // after the pipeline writes the last.
        EqualizerLayer in;
        in.text = std::move(text);
        in.layer_number = layer.layer_id;
        in.cooling_flush = layer.cooling_flush;
        EqualizerLayer out = m_pressure_equalizer->equalize_layer(std::move(in));
        if (out.is_placeholder)
            return {};
        text = std::move(out.text);
        layer.layer_id = size_t(out.layer_number);
        layer.cooling_flush = out.cooling_flush;
    }
    if (layer.cooling_restart) {
        m_cooling->restart_at(*layer.cooling_restart);
        m_cooling->set_active_tool(layer.restart_filament);
    }
    text = m_cooling->run_layer(std::move(text), int(layer.layer_id), layer.cooling_flush);
    if (m_fan_advancer)
        text = m_fan_advancer->run(text, true);
    if (!m_spiral)
        text = m_pressure_advance->adjust_layer(text);
    return text;
}

std::string Exporter::footer()
{
    PrimeTowerUsage tower;
    std::string text = filament_stats_block(m_gen.writer().extruders(), m_print.config(), tower, m_summary.totals);
    char line[128];
    std::snprintf(line, sizeof(line), "; total filament used [g] = %.2lf\n", m_summary.totals.weight);
    text += line;
    std::snprintf(line, sizeof(line), "; total filament cost = %.2lf\n", m_summary.totals.cost);
    text += line;
    if (m_summary.totals.tool_changes >= 1) {
        std::snprintf(line, sizeof(line), "; total filament change = %i\n", m_summary.totals.tool_changes);
        text += line;
    }
    std::snprintf(line, sizeof(line), "; total layers count = %i\n", int(m_layer_count));
    text += line;
    text += ";" + reserved_tag(TagId::estimated_time, m_gen.writer().tag_style()) + "\n\n";
    text += "; CONFIG_BLOCK_START\n" + full_config_lines(m_config, 0) + "; CONFIG_BLOCK_END\n\n\n";
    return text;
}

void Exporter::write(AtomicFileWriter &file, GCodeProcessor &processor)
{
    m_file = &file;
    m_processor = &processor;

    // Set-up: configuration, layers to print, filament plan, stages, seams.
    m_gen.apply_print_config(m_config);
    const bool vendor = m_print.is_dvk_printer();
    m_gen.writer().set_dvk_printer(vendor);
    m_gen.writer().set_tag_style(vendor ? TagStyle::newer : TagStyle::older);
    const std::string label_block = this->number_instances();
    this->plan_layers();
    m_layer_count = unsigned(m_jobs.size());
    m_gen.set_layer_count(m_layer_count);
    m_print.throw_if_canceled();
    const LayerToolPlan &first_plan = *m_jobs.front().plan;
    const unsigned int initial = first_plan.first_filament() == LayerToolPlan::none ? 0u : first_plan.first_filament();
    m_gen.assign_filaments(m_plan.all_filaments());
    // Custom G-code sees every option of the print.
    m_gen.placeholder_parser().update_config(m_config);
    m_gen.reset_macro_state();
    this->set_up_stages();
    this->set_up_travels();
    m_cooling->set_active_tool(initial);
    ExportVariables vars;
    vars.initial_filament = initial;
    vars.first_non_support_filament = initial;
    vars.plan_filaments = m_plan.all_filaments();
    vars.used_filaments = m_plan.all_filaments();
    vars.model_name = m_print.model_name();
    m_gen.publish_export_variables(vars);
    m_print.throw_if_canceled();
    this->init_seams();

    GCodeHeaderInfo header;
    header.generated_by = app_name_and_version();
    header.local_time = time_to_text(current_utc_seconds(), TimeBase::Local, TimeTextFormat::Readable);
    header.vendor_printer = vendor;
    for (size_t i = 0; i < m_print.num_objects(); ++i) {
        const PrintObject &o = *m_print.get_object(i);
        if (o.layer_count() > 0)
            header.max_z_height = std::max(header.max_z_height, o.get_layer(o.layer_count() - 1)->print_z);
    }
    if (vendor)
        header.label_ids = m_label_ids;
    const TagStyle style = m_gen.writer().tag_style();
    this->out(header_block(header, m_config, style));
    this->out("; EXECUTABLE_BLOCK_START\n" + label_block + ";" + reserved_tag(TagId::progress_first_line, style) +
              "\n");
    StartSequence start;
    start.initial_filament = initial;
    start.used_filaments = m_plan.all_filaments();
    start.vendor_printer = vendor;
    this->out(m_gen.start_sequence(start));
    m_print.throw_if_canceled();
    this->out(m_gen.switch_filament(initial, 0.));
    const bool line_test = m_print.calibration().mode == CalibrationMode::PressureAdvanceLine;
    if (vendor && !line_test)
        this->out("M981 S1 P20000 ;open spaghetti detector\n");
    if (line_test)
        this->out(pa_line_test_gcode(m_gen.writer(), m_config, m_print.calibration()));

    // The layers: generated one after another, post-processed in a pipeline
    // whose stages each take the layers in order.
    size_t next = 0;
    tbb::parallel_pipeline(
        pipeline_layers_in_flight,
        tbb::make_filter<void, LayerText>(tbb::filter_mode::serial_in_order, [&](tbb::flow_control &fc) -> LayerText {
            if (next >= m_jobs.size()) {
                fc.stop();
                return {};
            }
            const size_t i = next++;
            m_print.set_status(80, "Generating G-code: layer " + std::to_string(i + 1));
            m_gen.throw_if_templates_failed();
            m_print.throw_if_canceled();
            LayerText t;
            t.last = i + 1 == m_jobs.size();
            t.gcode = this->emit_layer(m_jobs[i], t);
            t.layer_id = i;
            t.cooling_flush = true;
            return t;
        }) & tbb::make_filter<LayerText, std::string>(tbb::filter_mode::serial_in_order, [&](LayerText t) {
            return this->post_process(std::move(t));
        }) & tbb::make_filter<std::string, void>(tbb::filter_mode::serial_in_order, [&](const std::string &text) {
            this->out(text);
        }));
    if (m_pressure_equalizer) {
        std::string last = m_pressure_equalizer->flush();
        if (!last.empty()) {
            last = m_cooling->run_layer(std::move(last), int(m_jobs.size() - 1), true);
            if (m_fan_advancer)
                last = m_fan_advancer->run(last, true);
            this->out(m_spiral ? last : m_pressure_advance->adjust_layer(last));
        }
    }
    if (m_fan_advancer)
        this->out(m_fan_advancer->run(std::string(), true));
    this->out(this->close_power_loss_recovery());

    this->out(m_gen.end_sequence(vendor));
    this->out(";" + reserved_tag(TagId::progress_last_line, style) + "\n; EXECUTABLE_BLOCK_END\n\n");
    m_print.throw_if_canceled();
    this->out(this->footer());
    m_print.throw_if_canceled();
    m_summary.layer_count = m_layer_count;
    m_summary.initial_filament = initial;
    m_gen.throw_if_templates_failed();
}

// A name beside the target, different for every export of every process.
std::string unique_temporary_path(const std::string &path)
{
    static std::atomic<unsigned> counter{0};
    return path + "." + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".tmp";
}

} // namespace

GCodeExportSummary export_gcode(Print &print, const std::string &path, GCodeProcessorResult *result)
{
    const DynamicPrintConfig &full_config = print.full_print_config();
    NumericLocaleGuard locale_guard;
    {
        boost::system::error_code ec;
        if (print.is_step_done(psGCodeExport) && boost::filesystem::exists(path, ec)) {
            BOOST_LOG_TRIVIAL(info) << "G-code is up to date, not exported again: " << path;
            GCodeExportSummary kept;
            kept.output_path = path;
            if (result != nullptr)
                result->conflict = print.path_conflict();
            return kept;
        }
    }
    print.set_started(psGCodeExport);
    print.print_statistics().clear();
    BOOST_LOG_TRIVIAL(info) << "Exporting G-code to " << path;
    const boost::filesystem::path folder = boost::filesystem::path(path).parent_path();
    if (!folder.empty() && !boost::filesystem::exists(folder))
        boost::filesystem::create_directory(folder);

    const std::string temporary = unique_temporary_path(path);
    GCodeExportSummary summary;
    try {
        GCodeProcessor processor;
        processor.configure(full_config);
        processor.set_tag_style(print.is_dvk_printer() ? TagStyle::newer : TagStyle::older);
        processor.begin_export(temporary);
        {
            AtomicFileWriter file(temporary);
            Exporter exporter(print, full_config);
            exporter.write(file, processor);
            file.commit();
            summary = exporter.summary();
        }
        processor.finish(true);
        const PrintEstimates &estimates = processor.result().estimates;
        summary.normal_time_s = estimates.modes[size_t(EstimateMode::normal)].total_time;
        summary.silent_time_s = estimates.modes[size_t(EstimateMode::silent)].total_time;
        summary.has_silent_time = summary.silent_time_s > 0.f;
        if (result != nullptr) {
            *result = std::move(processor.result());
            result->conflict = print.path_conflict();
        }
        // The scripts work on the finished temporary file, so a failing one
        // leaves the previous output in place; one may choose another name.
        std::string working = temporary;
        summary.output_path = path;
        run_post_process_scripts(working, false, post_process_file_host, summary.output_path, full_config,
                                 [&print] { print.throw_if_canceled(); });
        number_gcode_lines(working, full_config);
        if (const std::error_code ec = rename_file(working, summary.output_path))
            throw FileIOError("Exporting G-code failed: rename: " + ec.message() + " (" + summary.output_path + ")",
                              ec.value());
    } catch (...) {
        boost::system::error_code ec;
        boost::filesystem::remove(temporary, ec);
        throw;
    }
    PrintStats &stats = print.print_statistics();
    stats.normal_print_time = format_time_dhms(summary.normal_time_s);
    stats.silent_print_time = summary.has_silent_time ? format_time_dhms(summary.silent_time_s) : std::string();
    stats.total_used_filament = summary.totals.used_filament;
    stats.total_extruded_volume = summary.totals.extruded_volume;
    stats.total_cost = summary.totals.cost;
    stats.total_weight = summary.totals.weight;
    stats.total_toolchanges = summary.totals.tool_changes;
    stats.total_wipe_tower_cost = summary.totals.prime_tower_cost;
    stats.total_wipe_tower_filament = summary.totals.prime_tower_filament;
    stats.initial_tool = int(summary.initial_filament);
    print.set_done(psGCodeExport);
    BOOST_LOG_TRIVIAL(info) << "Exporting G-code finished: " << path;
    return summary;
}

std::string export_print_gcode(Print &print, const std::string &path_template, GCodeProcessorResult *result)
{
    const std::string path = print.make_output_filepath(path_template, std::string());
    const std::string text = path.empty() || result != nullptr ? translate_text("Generating G-code")
                                                               : translate_text("Exporting G-code") + " to " + path;
    print.set_status(80, text);
    return export_gcode(print, path, result).output_path;
}

} // namespace Lamvex
