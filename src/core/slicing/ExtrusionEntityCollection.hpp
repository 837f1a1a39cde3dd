#ifndef LAMVEX_CORE_SLICING_EXTRUSIONENTITYCOLLECTION_HPP
#define LAMVEX_CORE_SLICING_EXTRUSIONENTITYCOLLECTION_HPP

#include <cstddef>
#include <utility>

#include "core/geometry/ExPolygon.hpp"
#include "core/slicing/ExtrusionEntity.hpp"

namespace Lamvex {

// An owning, nesting list of extrusion entities. Entities are held by pointer
// so that nested groups move between collections without copying polylines.
// A `no_sort` collection keeps its stored order: it can be neither sorted nor
// reversed, and flatten can keep it whole.
class ExtrusionEntityCollection : public ExtrusionEntity
{
public:
    // Owned: deleted with the collection, by clear and by replace. Never null.
    ExtrusionEntitiesPtr entities;
    bool no_sort = false;
    bool reversible = true;

    ExtrusionEntityCollection() = default;
    // Clones every entity.
    ExtrusionEntityCollection(const ExtrusionEntityCollection &other);
    ExtrusionEntityCollection(ExtrusionEntityCollection &&other) noexcept;
    ExtrusionEntityCollection &operator=(const ExtrusionEntityCollection &other);
    ExtrusionEntityCollection &operator=(ExtrusionEntityCollection &&other) noexcept;
    ~ExtrusionEntityCollection() override { this->clear(); }

    // Clones of the entities whose role is `role` (all for Multiple), without
    // the empty ones, ordered by nearest-end chaining from start_point (may be
    // null); entities entered at their far end are reversed, loops never.
    // `entities_` stay the caller's.
    static ExtrusionEntityCollection chained_from(const ExtrusionEntitiesPtr &entities_, const Point *start_point,
                                                  ExtrusionKind role = ExtrusionKind::Multiple);

    bool empty() const { return entities.empty(); }
    size_t size() const { return entities.size(); }
    // Deletes every entity; the flags stay.
    void clear();
    // Stores a clone of the entity (a move clone of an entity given up).
    void append(const ExtrusionEntity &entity);
    void append(ExtrusionEntity &&entity);
    void append(const ExtrusionEntitiesPtr &src);
    void append(const ExtrusionPaths &paths);
    void append(ExtrusionPaths &&paths);
    // Deletes the entity at `index` and stores a clone of `entity` there.
    // @pre index < size() (else OutOfRange)
    void replace(size_t index, const ExtrusionEntity &entity);
    // Exchanges the entity lists and the no_sort flags; `reversible` stays.
    void swap(ExtrusionEntityCollection &other);
    // The leaves (paths, multi-paths, loops) in depth-first order; with
    // preserve_ordering a no_sort collection stays one (cloned) entity.
    ExtrusionEntityCollection flatten(bool preserve_ordering = false) const;
    // Entities that are not collections, through every level of nesting.
    size_t leaf_count() const;
    // True when some path of the collection runs inside `regions` over a
    // piece of at least two points.
    bool intersects(const ExPolygons &regions) const;

    // Common role: Multiple when the defined roles differ; an Undefined
    // entity after a defined one also makes it Multiple.
    ExtrusionKind role() const override;
    bool is_collection() const override { return true; }
    bool can_reverse() const override { return !no_sort && reversible; }
    bool can_sort() const override { return !no_sort; }
    void disable_reverse() override { reversible = false; }
    ExtrusionEntityCollection *clone() const override { return new ExtrusionEntityCollection(*this); }
    // Takes over the entity list and both flags; this collection is left empty.
    ExtrusionEntityCollection *clone_by_move() override { return new ExtrusionEntityCollection(std::move(*this)); }
    // Reverses every entity that is not a loop, then their order.
    void reverse() override;
    // @pre not empty (else OutOfRange)
    Point first_point() const override;
    Point last_point() const override;
    void footprint_by_width(Polygons &out, float scaled_epsilon) const override;
    void footprint_by_spacing(Polygons &out, float scaled_epsilon) const override;
    double min_mm3_per_mm() const override;
    // A collection has no single polyline nor length: RuntimeError.
    Polyline to_polyline() const override;
    void append_polylines(Polylines &dst) const override;
    void append_points(Points &dst) const override;
    double length() const override;
    double volume() const override;
};

} // namespace Lamvex

#endif
