#include "core/slicing/ExtrusionEntityCollection.hpp"

#include <algorithm>
#include <limits>
#include <memory>
#include <string>
#include <utility>

#include "core/clipping/ClipperUtils.hpp"
#include "core/slicing/ExtrusionOrder.hpp"
#include "core/utils/Exception.hpp"

namespace Lamvex {

namespace {

// Stores a freshly cloned entity without leaking it when the list cannot grow.
void push_owned(ExtrusionEntitiesPtr &list, ExtrusionEntity *entity)
{
    std::unique_ptr<ExtrusionEntity> guard(entity);
    list.push_back(guard.get());
    guard.release();
}

void delete_all(ExtrusionEntitiesPtr &list)
{
    for (ExtrusionEntity *e : list)
        delete e;
    list.clear();
}

// Clones of every entity of `src`; nothing is left behind when a clone fails.
ExtrusionEntitiesPtr clone_all(const ExtrusionEntitiesPtr &src)
{
    ExtrusionEntitiesPtr out;
    out.reserve(src.size());
    try {
        for (const ExtrusionEntity *e : src)
            push_owned(out, e->clone());
    } catch (...) {
        delete_all(out);
        throw;
    }
    return out;
}

} // namespace

ExtrusionEntityCollection::ExtrusionEntityCollection(const ExtrusionEntityCollection &other)
    : ExtrusionEntity(other), entities(clone_all(other.entities)), no_sort(other.no_sort), reversible(other.reversible)
{}

ExtrusionEntityCollection::ExtrusionEntityCollection(ExtrusionEntityCollection &&other) noexcept
    : ExtrusionEntity(other), entities(std::exchange(other.entities, {})), no_sort(other.no_sort),
      reversible(other.reversible)
{}

ExtrusionEntityCollection &ExtrusionEntityCollection::operator=(const ExtrusionEntityCollection &other)
{
    if (this != &other) {
        ExtrusionEntitiesPtr copy = clone_all(other.entities);
        this->clear();
        entities = std::move(copy);
        no_sort = other.no_sort;
        reversible = other.reversible;
        wall_index = other.wall_index;
    }
    return *this;
}

ExtrusionEntityCollection &ExtrusionEntityCollection::operator=(ExtrusionEntityCollection &&other) noexcept
{
    if (this != &other) {
        this->clear();
        entities = std::exchange(other.entities, {});
        no_sort = other.no_sort;
        reversible = other.reversible;
        wall_index = other.wall_index;
    }
    return *this;
}

ExtrusionEntityCollection ExtrusionEntityCollection::chained_from(const ExtrusionEntitiesPtr &entities_,
                                                                  const Point *start_point, ExtrusionKind role)
{
    ExtrusionEntityCollection out;
    for (const ExtrusionEntity *e : entities_) {
        if (e == nullptr || (role != ExtrusionKind::Multiple && e->role() != role))
            continue;
        // Empty entities are dropped here so that the clones stay owned.
        if (has_extrusions(*e))
            push_owned(out.entities, e->clone());
    }
    reorder_extrusion_entities(out.entities, start_point);
    return out;
}

void ExtrusionEntityCollection::clear() { delete_all(entities); }

void ExtrusionEntityCollection::append(const ExtrusionEntity &entity) { push_owned(entities, entity.clone()); }

void ExtrusionEntityCollection::append(ExtrusionEntity &&entity) { push_owned(entities, entity.clone_by_move()); }

void ExtrusionEntityCollection::append(const ExtrusionEntitiesPtr &src)
{
    entities.reserve(entities.size() + src.size());
    for (const ExtrusionEntity *e : src)
        push_owned(entities, e->clone());
}

void ExtrusionEntityCollection::append(const ExtrusionPaths &paths)
{
    entities.reserve(entities.size() + paths.size());
    for (const ExtrusionPath &p : paths)
        push_owned(entities, p.clone());
}

void ExtrusionEntityCollection::append(ExtrusionPaths &&paths)
{
    entities.reserve(entities.size() + paths.size());
    for (ExtrusionPath &p : paths)
        push_owned(entities, p.clone_by_move());
    paths.clear();
}

void ExtrusionEntityCollection::replace(size_t index, const ExtrusionEntity &entity)
{
    if (index >= entities.size())
        throw OutOfRange("ExtrusionEntityCollection::replace failed: index " + std::to_string(index) +
                         " is beyond the " + std::to_string(entities.size()) + " entities");
    // Cloned first: `entity` may be the one replaced.
    ExtrusionEntity *copy = entity.clone();
    delete entities[index];
    entities[index] = copy;
}

void ExtrusionEntityCollection::swap(ExtrusionEntityCollection &other)
{
    std::swap(entities, other.entities);
    std::swap(no_sort, other.no_sort);
}

namespace {

void flatten_into(const ExtrusionEntityCollection &c, bool preserve_ordering, ExtrusionEntityCollection &out)
{
    if (c.no_sort && preserve_ordering) {
        out.append(c);
        return;
    }
    for (const ExtrusionEntity *e : c.entities) {
        if (e->is_collection())
            flatten_into(static_cast<const ExtrusionEntityCollection &>(*e), preserve_ordering, out);
        else
            out.append(*e);
    }
}

} // namespace

ExtrusionEntityCollection ExtrusionEntityCollection::flatten(bool preserve_ordering) const
{
    ExtrusionEntityCollection out;
    flatten_into(*this, preserve_ordering, out);
    return out;
}

size_t ExtrusionEntityCollection::leaf_count() const
{
    size_t n = 0;
    for (const ExtrusionEntity *e : entities)
        n += e->is_collection() ? static_cast<const ExtrusionEntityCollection *>(e)->leaf_count() : 1;
    return n;
}

namespace {

bool path_runs_inside(const ExtrusionPath &path, const ExPolygons &regions)
{
    for (const Polyline &piece : polylines_intersection(Polylines{path.polyline}, regions))
        if (piece.size() >= 2)
            return true;
    return false;
}

// Walks the leaves in the order flatten gives them.
bool any_path_inside(const ExtrusionEntity &e, const ExPolygons &regions)
{
    if (e.is_collection()) {
        for (const ExtrusionEntity *child : static_cast<const ExtrusionEntityCollection &>(e).entities)
            if (any_path_inside(*child, regions))
                return true;
        return false;
    }
    if (const auto *path = dynamic_cast<const ExtrusionPath *>(&e))
        return path_runs_inside(*path, regions);
    if (const auto *multi = dynamic_cast<const ExtrusionMultiPath *>(&e))
        return std::any_of(multi->paths.begin(), multi->paths.end(),
                           [&regions](const ExtrusionPath &p) { return path_runs_inside(p, regions); });
    if (const auto *sloped = dynamic_cast<const ExtrusionLoopSloped *>(&e)) {
        // Its slope pieces print too.
        const std::vector<const ExtrusionPath *> all = sloped->all_paths();
        return std::any_of(all.begin(), all.end(),
                           [&regions](const ExtrusionPath *p) { return path_runs_inside(*p, regions); });
    }
    if (const auto *loop = dynamic_cast<const ExtrusionLoop *>(&e))
        return std::any_of(loop->paths.begin(), loop->paths.end(),
                           [&regions](const ExtrusionPath &p) { return path_runs_inside(p, regions); });
    return false;
}

} // namespace

bool ExtrusionEntityCollection::intersects(const ExPolygons &regions) const
{
    if (entities.empty() || regions.empty())
        return false;
    return any_path_inside(*this, regions);
}

ExtrusionKind ExtrusionEntityCollection::role() const
{
    ExtrusionKind out = ExtrusionKind::Undefined;
    for (const ExtrusionEntity *e : entities) {
        const ExtrusionKind r = e->role();
        out = (out == ExtrusionKind::Undefined || out == r) ? r : ExtrusionKind::Multiple;
    }
    return out;
}

void ExtrusionEntityCollection::reverse()
{
    for (ExtrusionEntity *e : entities)
        if (!e->is_loop())
            e->reverse();
    std::reverse(entities.begin(), entities.end());
}

Point ExtrusionEntityCollection::first_point() const
{
    if (entities.empty())
        throw OutOfRange("ExtrusionEntityCollection::first_point failed: the collection is empty");
    return entities.front()->first_point();
}

Point ExtrusionEntityCollection::last_point() const
{
    if (entities.empty())
        throw OutOfRange("ExtrusionEntityCollection::last_point failed: the collection is empty");
    return entities.back()->last_point();
}

void ExtrusionEntityCollection::footprint_by_width(Polygons &out, float scaled_epsilon) const
{
    for (const ExtrusionEntity *e : entities)
        e->footprint_by_width(out, scaled_epsilon);
}

void ExtrusionEntityCollection::footprint_by_spacing(Polygons &out, float scaled_epsilon) const
{
    for (const ExtrusionEntity *e : entities)
        e->footprint_by_spacing(out, scaled_epsilon);
}

double ExtrusionEntityCollection::min_mm3_per_mm() const
{
    double out = std::numeric_limits<double>::max();
    for (const ExtrusionEntity *e : entities)
        out = std::min(out, e->min_mm3_per_mm());
    return out;
}

Polyline ExtrusionEntityCollection::to_polyline() const
{
    throw RuntimeError("Calling as_polyline() on a ExtrusionEntityCollection");
}

void ExtrusionEntityCollection::append_polylines(Polylines &dst) const
{
    for (const ExtrusionEntity *e : entities)
        e->append_polylines(dst);
}

void ExtrusionEntityCollection::append_points(Points &dst) const
{
    for (const ExtrusionEntity *e : entities)
        e->append_points(dst);
}

double ExtrusionEntityCollection::length() const
{
    throw RuntimeError("Calling length() on a ExtrusionEntityCollection");
}

double ExtrusionEntityCollection::volume() const
{
    double out = 0.;
    for (const ExtrusionEntity *e : entities)
        out += e->volume();
    return out;
}

} // namespace Lamvex
