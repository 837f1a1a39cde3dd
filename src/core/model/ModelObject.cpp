// Operations of an object on its lists of volumes and instances, its queries
// and the comparisons used when a new model is applied to a print.

#include "core/model/Model.hpp"

#include "core/geometry/Transform.hpp"
#include "core/utils/Exception.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>

namespace Lamvex {

namespace {
// Relative tolerance of the comparison of two volume placements.
constexpr double k_transformation_rel_tolerance = 1e-12;
// Brim ear radii closer than this (mm) count as equal.
constexpr float k_brim_radius_tolerance = 0.0001f;

bool transformations_approx_equal(const Affine3d &a, const Affine3d &b)
{
    const double diff = (a.matrix() - b.matrix()).squaredNorm();
    const double norm = std::min(a.matrix().squaredNorm(), b.matrix().squaredNorm());
    return diff <= k_transformation_rel_tolerance * k_transformation_rel_tolerance * norm;
}
} // namespace

// ---- volumes ------------------------------------------------------------------------------

ModelVolume *ModelObject::add_volume(const TriangleMesh &mesh, VolumeKind type, bool center)
{
    auto *v = new ModelVolume(this, mesh, type);
    volumes.push_back(v);
    if (center) {
        v->center_geometry_after_creation();
        this->invalidate_bounding_box();
    }
    return v;
}

ModelVolume *ModelObject::add_volume(TriangleMesh &&mesh, VolumeKind type, bool center)
{
    auto *v = new ModelVolume(this, std::make_shared<TriangleMesh>(std::move(mesh)), type);
    volumes.push_back(v);
    if (center) {
        v->center_geometry_after_creation();
        this->invalidate_bounding_box();
    }
    return v;
}

ModelVolume *ModelObject::add_volume(const ModelVolume &other, TriangleMesh &&mesh)
{
    auto *v = new ModelVolume(this, other, std::move(mesh));
    volumes.push_back(v);
    v->center_geometry_after_creation();
    this->invalidate_bounding_box();
    return v;
}

ModelVolume *ModelObject::add_volume(const ModelVolume &other, VolumeKind type)
{
    auto *v = new ModelVolume(this, other);
    if (type != VolumeKind::Invalid && v->type() != type)
        v->set_type(type);
    v->cut_info = other.cut_info;
    volumes.push_back(v);
    return v;
}

ModelVolume *ModelObject::add_volume_with_shared_mesh(const ModelVolume &other, VolumeKind type)
{
    auto *v = new ModelVolume(this, other.mesh_ptr(), VolumeKind::NormalPart);
    v->m_convex_hull = other.m_convex_hull;
    if (type != VolumeKind::Invalid)
        v->set_type(type);
    volumes.push_back(v);
    return v;
}

void ModelObject::delete_volume(size_t idx)
{
    if (idx >= volumes.size())
        throw OutOfRange("Deleting a volume failed: index out of range (" + std::to_string(idx) + " of " +
                         std::to_string(volumes.size()) + ")");
    delete volumes[idx];
    volumes.erase(volumes.begin() + ptrdiff_t(idx));
    if (volumes.size() == 1) {
        // The sole volume's placement moves into the instances, so that the
        // world geometry stays where it was.
        ModelVolume *v = volumes.front();
        const Affine3d vt = v->get_transformation();
        for (ModelInstance *inst : instances)
            inst->transformation = inst->transformation * vt;
        v->set_transformation(Affine3d::Identity());
        v->set_new_unique_id();
    }
    this->invalidate_bounding_box();
}

void ModelObject::delete_connectors()
{
    for (size_t i = volumes.size(); i-- > 0;)
        if (volumes[i]->cut_info.is_connector && volumes[i]->cut_info.is_processed)
            this->delete_volume(i);
}

void ModelObject::clear_volumes()
{
    for (ModelVolume *v : volumes)
        delete v;
    volumes.clear();
    this->invalidate_bounding_box();
}

void ModelObject::sort_volumes(bool full_sort)
{
    auto key = [full_sort](const ModelVolume *v) {
        const int k = int(v->type());
        return full_sort ? k : std::max(k, int(VolumeKind::ModifierPart));
    };
    std::stable_sort(volumes.begin(), volumes.end(),
                     [&key](const ModelVolume *a, const ModelVolume *b) { return key(a) < key(b); });
}

void ModelObject::invalidate_cut()
{
    cut_id.reset();
    for (ModelVolume *v : volumes)
        v->cut_info.is_connector = false;
}

// ---- instances ----------------------------------------------------------------------------

ModelInstance *ModelObject::add_instance()
{
    auto *i = new ModelInstance(this);
    instances.push_back(i);
    this->invalidate_bounding_box();
    return i;
}

ModelInstance *ModelObject::add_instance(const ModelInstance &other)
{
    auto *i = new ModelInstance(this, other);
    instances.push_back(i);
    this->invalidate_bounding_box();
    return i;
}

ModelInstance *ModelObject::add_instance(const Vector3d &offset, const Vector3d &scaling, const Vector3d &rotation,
                                         const Vector3d &mirror)
{
    ModelInstance *i = this->add_instance();
    i->transformation.translation() = offset;
    Geometry::set_scaling_factors(i->transformation, scaling);
    Geometry::set_rotation(i->transformation, rotation);
    Geometry::set_mirror(i->transformation, mirror);
    return i;
}

void ModelObject::delete_instance(size_t idx)
{
    if (idx >= instances.size())
        throw OutOfRange("Deleting an instance failed: index out of range (" + std::to_string(idx) + " of " +
                         std::to_string(instances.size()) + ")");
    delete instances[idx];
    instances.erase(instances.begin() + ptrdiff_t(idx));
    this->invalidate_bounding_box();
}

void ModelObject::delete_last_instance()
{
    if (instances.empty())
        throw LogicError("Deleting the last instance failed: the object has no instance (" + name + ")");
    this->delete_instance(instances.size() - 1);
}

void ModelObject::clear_instances()
{
    for (ModelInstance *i : instances)
        delete i;
    instances.clear();
    this->invalidate_bounding_box();
}

// ---- queries --------------------------------------------------------------------------------

size_t ModelObject::parts_count() const
{
    return size_t(
        std::count_if(volumes.begin(), volumes.end(), [](const ModelVolume *v) { return v->is_model_part(); }));
}

bool ModelObject::has_model_part() const { return this->parts_count() > 0; }

bool ModelObject::has_connectors() const
{
    return std::any_of(volumes.begin(), volumes.end(), [](const ModelVolume *v) { return v->cut_info.is_connector; });
}

size_t ModelObject::facets_count() const
{
    size_t n = 0;
    for (const ModelVolume *v : volumes)
        if (v->is_model_part())
            n += v->mesh().stats.number_of_facets;
    return n;
}

size_t ModelObject::materials_count() const
{
    std::set<std::string> ids;
    for (const ModelVolume *v : volumes)
        ids.insert(v->material_id());
    return ids.size();
}

bool ModelObject::is_fdm_support_painted() const
{
    return std::any_of(volumes.begin(), volumes.end(), [](const ModelVolume *v) { return !v->paint_supports.empty(); });
}
bool ModelObject::is_seam_painted() const
{
    return std::any_of(volumes.begin(), volumes.end(), [](const ModelVolume *v) { return !v->paint_seam.empty(); });
}
bool ModelObject::is_mm_painted() const
{
    return std::any_of(volumes.begin(), volumes.end(), [](const ModelVolume *v) { return !v->paint_color.empty(); });
}
bool ModelObject::is_fuzzy_skin_painted() const
{
    return std::any_of(volumes.begin(), volumes.end(),
                       [](const ModelVolume *v) { return !v->paint_fuzzy_skin.empty(); });
}

MeshStatistics ModelObject::get_object_stl_stats() const
{
    MeshStatistics out;
    out.volume = 0.f;
    for (const ModelVolume *v : volumes) {
        const MeshStatistics &s = v->mesh().stats;
        out.open_edges += s.open_edges;
        out.repair_counters.edges_fixed += s.repair_counters.edges_fixed;
        out.repair_counters.degenerate_facets += s.repair_counters.degenerate_facets;
        out.repair_counters.facets_removed += s.repair_counters.facets_removed;
        out.repair_counters.facets_reversed += s.repair_counters.facets_reversed;
        out.repair_counters.backwards_edges += s.repair_counters.backwards_edges;
        if (!v->is_model_part())
            continue;
        const Affine3d m = instances.empty() ? v->get_transformation()
                                             : Affine3d(instances.front()->transformation * v->get_transformation());
        out.volume = float(double(out.volume) + std::abs(m.linear().determinant()) * double(s.volume));
        out.number_of_parts += s.number_of_parts;
    }
    return out;
}

int ModelObject::get_repaired_errors_count(int vol_idx) const
{
    if (vol_idx >= 0 && size_t(vol_idx) >= volumes.size())
        throw OutOfRange("Counting repaired errors failed: volume index out of range (" + std::to_string(vol_idx) +
                         ")");
    const RepairCounters c = vol_idx >= 0 ? volumes[size_t(vol_idx)]->mesh().stats.repair_counters
                                          : this->get_object_stl_stats().repair_counters;
    return c.total();
}

std::string ModelObject::get_export_filename() const
{
    if (name.empty())
        return input_file;
    if (input_file.empty())
        return name;
    namespace fs = std::filesystem;
    if (fs::path(name).has_parent_path())
        return name;
    return (fs::path(input_file).parent_path() / name).string();
}

// ---- comparisons -----------------------------------------------------------------------------

namespace {
template<class InKinds>
bool volume_list_changed(const ModelObject &first, const ModelObject &second, InKinds in_kinds, bool compare_kinds)
{
    size_t i = 0, j = 0;
    while (i < first.volumes.size() && j < second.volumes.size()) {
        const ModelVolume &a = *first.volumes[i];
        const ModelVolume &b = *second.volumes[j];
        if (!in_kinds(a.type())) {
            ++i;
            continue;
        }
        if (in_kinds(b.type())) {
            if (a.id() != b.id() || !transformations_approx_equal(a.get_transformation(), b.get_transformation()) ||
                (compare_kinds && a.type() != b.type()))
                return true;
            ++i;
        }
        ++j;
    }
    for (; i < first.volumes.size(); ++i)
        if (in_kinds(first.volumes[i]->type()))
            return true;
    for (; j < second.volumes.size(); ++j)
        if (in_kinds(second.volumes[j]->type()))
            return true;
    return false;
}

bool painting_changed(const ModelObject &first, const ModelObject &second, FacetsAnnotation ModelVolume::*which)
{
    size_t i = 0, j = 0;
    while (i < first.volumes.size() && j < second.volumes.size()) {
        const ModelVolume &a = *first.volumes[i];
        if (!a.is_model_part()) {
            ++i;
            continue;
        }
        const ModelVolume &b = *second.volumes[j];
        if (b.is_model_part()) {
            if ((a.*which).timestamp() != (b.*which).timestamp())
                return true;
            ++i;
        }
        ++j;
    }
    return false;
}
} // namespace

bool model_volume_list_changed(const ModelObject &first, const ModelObject &second, VolumeKind kind)
{
    return volume_list_changed(
        first, second, [kind](VolumeKind k) { return k == kind; }, false);
}

bool model_volume_list_changed(const ModelObject &first, const ModelObject &second,
                               const std::vector<VolumeKind> &kinds)
{
    return volume_list_changed(
        first, second, [&kinds](VolumeKind k) { return std::find(kinds.begin(), kinds.end(), k) != kinds.end(); },
        true);
}

bool model_custom_supports_data_changed(const ModelObject &first, const ModelObject &second)
{
    return painting_changed(first, second, &ModelVolume::paint_supports);
}
bool model_custom_seam_data_changed(const ModelObject &first, const ModelObject &second)
{
    return painting_changed(first, second, &ModelVolume::paint_seam);
}
bool model_mmu_segmentation_data_changed(const ModelObject &first, const ModelObject &second)
{
    return painting_changed(first, second, &ModelVolume::paint_color);
}
bool model_fuzzy_skin_data_changed(const ModelObject &first, const ModelObject &second)
{
    return painting_changed(first, second, &ModelVolume::paint_fuzzy_skin);
}

bool model_brim_points_data_changed(const ModelObject &first, const ModelObject &second)
{
    if (first.brim_points.size() != second.brim_points.size())
        return true;
    for (size_t i = 0; i < first.brim_points.size(); ++i) {
        const BrimPoint &a = first.brim_points[i];
        const BrimPoint &b = second.brim_points[i];
        for (int k = 0; k < 3; ++k)
            if (!(a.position[k] == b.position[k]))
                return true;
        if (!(std::abs(a.head_front_radius - b.head_front_radius) < k_brim_radius_tolerance))
            return true;
    }
    return false;
}

} // namespace Lamvex
