#ifndef LAMVEX_CORE_SLICING_SURFACE_HPP
#define LAMVEX_CORE_SLICING_SURFACE_HPP

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "core/geometry/ExPolygon.hpp"

namespace Lamvex {

// The kind of a layer region's surface. Code that keeps one bucket per kind
// indexes an array of surface_kind_count buckets by the value.
enum class SurfaceKind : uint32_t {
    Top = 0,             // top surface of the object in this layer
    Bottom,              // bottom surface that is not bridged
    BottomBridge,        // bottom surface printed as a bridge
    ExtraBottomBridge,   // second bridge layer over a BottomBridge; no bridge angle of its own
    Internal,            // sparse infill
    InternalSolid,       // solid infill inside the object
    InternalBridge,      // first solid layer over sparse infill, printed as a bridge
    ExtraInternalBridge, // second bridge layer over an InternalBridge, crossing it
    InternalVoid,        // internal area left without infill
    Perimeter,           // wall area
};

constexpr size_t surface_kind_count = size_t(SurfaceKind::Perimeter) + 1;

// Default attributes of a surface made from a plain region.
constexpr double surface_thickness_unset = -1.;
constexpr double surface_bridge_angle_unset = -1.;

// A typed region of one layer of one print region. The clipping helpers
// (core/slicing/SurfaceClipping.hpp) read only its region.
class Surface
{
public:
    SurfaceKind surface_type = SurfaceKind::Internal;
    ExPolygon expolygon;                              // counter-clockwise contour, clockwise holes
    double thickness = surface_thickness_unset;       // mm
    uint16_t thickness_layers = 1;                    // layers the surface stands for
    double bridge_angle = surface_bridge_angle_unset; // radians
    uint16_t extra_perimeters = 0;                    // additional walls asked for the region

    Surface() = default;
    // A region of the kind fresh slices carry (Internal), default attributes.
    explicit Surface(const ExPolygon &region) : expolygon(region) {}
    explicit Surface(ExPolygon &&region) : expolygon(std::move(region)) {}
    Surface(SurfaceKind kind, const ExPolygon &region) : surface_type(kind), expolygon(region) {}
    Surface(SurfaceKind kind, ExPolygon &&region) : surface_type(kind), expolygon(std::move(region)) {}
    // The attributes of `like` over another region.
    Surface(const Surface &like, const ExPolygon &region)
        : surface_type(like.surface_type), expolygon(region), thickness(like.thickness),
          thickness_layers(like.thickness_layers), bridge_angle(like.bridge_angle),
          extra_perimeters(like.extra_perimeters)
    {}
    Surface(const Surface &like, ExPolygon &&region)
        : surface_type(like.surface_type), expolygon(std::move(region)), thickness(like.thickness),
          thickness_layers(like.thickness_layers), bridge_angle(like.bridge_angle),
          extra_perimeters(like.extra_perimeters)
    {}
};

using Surfaces = std::vector<Surface>;
using SurfacePtrs = std::vector<Surface *>;

// A set of surface kinds.
class SurfaceKindSet
{
public:
    SurfaceKindSet() = default;
    SurfaceKindSet(std::initializer_list<SurfaceKind> kinds)
    {
        for (SurfaceKind k : kinds)
            this->insert(k);
    }
    void insert(SurfaceKind k) { m_bits |= bit(k); }
    bool contains(SurfaceKind k) const { return (m_bits & bit(k)) != 0; }
    bool empty() const { return m_bits == 0; }

private:
    // Kinds outside the enumeration belong to no set.
    static uint32_t bit(SurfaceKind k) { return size_t(k) < surface_kind_count ? uint32_t(1) << uint32_t(k) : 0; }
    uint32_t m_bits = 0;
};

// Appends one surface of `kind` with default attributes per region, in
// order; `regions` is left empty.
void append_surfaces_of_kind(Surfaces &target, ExPolygons &&regions, SurfaceKind kind);
// Appends one surface per region with the attributes of `like` (its own
// region is not used); `regions` is left empty.
void append_surfaces_like(Surfaces &target, ExPolygons &&regions, const Surface &like);
// Appends `source` after `target` (taking its storage when `target` is
// empty); `source` is left empty.
void append_surfaces(Surfaces &target, Surfaces &&source);
// The regions of the surfaces whose kind is in `kinds`, in list order, moved
// out of them: those surfaces stay in the list with empty regions until the
// caller removes or rebuilds them. `thickness` receives the thickness of each
// match in turn (so ends as the last one's) and is untouched without a match.
ExPolygons take_surface_regions(Surfaces &surfaces, const SurfaceKindSet &kinds, double &thickness);
// Removes the surfaces whose kind is in `kinds`; the others keep their order.
void remove_surface_kinds(Surfaces &surfaces, const SurfaceKindSet &kinds);

} // namespace Lamvex

#endif
