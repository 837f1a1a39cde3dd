#include "core/print/SlicingCache.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <mutex>
#include <sstream>
#include <system_error>
#include <utility>
#include <vector>

#include <boost/filesystem.hpp>
#include <boost/log/trivial.hpp>
#include <nlohmann/json.hpp>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "core/config/CliResultCodes.hpp"
#include "core/config/ConfigHash.hpp"
#include "core/model/Model.hpp"
#include "core/print/Print.hpp"
#include "core/print/PrintObject.hpp"
#include "core/slicing/ExtrusionEntity.hpp"
#include "core/slicing/ExtrusionEntityCollection.hpp"
#include "core/slicing/Layer.hpp"
#include "core/utils/AtomicFile.hpp"

namespace Lamvex {

using json = nlohmann::json;

namespace {

// Spaces per level of an indented cache file.
constexpr int indent_with_space = 4;
// A dump with this indent puts every member on a line of its own, unindented.
constexpr int indent_without_space = 0;

// ---------------------------------------------------------------- reading

// A fault of the document; the object loader adds the file it came from.
[[noreturn]] void bad(const std::string &why, int code = CLI_IMPORT_CACHE_LOAD_FAILED)
{
    throw SlicingCacheError(why, code);
}

const json &member(const json &j, const char *key)
{
    if (!j.is_object())
        bad(std::string("a value holding \"") + key + "\" is not an object");
    const auto it = j.find(key);
    if (it == j.end())
        bad(std::string("\"") + key + "\" is missing");
    return *it;
}

const json &array_member(const json &j, const char *key)
{
    const json &v = member(j, key);
    if (!v.is_array())
        bad(std::string("\"") + key + "\" is not an array");
    return v;
}

int64_t to_int(const json &v, const char *what, int64_t lo, int64_t hi)
{
    if (!v.is_number_integer())
        bad(std::string(what) + " is not an integer");
    if (v.is_number_unsigned()) {
        const uint64_t u = v.get<uint64_t>();
        if (u > uint64_t(hi))
            bad(std::string(what) + " is out of range (" + std::to_string(u) + ")");
        return int64_t(u);
    }
    const int64_t i = v.get<int64_t>();
    if (i < lo || i > hi)
        bad(std::string(what) + " is out of range (" + std::to_string(i) + ")");
    return i;
}

int64_t int_member(const json &j, const char *key, int64_t lo, int64_t hi)
{
    return to_int(member(j, key), key, lo, hi);
}

double double_member(const json &j, const char *key)
{
    const json &v = member(j, key);
    if (!v.is_number())
        bad(std::string("\"") + key + "\" is not a number");
    const double d = v.get<double>();
    if (!std::isfinite(d))
        bad(std::string("\"") + key + "\" is not finite");
    return d;
}

bool bool_member(const json &j, const char *key)
{
    const json &v = member(j, key);
    if (!v.is_boolean())
        bad(std::string("\"") + key + "\" is not a boolean");
    return v.get<bool>();
}

coord_t max_coordinate() { return coord_t(scale_(slicing_cache_max_coordinate_mm)); }

coord_t to_coord(const json &v)
{
    const coord_t m = max_coordinate();
    return coord_t(to_int(v, "a coordinate", -m, m));
}

Points points_from_json(const json &j)
{
    Points out;
    if (j.is_null())
        return out;
    if (!j.is_array())
        bad("a point list is not an array");
    out.reserve(j.size() / 2);
    for (size_t i = 0; i + 1 < j.size(); i += 2)
        out.emplace_back(to_coord(j[i]), to_coord(j[i + 1]));
    return out;
}

Point point_from_json(const json &j)
{
    if (!j.is_array() || j.size() != 2)
        bad("a point is not an array of two integers");
    return Point(to_coord(j[0]), to_coord(j[1]));
}

// A contour or hole with fewer points encloses nothing; the geometry code
// takes every ring as a polygon.
constexpr size_t min_ring_points = 3;

ExPolygon expolygon_from_json(const json &j)
{
    ExPolygon out;
    out.contour.points = points_from_json(member(j, "contour"));
    const json &holes = array_member(j, "holes");
    out.holes.reserve(holes.size());
    for (const json &h : holes)
        out.holes.emplace_back(points_from_json(h));
    if (out.contour.points.size() < min_ring_points ||
        std::any_of(out.holes.begin(), out.holes.end(),
                    [](const Polygon &hole) { return hole.points.size() < min_ring_points; }))
        bad("a region has a contour or hole of fewer than three points");
    return out;
}

ExPolygons expolygons_from_json(const json &j, const char *key)
{
    const json &a = array_member(j, key);
    ExPolygons out;
    out.reserve(a.size());
    for (const json &e : a)
        out.push_back(expolygon_from_json(e));
    return out;
}

BoundingBox bbox_from_json(const json &j)
{
    if (!j.is_array() || j.size() != 4)
        bad("a bounding box is not an array of four integers");
    BoundingBox box(Point(to_coord(j[0]), to_coord(j[1])), Point(to_coord(j[2]), to_coord(j[3])));
    box.defined = true;
    return box;
}

FittedArc arc_from_json(const json &j)
{
    FittedArc a;
    a.is_arc = bool_member(j, "is_arc");
    a.length = double_member(j, "length");
    a.angle = double_member(j, "angle_radians");
    a.start_angle = double_member(j, "polar_start_theta");
    a.end_angle = double_member(j, "polar_end_theta");
    a.radius = double_member(j, "radius");
    a.start_point = point_from_json(member(j, "start_point"));
    a.end_point = point_from_json(member(j, "end_point"));
    a.center = point_from_json(member(j, "center"));
    a.direction = ArcDirection(int_member(j, "direction", int64_t(ArcDirection::None), int64_t(ArcDirection::CW)));
    return a;
}

Polyline polyline_from_json(const json &j)
{
    Polyline out;
    out.points = points_from_json(member(j, "points"));
    const json &fitting = array_member(j, "arc_fitting");
    const int64_t last = int64_t(out.points.size()) - 1;
    for (const json &f : fitting) {
        ArcFittingRecord r;
        r.start_index = uint64_t(int_member(f, "start_index", 0, std::max<int64_t>(last, 0)));
        r.end_index = uint64_t(int_member(f, "end_index", 0, std::max<int64_t>(last, 0)));
        r.kind = FittedMoveKind(
            int_member(f, "path_type", int64_t(FittedMoveKind::Straight), int64_t(FittedMoveKind::ArcCCW)));
        if (f.is_object() && f.contains("arc_data"))
            r.arc = arc_from_json(f["arc_data"]);
        // The records run over the points one after another, sharing ends.
        const uint64_t expected_start = out.fitting.empty() ? 0 : out.fitting.back().end_index;
        if (r.start_index != expected_start || r.end_index < r.start_index)
            bad("arc-fitting records do not follow one another over the points");
        out.fitting.push_back(r);
    }
    if (!out.fitting.empty() && int64_t(out.fitting.back().end_index) != last)
        bad("arc-fitting records do not reach the last point");
    return out;
}

Surface surface_from_json(const json &j)
{
    Surface s;
    s.expolygon = expolygon_from_json(member(j, "expolygon"));
    s.surface_type = SurfaceKind(int_member(j, "surface_type", 0, int64_t(surface_kind_count) - 1));
    s.thickness = double_member(j, "thickness");
    s.thickness_layers = uint16_t(int_member(j, "thickness_layers", 0, std::numeric_limits<uint16_t>::max()));
    s.bridge_angle = double_member(j, "bridge_angle");
    s.extra_perimeters = uint16_t(int_member(j, "extra_perimeters", 0, std::numeric_limits<uint16_t>::max()));
    return s;
}

Surfaces surfaces_from_json(const json &j, const char *key)
{
    const json &a = array_member(j, key);
    Surfaces out;
    out.reserve(a.size());
    for (const json &e : a)
        out.push_back(surface_from_json(e));
    return out;
}

ExtrusionPath path_from_json(const json &j)
{
    ExtrusionPath p(ExtrusionKind(int_member(j, "role", 0, int64_t(extrusion_kind_count) - 1)));
    p.polyline = polyline_from_json(member(j, "polyline"));
    if (p.polyline.points.size() < 2)
        bad("an extrusion path has fewer than two points");
    p.mm3_per_mm = double_member(j, "mm3_per_mm");
    p.width = float(double_member(j, "width"));
    p.height = float(double_member(j, "height"));
    if (!std::isfinite(p.width) || !std::isfinite(p.height))
        bad("a path's width or height is out of range");
    p.no_extrusion = bool_member(j, "no_extrusion");
    if (const auto it = j.find("can_reverse"); it != j.end() && it->is_boolean())
        p.reversible = it->get<bool>();
    return p;
}

ExtrusionPaths paths_from_json(const json &j)
{
    const json &a = array_member(j, "paths");
    if (a.empty())
        bad("an extrusion holds no path");
    ExtrusionPaths out;
    out.reserve(a.size());
    for (const json &e : a)
        out.push_back(path_from_json(e));
    return out;
}

void set_wall_index(ExtrusionEntity &e, const json &j)
{
    if (const auto it = j.find("wall_index"); it != j.end())
        e.wall_index = int32_t(to_int(*it, "\"wall_index\"", -1, std::numeric_limits<int32_t>::max()));
}

void entities_from_json(const json &j, ExtrusionEntityCollection &target, int depth);

void entity_from_json(const json &j, ExtrusionEntityCollection &target, int depth)
{
    if (depth > slicing_cache_max_nesting)
        bad("extrusion collections are nested more than " + std::to_string(slicing_cache_max_nesting) + " deep");
    const json &type = member(j, "entity_type");
    if (!type.is_string())
        bad("\"entity_type\" is not a string");
    const std::string &kind = type.get_ref<const std::string &>();
    std::unique_ptr<ExtrusionEntity> entity;
    if (kind == "path") {
        const json &paths = array_member(j, "paths");
        if (paths.empty())
            bad("a path entity holds no path");
        entity = std::make_unique<ExtrusionPath>(path_from_json(paths[0]));
    } else if (kind == "multipath") {
        auto multi = std::make_unique<ExtrusionMultiPath>();
        multi->paths = paths_from_json(j);
        if (const auto it = j.find("can_reverse"); it != j.end() && it->is_boolean())
            multi->reversible = it->get<bool>();
        entity = std::move(multi);
    } else if (kind == "loop") {
        const auto loop_role = uint8_t(int_member(j, "loop_role", 0, std::numeric_limits<uint8_t>::max()));
        entity = std::make_unique<ExtrusionLoop>(paths_from_json(j), loop_role);
    } else if (kind == "collection") {
        auto collection = std::make_unique<ExtrusionEntityCollection>();
        collection->no_sort = bool_member(j, "no_sort");
        if (const auto it = j.find("can_reverse"); it != j.end() && it->is_boolean())
            collection->reversible = it->get<bool>();
        entities_from_json(j, *collection, depth + 1);
        entity = std::move(collection);
    } else {
        bad("unknown extrusion entity type \"" + kind + "\"");
    }
    set_wall_index(*entity, j);
    target.entities.push_back(entity.release());
}

void entities_from_json(const json &j, ExtrusionEntityCollection &target, int depth)
{
    const json &entities = array_member(j, "entities");
    target.entities.reserve(entities.size());
    for (const json &e : entities)
        entity_from_json(e, target, depth);
}

void collection_from_json(const json &j, ExtrusionEntityCollection &target, const char *what, size_t layer_id,
                          double print_z)
{
    try {
        target.no_sort = bool_member(j, "no_sort");
        entities_from_json(j, target, 1);
    } catch (const SlicingCacheError &e) {
        std::ostringstream why;
        why << e.what() << ", in the " << what << " of layer " << layer_id << " at print_z " << print_z;
        bad(why.str(), e.result_code());
    }
}

void layer_region_from_json(const json &j, LayerRegion &region)
{
    const Layer &layer = *region.layer();
    region.slices = surfaces_from_json(j, "slices");
    region.raw_slices = expolygons_from_json(j, "raw_slices");
    collection_from_json(member(j, "thin_fills"), region.thin_fills, "thin fills", layer.id(), layer.print_z);
    region.fill_expolygons = expolygons_from_json(j, "fill_expolygons");
    region.fill_surfaces = surfaces_from_json(j, "fill_surfaces");
    region.fill_no_overlap_expolygons = expolygons_from_json(j, "fill_no_overlap_expolygons");
    const json &edges = array_member(j, "unsupported_bridge_edges");
    for (const json &e : edges)
        region.unsupported_bridge_edges.push_back(polyline_from_json(e));
    collection_from_json(member(j, "perimeters"), region.perimeters, "walls", layer.id(), layer.print_z);
    collection_from_json(member(j, "fills"), region.fills, "fills", layer.id(), layer.print_z);
}

// The lists of a layer; its regions were created from the same document.
void layer_from_json(const json &j, Layer &layer)
{
    layer.sliced_polygons = expolygons_from_json(j, "sliced_polygons");
    const json &boxes = array_member(j, "sliced_bboxes");
    if (boxes.size() != layer.sliced_polygons.size())
        bad("layer " + std::to_string(layer.id()) + " has " + std::to_string(boxes.size()) + " slice boxes for " +
            std::to_string(layer.sliced_polygons.size()) + " slices");
    layer.sliced_bboxes.reserve(boxes.size());
    for (const json &b : boxes)
        layer.sliced_bboxes.push_back(bbox_from_json(b));
    layer.overhang_polygons = expolygons_from_json(j, "overhang_polygons");
    layer.overhang_bbox = bbox_from_json(member(j, "overhang_bbox"));
    const json &regions = array_member(j, "layer_regions");
    for (size_t k = 0; k < layer.region_count(); ++k)
        layer_region_from_json(regions[k], *layer.get_region(k));
}

struct LayerHeights
{
    double print_z, height, slice_z;
};

LayerHeights heights_from_json(const json &j, double below_print_z)
{
    LayerHeights h{double_member(j, "print_z"), double_member(j, "height"), 0.};
    if (h.height <= 0. || h.print_z < below_print_z)
        bad("layer heights are not increasing (print_z " + std::to_string(h.print_z) + ", height " +
            std::to_string(h.height) + ")");
    return h;
}

// ---------------------------------------------------------------- writing

json points_to_json(const Points &points)
{
    if (points.empty())
        return nullptr;
    json a = json::array();
    a.get_ref<json::array_t &>().reserve(points.size() * 2);
    for (const Point &p : points) {
        a.push_back(p.x);
        a.push_back(p.y);
    }
    return a;
}

json point_to_json(const Point &p) { return json::array({p.x, p.y}); }

json expolygon_to_json(const ExPolygon &e)
{
    json holes = json::array();
    for (const Polygon &h : e.holes)
        holes.push_back(points_to_json(h.points));
    return json{{"contour", points_to_json(e.contour.points)}, {"holes", std::move(holes)}};
}

json expolygons_to_json(const ExPolygons &list)
{
    json a = json::array();
    for (const ExPolygon &e : list)
        a.push_back(expolygon_to_json(e));
    return a;
}

json bbox_to_json(const BoundingBox &b) { return json::array({b.min.x, b.min.y, b.max.x, b.max.y}); }

json polyline_to_json(const Polyline &p)
{
    json fitting = json::array();
    for (const ArcFittingRecord &r : p.fitting) {
        json f{{"start_index", r.start_index}, {"end_index", r.end_index}, {"path_type", int(r.kind)}};
        if (r.arc.is_arc)
            f["arc_data"] = json{{"is_arc", r.arc.is_arc},
                                 {"length", r.arc.length},
                                 {"angle_radians", r.arc.angle},
                                 {"polar_start_theta", r.arc.start_angle},
                                 {"polar_end_theta", r.arc.end_angle},
                                 {"radius", r.arc.radius},
                                 {"start_point", point_to_json(r.arc.start_point)},
                                 {"end_point", point_to_json(r.arc.end_point)},
                                 {"center", point_to_json(r.arc.center)},
                                 {"direction", int(r.arc.direction)}};
        fitting.push_back(std::move(f));
    }
    return json{{"points", points_to_json(p.points)}, {"arc_fitting", std::move(fitting)}};
}

json surface_to_json(const Surface &s)
{
    return json{{"expolygon", expolygon_to_json(s.expolygon)},
                {"surface_type", int(s.surface_type)},
                {"thickness", s.thickness},
                {"thickness_layers", s.thickness_layers},
                {"bridge_angle", s.bridge_angle},
                {"extra_perimeters", s.extra_perimeters}};
}

json surfaces_to_json(const Surfaces &list)
{
    json a = json::array();
    for (const Surface &s : list)
        a.push_back(surface_to_json(s));
    return a;
}

// The reversibility and the wall index are kept as well: the G-code of a
// loaded print must be the G-code of the sliced one.
json path_to_json(const ExtrusionPath &p)
{
    return json{{"polyline", polyline_to_json(p.polyline)},
                {"mm3_per_mm", p.mm3_per_mm},
                {"width", double(p.width)},
                {"height", double(p.height)},
                {"role", int(p.role())},
                {"no_extrusion", p.no_extrusion},
                {"can_reverse", p.reversible},
                {"wall_index", p.wall_index}};
}

json paths_to_json(const ExtrusionPaths &paths)
{
    json a = json::array();
    for (const ExtrusionPath &p : paths)
        a.push_back(path_to_json(p));
    return a;
}

json entity_to_json(const ExtrusionEntity &e)
{
    json out;
    if (const auto *c = dynamic_cast<const ExtrusionEntityCollection *>(&e)) {
        out = collection_to_cache_json(*c);
    } else if (const auto *p = dynamic_cast<const ExtrusionPath *>(&e)) {
        out = json{{"entity_type", "path"}, {"paths", json::array({path_to_json(*p)})}};
    } else if (const auto *m = dynamic_cast<const ExtrusionMultiPath *>(&e)) {
        out = json{{"entity_type", "multipath"}, {"paths", paths_to_json(m->paths)}, {"can_reverse", m->reversible}};
    } else if (const auto *l = dynamic_cast<const ExtrusionLoop *>(&e)) {
        out = json{{"entity_type", "loop"}, {"loop_role", int(l->loop_role)}, {"paths", paths_to_json(l->paths)}};
    } else {
        throw LogicError("Exporting slicing cache failed: an extrusion entity of unknown kind");
    }
    out["wall_index"] = e.wall_index;
    return out;
}

json region_to_json(const LayerRegion &r)
{
    json edges = json::array();
    for (const Polyline &p : r.unsupported_bridge_edges)
        edges.push_back(polyline_to_json(p));
    return json{{"config_hash", region_config_hash(r.region().config())},
                {"slices", surfaces_to_json(r.slices)},
                {"raw_slices", expolygons_to_json(r.raw_slices)},
                {"thin_fills", collection_to_cache_json(r.thin_fills)},
                {"fill_expolygons", expolygons_to_json(r.fill_expolygons)},
                {"fill_surfaces", surfaces_to_json(r.fill_surfaces)},
                {"fill_no_overlap_expolygons", expolygons_to_json(r.fill_no_overlap_expolygons)},
                {"unsupported_bridge_edges", std::move(edges)},
                {"perimeters", collection_to_cache_json(r.perimeters)},
                {"fills", collection_to_cache_json(r.fills)}};
}

// Runs fn(i) for i in [0, n) on the pool, one index per task.
template<typename Fn> void parallel_for_each_index(size_t n, Fn &&fn)
{
    tbb::parallel_for(tbb::blocked_range<size_t>(0, n, 1), [&fn](const tbb::blocked_range<size_t> &range) {
        for (size_t i = range.begin(); i < range.end(); ++i)
            fn(i);
    });
}

constexpr const char *load_error_prefix = "Loading slicing cache failed: ";

} // namespace

// Reaches the object's layer lists to hand over a whole loaded set at once.
class SlicingCacheAccess
{
public:
    static void take_layers(PrintObject &object, std::vector<std::unique_ptr<Layer>> layers,
                            std::vector<std::unique_ptr<SupportLayer>> support_layers)
    {
        object.m_layers = std::move(layers);
        object.m_support_layers = std::move(support_layers);
        // The stored slices are the typed ones of finished layers.
        object.m_typed_slices = !object.m_layers.empty();
    }
};

uint64_t region_config_hash(const PrintRegionConfig &config)
{
    uint64_t seed = ConfigHash::fnv_offset_basis;
    for (const std::string &key : config.keys()) {
        seed = ConfigHash::combine(seed, ConfigHash::of(key));
        if (const ConfigOption *opt = config.option(key))
            seed = ConfigHash::combine(seed, opt->hash());
    }
    return seed;
}

uint64_t cache_identify_id(const PrintObject &object)
{
    const ModelInstance *instance = object.instances().front().model_instance;
    return instance->loaded_id > 0 ? instance->loaded_id : instance->id();
}

std::string cache_file_path(const std::string &dir, const PrintObject &object)
{
    return dir + "/obj_" + std::to_string(cache_identify_id(object)) + ".json";
}

json collection_to_cache_json(const ExtrusionEntityCollection &collection)
{
    json entities = json::array();
    for (const ExtrusionEntity *e : collection.entities)
        entities.push_back(entity_to_json(*e));
    return json{{"entity_type", "collection"},
                {"no_sort", collection.no_sort},
                {"can_reverse", collection.reversible},
                {"entities", std::move(entities)}};
}

void extrusion_from_cache_json(const json &doc, ExtrusionEntityCollection &target) { entity_from_json(doc, target, 1); }

json layer_to_cache_json(const Layer &layer)
{
    json boxes = json::array();
    for (const BoundingBox &b : layer.sliced_bboxes)
        boxes.push_back(bbox_to_json(b));
    json regions = json::array();
    for (const auto &r : layer.regions())
        regions.push_back(region_to_json(*r));
    return json{{"print_z", layer.print_z},
                {"height", layer.height},
                {"slice_z", layer.slice_z},
                {"layer_id", layer.id()},
                {"sliced_polygons", expolygons_to_json(layer.sliced_polygons)},
                {"sliced_bboxes", std::move(boxes)},
                {"overhang_polygons", expolygons_to_json(layer.overhang_polygons)},
                {"overhang_bbox", bbox_to_json(layer.overhang_bbox)},
                {"layer_regions", std::move(regions)}};
}

json support_layer_to_cache_json(const SupportLayer &layer)
{
    json out = layer_to_cache_json(layer);
    // Support layers keep no interface id, type or islands of their own yet.
    out["interface_id"] = 0;
    out["support_type"] = 0;
    out["support_islands"] = json::array();
    out["support_fills"] = collection_to_cache_json(layer.support_fills);
    return out;
}

json object_to_cache_json(const PrintObject &object)
{
    std::vector<json> layers(object.layer_count());
    parallel_for_each_index(layers.size(), [&](size_t i) { layers[i] = layer_to_cache_json(*object.get_layer(i)); });
    std::vector<json> support(object.support_layer_count());
    parallel_for_each_index(support.size(),
                            [&](size_t i) { support[i] = support_layer_to_cache_json(*object.get_support_layer(i)); });
    json doc{{"version", slicing_cache_version},
             {"scale_unit_mm", SCALE_UNIT_MM()},
             {"name", object.model_object()->name},
             {"identify_id", cache_identify_id(object)},
             {"layers", json::array()},
             {"support_layers", json::array()},
             // The print objects keep no first-layer groups.
             {"first_layer_groups", json::array()}};
    json::array_t &layer_array = doc["layers"].get_ref<json::array_t &>();
    for (json &l : layers)
        layer_array.push_back(std::move(l));
    json::array_t &support_array = doc["support_layers"].get_ref<json::array_t &>();
    for (json &l : support)
        support_array.push_back(std::move(l));
    return doc;
}

namespace {

struct StagedObject
{
    PrintObject *object = nullptr;
    std::vector<std::unique_ptr<Layer>> layers;
    std::vector<std::unique_ptr<SupportLayer>> support_layers;
};

// Builds the layers of `doc` for `object` without touching the object.
StagedObject stage_object(PrintObject &object, const json &doc)
{
    if (!doc.is_object())
        bad("the document is not a JSON object");
    const int64_t version =
        int_member(doc, "version", std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max());
    if (version != slicing_cache_version)
        bad("the cache has version " + std::to_string(version) + ", this program reads version " +
            std::to_string(slicing_cache_version));
    if (double_member(doc, "scale_unit_mm") != SCALE_UNIT_MM())
        bad("the cache was made with another coordinate unit");
    if (!member(doc, "name").is_string())
        bad("\"name\" is not a string");
    const uint64_t id = uint64_t(int_member(doc, "identify_id", 0, std::numeric_limits<int64_t>::max()));
    if (id != cache_identify_id(object))
        bad("the document belongs to object " + std::to_string(id) + ", not to object " +
            std::to_string(cache_identify_id(object)));

    StagedObject staged;
    staged.object = &object;
    const json &layers = array_member(doc, "layers");
    const size_t regions = object.num_regions();
    double below = -std::numeric_limits<double>::infinity();
    for (size_t i = 0; i < layers.size(); ++i) {
        const json &l = layers[i];
        const LayerHeights h = heights_from_json(l, below);
        below = h.print_z;
        if (size_t(int_member(l, "layer_id", 0, std::numeric_limits<int64_t>::max())) != i)
            bad("layer " + std::to_string(i) + " carries another layer id");
        auto layer =
            std::make_unique<Layer>(i, object.layer_context(), h.height, h.print_z, double_member(l, "slice_z"));
        const json &rs = array_member(l, "layer_regions");
        if (rs.size() != regions)
            bad("layer " + std::to_string(i) + " has " + std::to_string(rs.size()) + " regions, the object has " +
                    std::to_string(regions),
                CLI_IMPORT_CACHE_DATA_CAN_NOT_USE);
        for (size_t k = 0; k < regions; ++k) {
            const json &h_json = member(rs[k], "config_hash");
            if (!h_json.is_number_integer() || h_json.get<uint64_t>() != region_config_hash(object.region(k).config()))
                bad("region " + std::to_string(k) + " of layer " + std::to_string(i) +
                        " was sliced with other settings",
                    CLI_IMPORT_CACHE_DATA_CAN_NOT_USE);
            layer->add_region(&object.region(k));
        }
        if (!staged.layers.empty()) {
            layer->lower_layer = staged.layers.back().get();
            staged.layers.back()->upper_layer = layer.get();
        }
        staged.layers.push_back(std::move(layer));
    }
    parallel_for_each_index(staged.layers.size(), [&](size_t i) { layer_from_json(layers[i], *staged.layers[i]); });

    const json &support = array_member(doc, "support_layers");
    below = -std::numeric_limits<double>::infinity();
    const int64_t max_support_id = int64_t(layers.size() + support.size());
    for (size_t i = 0; i < support.size(); ++i) {
        const json &s = support[i];
        const LayerHeights h = heights_from_json(s, below);
        below = h.print_z;
        const auto id_s = size_t(int_member(s, "layer_id", 0, max_support_id));
        int_member(s, "interface_id", 0, max_support_id);
        auto layer = std::make_unique<SupportLayer>(id_s, object.layer_context(), h.height, h.print_z, -1.);
        if (!array_member(s, "layer_regions").empty())
            bad("support layer " + std::to_string(i) + " holds layer regions");
        if (!staged.support_layers.empty()) {
            layer->lower_layer = staged.support_layers.back().get();
            staged.support_layers.back()->upper_layer = layer.get();
        }
        staged.support_layers.push_back(std::move(layer));
    }
    parallel_for_each_index(staged.support_layers.size(), [&](size_t i) {
        SupportLayer &layer = *staged.support_layers[i];
        layer_from_json(support[i], layer);
        int_member(support[i], "support_type", std::numeric_limits<int32_t>::min(),
                   std::numeric_limits<int32_t>::max());
        expolygons_from_json(support[i], "support_islands");
        collection_from_json(member(support[i], "support_fills"), layer.support_fills, "support fills", layer.id(),
                             layer.print_z);
    });

    // First-layer groups are checked against the model object's volumes;
    // the print object keeps none of its own.
    const size_t volume_count = object.model_object()->volumes.size();
    for (const json &g : array_member(doc, "first_layer_groups")) {
        int_member(g, "group_id", std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
        for (const json &v : array_member(g, "volume_ids"))
            if (uint64_t(to_int(v, "a volume index", 0, std::numeric_limits<int64_t>::max())) >= volume_count)
                bad("a first-layer group names volume " + v.dump() + " of " + std::to_string(volume_count));
        expolygons_from_json(g, "slices");
    }
    return staged;
}

// The object steps whose results the cache holds, in the order they run.
constexpr PrintObjectStep cached_steps[] = {posSlice,
                                            posPerimeters,
                                            posOverhangEstimation,
                                            posPrepareInfill,
                                            posInfill,
                                            posIroning,
                                            posSupportMaterial,
                                            posDetectOverhangsForLift,
                                            posSimplifyWallPaths,
                                            posSimplifyInfillPaths,
                                            posSimplifySupportPaths};

void commit_object(StagedObject &staged)
{
    PrintObject &object = *staged.object;
    const bool any = !staged.layers.empty();
    SlicingCacheAccess::take_layers(object, std::move(staged.layers), std::move(staged.support_layers));
    // An object without layers is sliced as usual.
    if (any)
        for (const PrintObjectStep step : cached_steps)
            if (object.set_started(step))
                object.set_done(step);
}

void check_not_processed(const Print &print)
{
    for (size_t i = 0; i < print.num_objects(); ++i)
        if (print.get_object(i)->is_step_done(posSlice) || print.get_object(i)->layer_count() > 0)
            throw LogicError("Loading slicing cache failed: the print has been processed already");
}

// Staged with the source named in the message.
StagedObject stage_object_from(PrintObject &object, const json &doc, const std::string &source)
{
    try {
        return stage_object(object, doc);
    } catch (const SlicingCacheError &e) {
        throw SlicingCacheError(std::string(load_error_prefix) + e.what() + " (" + source + ")", e.result_code());
    } catch (const json::exception &e) {
        throw SlicingCacheError(std::string(load_error_prefix) + e.what() + " (" + source + ")",
                                CLI_IMPORT_CACHE_LOAD_FAILED);
    }
}

json read_cache_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw SlicingCacheError(std::string(load_error_prefix) + "cannot open the file (" + path + ")",
                                CLI_IMPORT_CACHE_LOAD_FAILED);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        throw SlicingCacheError(std::string(load_error_prefix) + "reading the file failed (" + path + ")",
                                CLI_IMPORT_CACHE_LOAD_FAILED);
    try {
        return json::parse(text);
    } catch (const json::exception &e) {
        throw SlicingCacheError(std::string(load_error_prefix) + e.what() + " (" + path + ")",
                                CLI_IMPORT_CACHE_LOAD_FAILED);
    }
}

} // namespace

void load_object_from_cache_json(PrintObject &object, const json &doc, const std::string &source)
{
    StagedObject staged = stage_object_from(object, doc, source);
    commit_object(staged);
}

void export_slicing_cache(const Print &print, const std::string &dir, bool with_space)
{
    namespace fs = boost::filesystem;
    boost::system::error_code ec;
    const bool existed = fs::is_directory(dir, ec);
    if (!existed) {
        if (!fs::create_directory(dir, ec) || ec)
            throw SlicingCacheError("Exporting slicing cache failed: cannot create the folder: " + ec.message() + " (" +
                                        dir + ")",
                                    CLI_EXPORT_CACHE_DIRECTORY_CREATE_FAILED);
    }
    std::vector<std::string> paths;
    std::vector<std::string> texts;
    std::vector<bool> was_there;
    std::string failure;
    try {
        for (size_t i = 0; i < print.num_objects(); ++i) {
            const PrintObject &object = *print.get_object(i);
            const std::string path = cache_file_path(dir, object);
            if (std::find(paths.begin(), paths.end(), path) != paths.end())
                throw SlicingCacheError("two objects have the same identify id (" + path + ")",
                                        CLI_EXPORT_CACHE_WRITE_FAILED);
            BOOST_LOG_TRIVIAL(info) << "begin to dump object " << object.model_object()->name << ", identify_id "
                                    << cache_identify_id(object) << " to " << path;
            const json doc = object_to_cache_json(object);
            texts.push_back(doc.dump(with_space ? indent_with_space : indent_without_space, ' ', false,
                                     json::error_handler_t::replace) +
                            "\n");
            paths.push_back(path);
            was_there.push_back(fs::exists(path, ec));
        }
        std::vector<std::string> errors(paths.size());
        parallel_for_each_index(paths.size(), [&](size_t i) {
            try {
                write_file_atomically(paths[i], texts[i]);
            } catch (const FileIOError &e) {
                errors[i] = e.what();
            }
        });
        for (const std::string &e : errors)
            if (!e.empty() && failure.empty())
                failure = e;
    } catch (const SlicingCacheError &e) {
        failure = e.what();
    }
    if (failure.empty()) {
        BOOST_LOG_TRIVIAL(info) << "Lamvex::export_slicing_cache: total printobject count " << print.num_objects()
                                << ", saved " << paths.size() << ", ret=0";
        return;
    }
    // Take back only what this export made.
    for (size_t i = 0; i < paths.size(); ++i)
        if (!was_there[i])
            fs::remove(paths[i], ec);
    if (!existed)
        fs::remove(dir, ec); // removes the folder only when it is empty
    throw SlicingCacheError("Exporting slicing cache failed: " + failure, CLI_EXPORT_CACHE_WRITE_FAILED);
}

void load_slicing_cache(Print &print, const std::string &dir)
{
    namespace fs = boost::filesystem;
    check_not_processed(print);
    boost::system::error_code ec;
    if (!fs::is_directory(dir, ec))
        throw SlicingCacheError("Loading slicing cache failed: the cache folder does not exist (" + dir + ")",
                                CLI_IMPORT_CACHE_NOT_FOUND);
    std::vector<std::pair<std::string, PrintObject *>> files;
    for (size_t i = 0; i < print.num_objects(); ++i) {
        PrintObject *object = print.get_object(i);
        const std::string path = cache_file_path(dir, *object);
        if (fs::exists(path, ec))
            files.emplace_back(path, object);
        else
            BOOST_LOG_TRIVIAL(info) << "Lamvex::load_slicing_cache: file " << path
                                    << " not exist, maybe a shared object, skip it";
    }
    std::vector<json> docs(files.size());
    parallel_for_each_index(files.size(), [&](size_t i) { docs[i] = read_cache_file(files[i].first); });
    std::vector<StagedObject> staged;
    staged.reserve(files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        staged.push_back(stage_object_from(*files[i].second, docs[i], files[i].first));
        docs[i] = json();
    }
    // Every file is sound: hand the layers over.
    for (StagedObject &s : staged)
        commit_object(s);
    BOOST_LOG_TRIVIAL(info) << "Lamvex::load_slicing_cache: total printobject count " << print.num_objects()
                            << ", loaded " << staged.size() << ", ret=0";
}

int export_cached_data(const Print &print, const std::string &dir, bool with_space)
{
    try {
        export_slicing_cache(print, dir, with_space);
        return 0;
    } catch (const SlicingCacheError &e) {
        BOOST_LOG_TRIVIAL(error) << e.what();
        return e.result_code();
    }
}

int load_cached_data(Print &print, const std::string &dir)
{
    try {
        load_slicing_cache(print, dir);
        return 0;
    } catch (const SlicingCacheError &e) {
        BOOST_LOG_TRIVIAL(error) << e.what();
        return e.result_code();
    }
}

} // namespace Lamvex
