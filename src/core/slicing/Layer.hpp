#ifndef LAMVEX_CORE_SLICING_LAYER_HPP
#define LAMVEX_CORE_SLICING_LAYER_HPP

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "core/geometry/BoundingBox.hpp"
#include "core/geometry/ExPolygon.hpp"
#include "core/geometry/Polyline.hpp"
#include "core/printconfig/PrintConfig.hpp"
#include "core/slicing/ExtrusionEntityCollection.hpp"
#include "core/slicing/Flow.hpp"
#include "core/slicing/Surface.hpp"

namespace Lamvex {

// The print object owns the layers; it lives in the print area above this
// one, so a layer knows it only by address.
class PrintObject;
class Layer;

// One set of region settings of a print object. Its print_region_id is its
// place in the object's region list and the index of its LayerRegion on every
// layer.
class PrintRegion
{
public:
    PrintRegion() = default;
    explicit PrintRegion(const PrintRegionConfig &config, int print_region_id = -1)
        : m_config(config), m_print_region_id(print_region_id)
    {}

    const PrintRegionConfig &config() const { return m_config; }
    PrintRegionConfig &config() { return m_config; }
    int print_region_id() const { return m_print_region_id; }
    void set_print_region_id(int id) { m_print_region_id = id; }

    // The 1-based filament of the region for a role. Throws InvalidArgument
    // ("Unknown role") for roles other than walls and infill.
    unsigned int extruder(FlowKind role) const;

private:
    PrintRegionConfig m_config;
    int m_print_region_id = -1;
};

// What a layer reads of its object and print. The object fills it when it
// creates its layers; the pointers outlive the layers.
struct LayerContext
{
    const PrintObject *object = nullptr;              // opaque here
    uint64_t object_id = 0;                           // stable identity of the object (seeds random draws)
    const PrintObjectConfig *object_config = nullptr; // never null once the object built the layer
    const PrintConfig *print_config = nullptr;        // never null once the object built the layer
    // The object's regions, by print_region_id.
    const std::vector<const PrintRegion *> *regions = nullptr;
};

// The part of one layer printed with one print region's settings, and what
// the object's steps made of it.
class LayerRegion
{
public:
    Surfaces slices;                       // typed slices of the region on this layer
    ExPolygons raw_slices;                 // untyped copy kept by the layer
    ExtrusionEntityCollection thin_fills;  // thin walls and gap fill from the wall generator
    ExPolygons fill_expolygons;            // area left for infill inside the walls
    Surfaces fill_surfaces;                // typed infill areas
    ExPolygons fill_no_overlap_expolygons; // infill area without the wall overlap
    Polylines unsupported_bridge_edges;
    ExtrusionEntityCollection perimeters; // walls
    ExtrusionEntityCollection fills;      // infill

    LayerRegion(Layer *layer, const PrintRegion *region) : m_layer(layer), m_region(region) {}
    LayerRegion(const LayerRegion &) = delete;
    LayerRegion &operator=(const LayerRegion &) = delete;

    Layer *layer() { return m_layer; }
    const Layer *layer() const { return m_layer; }
    const PrintRegion &region() const { return *m_region; }

    // 1-based filament printing the role on this layer.
    unsigned int filament_for_role(FlowKind role) const;
    // Flow of the role at the layer's own height / at `height` (mm).
    Flow flow(FlowKind role) const;
    Flow flow(FlowKind role, double height) const;
    Flow bridge_extrusion_flow(FlowKind role, bool thick) const;
    // Infill islands of at most this area (scaled units squared) are dropped.
    double min_fill_area() const;

    void clip_slices_into_fill_surfaces();
    // Grows bridges, bottoms and tops of fill_surfaces into the neighbouring
    // solid and sparse infill, gives bridges their directions, makes tiny
    // sparse areas solid, and rebuilds fill_surfaces from the results.
    void expand_external_surfaces();
    void normalize_fill_surface_kinds();
    void simplify_entity_collection(ExtrusionEntityCollection *collection) const;

private:
    Layer *m_layer;
    const PrintRegion *m_region;
};

using LayerRegionPtrs = std::vector<LayerRegion *>;

BoundingBox bounding_box_of(const LayerRegion &region);
BoundingBox bounding_box_of(const LayerRegionPtrs &regions);

// One horizontal slice of a print object, with one LayerRegion per print
// region of the object (index k is the same region on every layer).
class Layer
{
public:
    Layer *upper_layer = nullptr;
    Layer *lower_layer = nullptr;
    bool has_slicing_errors = false;
    double slice_z; // mm, height in the object where the layer was cut
    double print_z; // mm, top of the layer above the bed
    double height;  // mm, thickness

    ExPolygons sliced_polygons; // merged slices of all regions (make_slices)
    std::vector<BoundingBox> sliced_bboxes;
    ExPolygons overhang_polygons;
    BoundingBox overhang_bbox;

    // @pre context.object_config and context.print_config set
    Layer(size_t id, const LayerContext &context, double height_mm, double print_z_mm, double slice_z_mm)
        : slice_z(slice_z_mm), print_z(print_z_mm), height(height_mm), m_id(id), m_context(context)
    {}
    Layer(const Layer &) = delete;
    Layer &operator=(const Layer &) = delete;
    virtual ~Layer();

    size_t id() const { return m_id; }
    void set_id(size_t id) { m_id = id; }
    const LayerContext &context() const { return m_context; }
    const PrintObject *object() const { return m_context.object; }
    const PrintObjectConfig &object_config() const { return *m_context.object_config; }
    const PrintConfig &print_config() const { return *m_context.print_config; }

    size_t region_count() const { return m_regions.size(); }
    LayerRegion *get_region(size_t idx) { return m_regions[idx].get(); }
    const LayerRegion *get_region(size_t idx) const { return m_regions[idx].get(); }
    const std::vector<std::unique_ptr<LayerRegion>> &regions() const { return m_regions; }
    LayerRegion *add_region(const PrintRegion *print_region);

    virtual bool has_extrusions() const;
    bool empty() const;
    void backup_raw_slices();
    void restore_raw_slices();
    void make_slices();
    // Union of the printing regions grown by `offset` (scaled units).
    ExPolygons merged(float offset) const;

    static bool same_wall_settings(const PrintRegionConfig &a, const PrintRegionConfig &b);
    static ExPolygons surfaces_to_expolygons(const Surfaces &surfaces);

private:
    size_t m_id;
    LayerContext m_context;
    std::vector<std::unique_ptr<LayerRegion>> m_regions;
};

using LayerPtrs = std::vector<Layer *>;

// A layer of the support generators: a Layer with its support extrusions.
class SupportLayer : public Layer
{
public:
    using Layer::Layer;
    ExtrusionEntityCollection support_fills;
    bool has_extrusions() const override { return !support_fills.empty(); }
};

} // namespace Lamvex

#endif
