#ifndef LAMVEX_CORE_PRINT_PATHCONFLICTS_HPP
#define LAMVEX_CORE_PRINT_PATHCONFLICTS_HPP

// The check for objects placed so close that their extrusion paths cross:
// the paths of different objects (and of the wipe tower) are compared layer
// by layer, and a crossing is reported with the two sources and its height.
// Travel moves are never compared; an object's own walls, infill and supports
// never conflict with each other.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/gcode/GCodeProcessorResult.hpp"
#include "core/geometry/Eigen.hpp"
#include "core/geometry/Line.hpp"
#include "core/geometry/Point.hpp"
#include "core/slicing/ExtrusionEntity.hpp"

namespace Lamvex {

class ExtrusionEntityCollection;
class Layer;
class PrintObject;
class SupportLayer;

// The name a conflict gives the wipe tower.
inline constexpr const char *wipe_tower_conflict_name = "WipeTower";
// Grid cell of the search, both directions (mm).
constexpr double conflict_grid_cell_mm = 1.;
// Crossings closer than this to an end of either segment do not count (mm):
// paths that touch end to end are no conflict.
constexpr double conflict_end_tolerance_mm = 0.01;
// The same for two support paths, which may cross each other freely (mm).
constexpr double conflict_support_end_tolerance_mm = 100.;
// Streams whose next layers start within this height advance together (mm).
constexpr float conflict_layer_merge_tolerance_mm = 0.0001f;

// The paths of one layer (or of one region of it).
struct LayerPaths
{
    ExtrusionPaths paths;
    float bottom_z = 0.f;         // mm: the layer's top minus its height
    const Layer *layer = nullptr; // for other users; the check does not read it
    float height = 0.f;           // mm
};

enum class PathGroupKind : int { Object = 1, Support = 2, WipeTower = 3 };

// Layers of one source in ascending bottom_z.
struct PathGroup
{
    std::vector<LayerPaths> layers;
    PathGroupKind kind = PathGroupKind::Object;
};

struct ObjectPaths
{
    PathGroup object_paths{{}, PathGroupKind::Object};
    PathGroup support_paths{{}, PathGroupKind::Support};
};

// What the check reads of a wipe tower: its paths per layer already placed
// on the bed (kind WipeTower), and the plate origin in scaled units, added to
// every point.
struct WipeTowerPaths
{
    PathGroup layer_paths{{}, PathGroupKind::WipeTower};
    Vector2d plate_origin{0., 0.};
};

// One segment of a path with its source.
struct OwnedLine
{
    Line line;
    const void *owner = nullptr;
    ExtrusionKind role = ExtrusionKind::Undefined;
};
using OwnedLines = std::vector<OwnedLine>;
using ConflictOwners = std::pair<const void *, const void *>;

// One source of layers walked from the bottom.
class PathStream
{
public:
    PathStream(PathGroup group, const void *owner, Point offset)
        : m_group(std::move(group)), m_owner(owner), m_offset(offset)
    {}

    // [first, last) of the layers sharing the bottom_z of the layer at the cursor.
    // @pre !exhausted()
    std::pair<size_t, size_t> current_range() const;
    // The segments of the current layers' extruding paths, moved by the offset.
    OwnedLines current_lines() const;
    bool exhausted() const { return m_cursor >= m_group.layers.size(); }
    float current_bottom() const { return m_current_bottom; }
    // Moves past the current layers; returns whether current_bottom changed.
    bool advance();

private:
    float m_current_bottom = 0.f;
    size_t m_cursor = 0;
    PathGroup m_group;
    const void *m_owner;
    Point m_offset;
};

// The streams of one check, lowest first.
class PathStreamQueue
{
public:
    void add_stream(PathGroup group, const void *owner, Point offset);
    bool empty() const { return m_heap.empty(); }
    // The lines of every stream that still has layers, in the order the streams were added.
    OwnedLines current_lines() const;
    // Advances the lowest stream and every stream within the merge tolerance
    // of it; returns the lowest stream's bottom before it advanced.
    // @pre !empty()
    float advance_lowest();

private:
    void push(size_t index);

    std::vector<PathStream> m_streams;
    // (current bottom, stream index), lowest first; the index breaks ties so
    // that the order never depends on the heap's history.
    std::vector<std::pair<float, size_t>> m_heap;
};

// Appends every path of the collection (nested collections, multi-paths and
// loops flattened, in order) to `paths`.
void flatten_extrusions(const ExtrusionEntityCollection &collection, ExtrusionPaths &paths);
// One entry per region of the layer, in region order: its walls, then its infill.
std::vector<LayerPaths> collect_region_paths(const Layer &layer);
LayerPaths collect_support_layer_paths(const SupportLayer &layer);
ObjectPaths collect_object_paths(const PrintObject &object);

// The grid cells (x index, y index) the segment crosses, from its start to
// its end, for cells of w by h scaled units; cell (i, j) holds the points
// with i·w <= x < (i + 1)·w and j·h <= y < (j + 1)·h. Diagonal steps through
// a cell corner pass through the cell of the y step.
// @pre w > 0 and h > 0
std::vector<std::pair<int64_t, int64_t>> grid_cells_of_line(const Line &line, int64_t w, int64_t h);
// The owners of two crossing segments of different sources, or nothing.
std::optional<ConflictOwners> lines_conflict(const OwnedLine &first, const OwnedLine &second);
// The first crossing in one layer group: (owner of the later line, owner of
// the earlier one), or nothing.
std::optional<ConflictOwners> find_conflict_in_layer(const OwnedLines &lines);

// Checks the objects (each at its first instance) and the wipe tower (may be
// null) against each other. Of several conflicting layers the lowest is
// reported, so the result does not depend on the thread count. `layer` of the
// result is -1.
std::optional<PathConflict> find_path_conflicts(const std::vector<const PrintObject *> &objects,
                                                const WipeTowerPaths *wipe_tower = nullptr);

// The text shown to the user, with the layer counted from 1:
// "Conflicts of G-code paths have been found at layer 3, z = 0.40 mm. ...".
std::string path_conflict_message(const PathConflict &conflict);

} // namespace Lamvex

#endif
