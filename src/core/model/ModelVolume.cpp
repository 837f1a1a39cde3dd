// Operations of a single volume: kind names, mesh replacement, hulls,
// placement, materials and extruders.

#include "core/model/Model.hpp"

#include "core/geometry/ConvexHull.hpp"
#include "core/geometry/Transform.hpp"
#include "core/model/TriangleSelector.hpp"

#include <boost/log/trivial.hpp>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace Lamvex {

namespace {
// clang-format off
const std::pair<VolumeKind, const char *> k_volume_kind_names[] = {
    {VolumeKind::NormalPart,      "normal_part"},
    {VolumeKind::NegativePart,    "negative_part"},
    {VolumeKind::ModifierPart,    "modifier_part"},
    {VolumeKind::SupportBlocker,  "support_blocker"},
    {VolumeKind::SupportEnforcer, "support_enforcer"},
};
// clang-format on
} // namespace

std::string ModelVolume::type_to_string(VolumeKind type)
{
    for (const auto &[kind, text] : k_volume_kind_names)
        if (kind == type)
            return text;
    return "normal_part";
}

VolumeKind ModelVolume::type_from_string(const std::string &text)
{
    for (const auto &[kind, name] : k_volume_kind_names)
        if (text == name)
            return kind;
    return VolumeKind::NormalPart;
}

struct ModelVolume::LazyConvexHull
{
    std::mutex mutex;
    bool computed = false;
    std::shared_ptr<const TriangleMesh> hull;
};

std::shared_ptr<ModelVolume::LazyConvexHull> ModelVolume::new_lazy_convex_hull()
{
    return std::make_shared<LazyConvexHull>();
}

const std::shared_ptr<const TriangleMesh> &ModelVolume::get_convex_hull() const
{
    LazyConvexHull &slot = *m_convex_hull;
    std::lock_guard<std::mutex> lock(slot.mutex);
    if (!slot.computed) {
        if (m_mesh->facets_count() > 1)
            slot.hull = std::make_shared<TriangleMesh>(m_mesh->convex_hull_3d());
        slot.computed = true;
    }
    // Set once under the lock and never changed after: safe to hand out.
    return slot.hull;
}

void ModelVolume::invalidate_convex_hull()
{
    m_convex_hull = new_lazy_convex_hull();
    m_convex_hull_2d_cache.clear();
}

void ModelVolume::set_mesh(TriangleMesh &&mesh)
{
    m_mesh = std::make_shared<TriangleMesh>(std::move(mesh));
    m_is_splittable = -1;
    this->invalidate_convex_hull();
}

void ModelVolume::transform_this_mesh(const Matrix3d &matrix, bool fix_left_handed)
{
    TriangleMesh mesh = *m_mesh;
    mesh.transform(matrix, fix_left_handed);
    this->set_mesh(std::move(mesh));
    this->set_new_unique_id();
}

void ModelVolume::transform_this_mesh(const Affine3d &matrix, bool fix_left_handed)
{
    TriangleMesh mesh = *m_mesh;
    mesh.transform(matrix, fix_left_handed);
    this->set_mesh(std::move(mesh));
    this->set_new_unique_id();
}

void ModelVolume::center_geometry_after_creation(bool update_source_offset)
{
    const Vector3d shift = m_mesh->bounding_box().center();
    if (shift != Vector3d::Zero()) {
        // Only called while the new mesh is not shared yet: changed in place.
        auto *mesh = const_cast<TriangleMesh *>(m_mesh.get());
        mesh->translate(-shift.cast<float>());
        mesh->center_offset = shift;
        this->invalidate_convex_hull();
        this->translate(shift);
    }
    if (update_source_offset)
        source.mesh_offset = shift;
}

void ModelVolume::scale_geometry_after_creation(const Vector3f &factors)
{
    auto *mesh = const_cast<TriangleMesh *>(m_mesh.get());
    mesh->scale(factors);
    this->invalidate_convex_hull();
}

void ModelVolume::convert_from_imperial_units()
{
    this->scale_geometry_after_creation(k_mm_per_inch);
    this->set_offset(Vector3d::Zero());
    source.is_converted_from_inches = true;
}

void ModelVolume::convert_from_meters()
{
    this->scale_geometry_after_creation(k_mm_per_metre);
    this->set_offset(Vector3d::Zero());
    source.is_converted_from_meters = true;
}

void ModelVolume::rotate(double angle, const Vector3d &axis)
{
    const Eigen::Quaterniond q(Eigen::AngleAxisd(angle, axis.normalized()));
    const Vector3d delta = Geometry::euler_xyz_from_rotation(q.toRotationMatrix());
    Geometry::set_rotation(m_transformation, Geometry::transform_rotation_angles(m_transformation) + delta);
}

void ModelVolume::rotate(double angle, int axis)
{
    if (axis < 0 || axis > 2)
        return;
    this->rotate(angle, Vector3d(Vector3d::Unit(axis)));
}

void ModelVolume::scale(const Vector3d &factors)
{
    Geometry::set_scaling_factors(m_transformation,
                                  Geometry::transform_scaling_factors(m_transformation).cwiseProduct(factors));
}

void ModelVolume::mirror(int axis)
{
    if (axis < 0 || axis > 2)
        return;
    Vector3d signs = Geometry::transform_mirror_signs(m_transformation);
    signs[axis] = -signs[axis];
    Geometry::set_mirror(m_transformation, signs);
}

void ModelVolume::calculate_convex_hull_2d(const Affine3d &trafo)
{
    // The outline of the projected mesh is that of its projected 3-D hull, and far cheaper
    // than building the 3-D hull first.
    if (m_mesh->facets_count() <= 1)
        return;
    const Affine3d linear = Geometry::transform_linear_part(trafo);
    const double unit = SCALE_UNIT_MM();
    Points pts;
    pts.reserve(m_mesh->its.vertices.size());
    for (const Vector3f &v : m_mesh->its.vertices) {
        const Vector3d p = linear * v.cast<double>();
        pts.emplace_back(coord_t(p.x() / unit), coord_t(p.y() / unit));
    }
    m_convex_hull_2d = Geometry::convex_hull(std::move(pts));
    m_convex_hull_2d_cache = m_convex_hull_2d;
    m_convex_hull_2d_cache.translate(
        Point(coord_t(trafo.translation().x() / unit), coord_t(trafo.translation().y() / unit)));
}

const Polygon &ModelVolume::get_convex_hull_2d(const Affine3d &instance_matrix)
{
    const Affine3d v = instance_matrix * m_transformation;
    if (v.matrix() == m_convex_hull_2d_trafo.matrix() && m_convex_hull_2d_cache.size() >= 3)
        return m_convex_hull_2d_cache;
    const Affine3d &old = m_convex_hull_2d_trafo;
    const bool shape_changed = Geometry::transform_scaling_factors(v) != Geometry::transform_scaling_factors(old) ||
                               Geometry::transform_rotation_angles(v) != Geometry::transform_rotation_angles(old) ||
                               Geometry::transform_mirror_signs(v) != Geometry::transform_mirror_signs(old);
    if (shape_changed || m_convex_hull_2d_cache.size() < 3) {
        this->calculate_convex_hull_2d(v);
    } else {
        const double unit = SCALE_UNIT_MM();
        m_convex_hull_2d_cache = m_convex_hull_2d;
        m_convex_hull_2d_cache.translate(
            Point(coord_t(v.translation().x() / unit), coord_t(v.translation().y() / unit)));
    }
    m_convex_hull_2d_trafo = v;
    return m_convex_hull_2d_cache;
}

ModelMaterial *ModelVolume::material() const
{
    const Model *model = m_object != nullptr ? m_object->get_model() : nullptr;
    return model != nullptr ? model->get_material(m_material_id) : nullptr;
}

void ModelVolume::set_material_id(const std::string &id)
{
    m_material_id = id;
    Model *model = m_object != nullptr ? m_object->get_model() : nullptr;
    if (!id.empty() && model != nullptr && model->get_material(id) == nullptr)
        model->add_material(id);
}

void ModelVolume::set_material(const std::string &id, const ModelMaterial &material)
{
    m_material_id = id;
    Model *model = m_object != nullptr ? m_object->get_model() : nullptr;
    if (!id.empty() && model != nullptr)
        model->add_material(id, material);
}

int ModelVolume::extruder_id() const
{
    const int own = config.int_value("extruder");
    if (own != 0)
        return own;
    return m_object != nullptr ? m_object->config.int_value("extruder") : 0;
}

std::vector<int> ModelVolume::get_painted_extruders() const
{
    if (m_type != VolumeKind::NormalPart && m_type != VolumeKind::ModifierPart)
        return {};
    // The states of the recorded leaves, read from the record itself (the
    // flags of a reset record may be stale); facets without a record are
    // unpainted.
    PaintingData recorded = paint_color.data();
    recorded.states_present.reset();
    mark_states_present(recorded, 0);
    std::vector<int> out;
    for (size_t state = 1; state < recorded.states_present.size(); ++state)
        if (recorded.states_present.test(state))
            out.push_back(int(state));
    const bool unpainted =
        recorded.split_roots.size() < m_mesh->facets_count() || recorded.states_present.test(0) || out.empty();
    if (unpainted)
        out.push_back(std::max(this->extruder_id(), 1));
    return out;
}

void ModelVolume::remap_painted_extruders(int limit, const std::vector<EnforcerBlockerType> &table)
{
    const auto maps_to_itself = [&](int e) {
        return e < 1 || (e < 256 && e <= limit && size_t(e) < table.size() && int(table[size_t(e)]) == e);
    };
    const std::vector<int> used = this->get_painted_extruders();
    if (std::all_of(used.begin(), used.end(), maps_to_itself))
        return;
    TriangleSelector selector(*m_mesh, TriangleSelector::k_default_edge_limit);
    selector.deserialize(paint_color.data(), false, EnforcerBlockerType(int16_t(limit)), EnforcerBlockerType::None,
                         EnforcerBlockerType::None, &table);
    paint_color.set(selector);
}

void ModelVolume::update_extruder_count(size_t limit)
{
    const std::vector<int> used = this->get_painted_extruders();
    if (std::none_of(used.begin(), used.end(), [limit](int e) { return e > 0 && size_t(e) > limit; }))
        return;
    std::string list;
    for (int e : used)
        list += (list.empty() ? "" : ",") + std::to_string(e);
    BOOST_LOG_TRIVIAL(warning) << "ModelVolume::update_extruder_count clipping painted extruders to limit"
                               << " volume_name=" << name << " volume_id=" << this->id() << " requested_limit=" << limit
                               << " used_extruders=[" << list << "]";
    TriangleSelector selector(*m_mesh, TriangleSelector::k_default_edge_limit);
    selector.deserialize(paint_color.data(), false, EnforcerBlockerType(int16_t(limit)));
    paint_color.set(selector);
}

void ModelVolume::delete_painted_filament(int extruder_count, int filament, int replacement)
{
    const std::vector<int> used = this->get_painted_extruders();
    if (std::none_of(used.begin(), used.end(), [filament](int e) { return e >= filament; }))
        return;
    const int highest = replacement > 0 && extruder_count < replacement ? replacement : extruder_count;
    paint_color.reread(*this, EnforcerBlockerType(int16_t(highest)), EnforcerBlockerType(int16_t(filament)),
                       EnforcerBlockerType(int16_t(replacement)));
}

void ModelVolume::reset_painting()
{
    paint_supports.reset();
    paint_seam.reset();
    paint_color.reset();
    paint_fuzzy_skin.reset();
}

bool ModelVolume::is_splittable() const
{
    if (m_is_splittable == -1)
        m_is_splittable = m_mesh->is_splittable() ? 1 : 0;
    return m_is_splittable == 1;
}

bool ModelVolume::is_sole_model_part() const
{
    if (m_object == nullptr || !this->is_model_part())
        return false;
    for (const ModelVolume *v : m_object->volumes)
        if (v->id() != this->id() && v->is_model_part())
            return false;
    return true;
}

} // namespace Lamvex
