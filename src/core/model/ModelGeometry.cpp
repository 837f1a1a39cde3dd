// Geometry of an object: cached boxes and z range, meshes in object and world
// coordinates, the footprint, and moving, scaling, rotating and mirroring.

#include "core/model/Model.hpp"

#include "core/geometry/ConvexHull.hpp"
#include "core/geometry/Transform.hpp"
#include "core/utils/Exception.hpp"
#include "core/utils/Numeric.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <ostream>

namespace Lamvex {

namespace {
// Objects lower than this (mm) may lie below the bed and stay where they are.
constexpr float k_below_bed_tolerance = -0.001f;
// An object wholly below the bed is lifted until its top is this high (mm).
constexpr double k_min_top_above_bed = 0.05;
// A rotation angle this close (rad) to a multiple of a right angle counts as one.
constexpr double k_right_angle_tolerance = 0.001;
// Scaling factors this close count as uniform.
constexpr double k_uniform_scale_tolerance = 1e-4;

Affine3d without_offset(const Affine3d &m)
{
    Affine3d out = m;
    out.translation() = Vector3d::Zero();
    return out;
}

// The volume's 3-D hull, or its mesh when it has none (a single facet, or flat: an empty hull).
const TriangleMesh &hull_or_mesh(const ModelVolume &volume)
{
    const std::shared_ptr<const TriangleMesh> &hull = volume.get_convex_hull();
    return hull && !hull->its.indices.empty() ? *hull : volume.mesh();
}

} // namespace

void ModelObject::invalidate_bounding_box()
{
    m_bounding_box_approx_valid = false;
    m_bounding_box_exact_valid = false;
    m_min_max_z_valid = false;
    m_raw_bounding_box_valid = false;
    m_raw_mesh_bounding_box_valid = false;
}

const BoundingBox3d &ModelObject::bounding_box_approx() const
{
    if (!m_bounding_box_approx_valid) {
        m_bounding_box_approx_valid = true;
        const BoundingBox3d raw = this->raw_mesh_bounding_box();
        m_bounding_box_approx.reset();
        if (raw.defined)
            for (const ModelInstance *i : instances) {
                BoundingBox3d b = raw.transformed(i->transformation);
                b.defined = true;
                m_bounding_box_approx.merge(b);
            }
    }
    return m_bounding_box_approx;
}

const BoundingBox3d &ModelObject::bounding_box_exact() const
{
    if (!m_bounding_box_exact_valid) {
        m_bounding_box_exact_valid = true;
        m_min_max_z_valid = true;
        m_bounding_box_exact.reset();
        for (size_t i = 0; i < instances.size(); ++i)
            m_bounding_box_exact.merge(this->instance_bounding_box(i));
    }
    return m_bounding_box_exact;
}

const BoundingBox3d &ModelObject::raw_bounding_box() const
{
    // Asked again without an instance it fails again: an empty box handed out
    // on the second call would be taken for a real one.
    if (instances.empty())
        throw InvalidArgument("Can't call raw_bounding_box() with no instances");
    if (!m_raw_bounding_box_valid) {
        m_raw_bounding_box_valid = true;
        m_raw_bounding_box.reset();
        const Affine3d m0 = without_offset(instances.front()->transformation);
        for (const ModelVolume *v : volumes)
            if (v->is_model_part())
                m_raw_bounding_box.merge(v->mesh().transformed_bounding_box(m0 * v->get_transformation()));
    }
    return m_raw_bounding_box;
}

const BoundingBox3d &ModelObject::raw_mesh_bounding_box() const
{
    if (!m_raw_mesh_bounding_box_valid) {
        m_raw_mesh_bounding_box_valid = true;
        m_raw_mesh_bounding_box.reset();
        for (const ModelVolume *v : volumes)
            if (v->is_model_part())
                m_raw_mesh_bounding_box.merge(v->mesh().transformed_bounding_box(v->get_transformation()));
    }
    return m_raw_mesh_bounding_box;
}

BoundingBox3d ModelObject::full_raw_mesh_bounding_box() const
{
    BoundingBox3d bb;
    for (const ModelVolume *v : volumes)
        bb.merge(v->mesh().transformed_bounding_box(v->get_transformation()));
    return bb;
}

BoundingBox3d ModelObject::instance_bounding_box(size_t instance_idx, bool dont_translate) const
{
    if (instance_idx >= instances.size())
        throw OutOfRange("Instance box failed: index out of range (" + std::to_string(instance_idx) + ")");
    return this->instance_bounding_box(*instances[instance_idx], dont_translate);
}

BoundingBox3d ModelObject::instance_bounding_box(const ModelInstance &instance, bool dont_translate) const
{
    const Affine3d m = dont_translate ? without_offset(instance.transformation) : instance.transformation;
    BoundingBox3d bb;
    for (const ModelVolume *v : volumes)
        if (v->is_model_part())
            bb.merge(v->mesh().transformed_bounding_box(m * v->get_transformation()));
    return bb;
}

BoundingBox3d ModelObject::instance_convex_hull_bounding_box(size_t instance_idx, bool dont_translate) const
{
    if (instance_idx >= instances.size())
        throw OutOfRange("Instance hull box failed: index out of range (" + std::to_string(instance_idx) + ")");
    return this->instance_convex_hull_bounding_box(*instances[instance_idx], dont_translate);
}

BoundingBox3d ModelObject::instance_convex_hull_bounding_box(const ModelInstance &instance, bool dont_translate) const
{
    const Affine3d m = dont_translate ? without_offset(instance.transformation) : instance.transformation;
    BoundingBox3d bb;
    for (const ModelVolume *v : volumes)
        if (v->is_model_part()) {
            const TriangleMesh &hull = hull_or_mesh(*v);
            bb.merge(hull.transformed_bounding_box(m * v->get_transformation()));
        }
    return bb;
}

void ModelObject::update_min_max_z() const
{
    if (m_min_max_z_valid || instances.empty())
        return;
    m_min_max_z_valid = true;
    const Affine3d &m = instances.front()->transformation;
    double mn = std::numeric_limits<double>::max(), mx = -std::numeric_limits<double>::max();
    for (const ModelVolume *v : volumes) {
        if (!v->is_model_part())
            continue;
        const Affine3d t = m * v->get_transformation();
        for (const Vector3f &p : v->mesh().its.vertices) {
            const double z = (t * p.cast<double>()).z();
            mn = std::min(mn, z);
            mx = std::max(mx, z);
        }
    }
    m_bounding_box_exact.min.z() = mn;
    m_bounding_box_exact.max.z() = mx;
}

double ModelObject::min_z() const
{
    this->update_min_max_z();
    return m_bounding_box_exact.min.z();
}

double ModelObject::max_z() const
{
    this->update_min_max_z();
    return m_bounding_box_exact.max.z();
}

double ModelObject::get_instance_min_z(size_t instance_idx) const
{
    if (instance_idx >= instances.size())
        throw OutOfRange("Instance min z failed: index out of range (" + std::to_string(instance_idx) + ")");
    const ModelInstance &inst = *instances[instance_idx];
    if (volumes.empty())
        return inst.transformation.translation().z();
    const Affine3d m = without_offset(inst.transformation);
    double mn = std::numeric_limits<double>::max();
    for (const ModelVolume *v : volumes) {
        if (!v->is_model_part())
            continue;
        const Affine3d t = m * v->get_transformation();
        const TriangleMesh &src = hull_or_mesh(*v);
        for (const Vector3i &f : src.its.indices)
            for (int k = 0; k < 3; ++k)
                mn = std::min(mn, (t * src.its.vertices[size_t(f[k])].cast<double>()).z());
    }
    if (mn == std::numeric_limits<double>::max())
        mn = 0.;
    return mn + inst.transformation.translation().z();
}

double ModelObject::get_instance_max_z(size_t instance_idx) const
{
    if (instance_idx >= instances.size())
        throw OutOfRange("Instance max z failed: index out of range (" + std::to_string(instance_idx) + ")");
    const ModelInstance &inst = *instances[instance_idx];
    const Affine3d m = without_offset(inst.transformation);
    double mx = -std::numeric_limits<double>::max();
    for (const ModelVolume *v : volumes) {
        if (!v->is_model_part())
            continue;
        const Affine3d t = m * v->get_transformation();
        const TriangleMesh &hull = hull_or_mesh(*v);
        for (const Vector3i &f : hull.its.indices)
            for (int k = 0; k < 3; ++k)
                mx = std::max(mx, (t * hull.its.vertices[size_t(f[k])].cast<double>()).z());
    }
    return mx + inst.transformation.translation().z();
}

TriangleMesh ModelObject::raw_mesh() const
{
    TriangleMesh out;
    for (const ModelVolume *v : volumes)
        if (v->is_model_part()) {
            TriangleMesh m = v->mesh();
            m.transform(v->get_transformation());
            out.merge(m);
        }
    return out;
}

TriangleMesh ModelObject::mesh() const
{
    TriangleMesh out;
    const TriangleMesh raw = this->raw_mesh();
    for (const ModelInstance *i : instances) {
        TriangleMesh m = raw;
        i->transform_mesh(m);
        out.merge(m);
    }
    return out;
}

indexed_triangle_set ModelObject::raw_indexed_triangle_set() const
{
    size_t nv = 0, nf = 0;
    for (const ModelVolume *v : volumes)
        if (v->is_model_part()) {
            nv += v->mesh().its.vertices.size();
            nf += v->mesh().its.indices.size();
        }
    indexed_triangle_set out;
    out.vertices.reserve(nv);
    out.indices.reserve(nf);
    for (const ModelVolume *v : volumes) {
        if (!v->is_model_part())
            continue;
        const int base = int(out.vertices.size());
        const size_t first_face = out.indices.size();
        const Affine3d &t = v->get_transformation();
        const indexed_triangle_set &its = v->mesh().its;
        for (const Vector3f &p : its.vertices)
            out.vertices.emplace_back((t * p.cast<double>()).cast<float>());
        for (const Vector3i &f : its.indices)
            out.indices.emplace_back(f + Vector3i(base, base, base));
        if (t.linear().determinant() < 0)
            for (size_t k = first_face; k < out.indices.size(); ++k)
                std::swap(out.indices[k][0], out.indices[k][1]);
    }
    return out;
}

Polygon ModelObject::convex_hull_2d(const Affine3d &trafo) const
{
    Points pts;
    for (ModelVolume *v : volumes)
        if (v->is_model_part()) {
            const Polygon &p = v->get_convex_hull_2d(trafo);
            pts.insert(pts.end(), p.points.begin(), p.points.end());
        }
    return Geometry::convex_hull(std::move(pts));
}

// ---- transformations -----------------------------------------------------------------------

void ModelObject::center_around_origin(bool include_modifiers)
{
    const BoundingBox3d bb = include_modifiers ? this->full_raw_mesh_bounding_box() : this->raw_mesh_bounding_box();
    if (!bb.defined)
        return;
    const Vector3d shift = -bb.center();
    for (ModelVolume *v : volumes)
        v->translate(shift);
    if (m_bounding_box_approx_valid) {
        m_bounding_box_approx.min += shift;
        m_bounding_box_approx.max += shift;
    }
    if (m_bounding_box_exact_valid) {
        m_bounding_box_exact.min += shift;
        m_bounding_box_exact.max += shift;
    }
    origin_translation += shift;
}

void ModelObject::ensure_on_bed(bool allow_negative_z)
{
    // Without a model part (or an instance) there is no height to correct;
    // the unset z range would move the object by ~1.8e308.
    if (!this->has_model_part() || instances.empty())
        return;
    const double mn = this->min_z();
    const double mx = this->max_z();
    double dz = 0.;
    if (!allow_negative_z)
        dz = -mn;
    else if (this->parts_count() == 1) {
        if (mn >= double(k_below_bed_tolerance) || mx < 0.)
            dz = -mn;
    } else if (mx < k_min_top_above_bed)
        dz = k_min_top_above_bed - mx;
    if (dz == 0.)
        return;
    this->translate_instances(Vector3d(0., 0., dz));
}

void ModelObject::translate(const Vector3d &d)
{
    for (ModelVolume *v : volumes)
        v->translate(d);
    if (m_bounding_box_approx_valid) {
        m_bounding_box_approx.min += d;
        m_bounding_box_approx.max += d;
    }
    if (m_bounding_box_exact_valid) {
        m_bounding_box_exact.min += d;
        m_bounding_box_exact.max += d;
    }
}

void ModelObject::translate_instance(size_t idx, const Vector3d &d)
{
    if (idx >= instances.size())
        throw OutOfRange("Moving an instance failed: index out of range (" + std::to_string(idx) + ")");
    instances[idx]->transformation.translation() += d;
    this->invalidate_bounding_box();
}

void ModelObject::translate_instances(const Vector3d &d)
{
    for (ModelInstance *i : instances)
        i->transformation.translation() += d;
    if (!instances.empty())
        this->invalidate_bounding_box();
}

void ModelObject::scale(const Vector3d &factors)
{
    for (ModelVolume *v : volumes)
        v->scale(factors);
    this->invalidate_bounding_box();
}

void ModelObject::scale_to_fit(const Vector3d &size)
{
    const Vector3d s = this->bounding_box_exact().size();
    // An axis on which the object has no extent sets no limit.
    double factor = std::numeric_limits<double>::infinity();
    for (int k = 0; k < 3; ++k)
        if (s[k] > 0.)
            factor = std::min(factor, size[k] / s[k]);
    if (!std::isfinite(factor))
        return;
    this->scale(Vector3d(factor, factor, factor));
}

void ModelObject::scale_mesh_after_creation(float factor)
{
    for (ModelVolume *v : volumes) {
        v->scale_geometry_after_creation(factor);
        v->set_offset(v->get_offset() * double(factor));
    }
    this->invalidate_bounding_box();
}

void ModelObject::rotate(double angle, const Vector3d &axis)
{
    for (ModelVolume *v : volumes)
        v->rotate(angle, axis);
    if (!instances.empty()) {
        const Eigen::Quaterniond q(Eigen::AngleAxisd(-angle, axis.normalized()));
        const Vector3d delta = Geometry::euler_xyz_from_rotation(q.toRotationMatrix());
        for (ModelInstance *i : instances)
            Geometry::set_rotation(i->assemble_transformation,
                                   Geometry::transform_rotation_angles(i->assemble_transformation) + delta);
    }
    this->center_around_origin(true);
    this->invalidate_bounding_box();
}

void ModelObject::rotate(double angle, int axis)
{
    for (ModelVolume *v : volumes)
        v->rotate(angle, axis);
    this->center_around_origin(true);
    this->invalidate_bounding_box();
}

void ModelObject::mirror(int axis)
{
    for (ModelVolume *v : volumes)
        v->mirror(axis);
    this->invalidate_bounding_box();
}

void ModelObject::bake_xy_rotation_into_meshes(size_t instance_idx)
{
    if (instance_idx >= instances.size())
        throw OutOfRange("Baking a rotation failed: instance index out of range (" + std::to_string(instance_idx) +
                         ")");
    const Affine3d r = instances[instance_idx]->transformation;
    const Vector3d angles = Geometry::transform_rotation_angles(r);
    bool right_angles = true;
    for (int k = 0; k < 3; ++k) {
        const double a = std::fmod(std::abs(angles[k]), PI / 2.);
        right_angles = right_angles && std::min(a, PI / 2. - a) < k_right_angle_tolerance;
    }
    if (right_angles)
        return;

    auto uniform_scale = [](const Affine3d &m, double &scale) {
        const Vector3d s = Geometry::transform_scaling_factors(m);
        const bool uniform =
            std::abs(s.x() - s.y()) < k_uniform_scale_tolerance && std::abs(s.x() - s.z()) < k_uniform_scale_tolerance;
        scale = uniform ? s.x() : 1.;
        return uniform;
    };
    const bool left_handed = r.linear().determinant() < 0.;
    double new_scale = 1.;
    const bool uniform = uniform_scale(r, new_scale);

    for (ModelInstance *i : instances) {
        const double dz =
            Geometry::rotation_difference_about_z(angles, Geometry::transform_rotation_angles(i->transformation));
        Geometry::set_rotation(i->transformation, Vector3d(0., 0., dz));
        Geometry::set_scaling_factors(i->transformation, Vector3d(new_scale, new_scale, new_scale));
        Geometry::set_mirror(i->transformation, Vector3d(1., 1., 1.));
    }
    Affine3d t = without_offset(r);
    if (uniform)
        t = Geometry::transform_without_scaling(t);
    const Affine3d c = instances[instance_idx]->transformation.inverse() * r;

    for (ModelVolume *v : volumes) {
        const Affine3d wt = v->get_transformation();
        const bool w_left = wt.linear().determinant() < 0.;
        double w_scale = 1.;
        const bool w_uniform = uniform_scale(wt, w_scale);
        Affine3d tw = without_offset(wt);
        if (w_uniform)
            tw = Geometry::transform_without_scaling(tw);
        v->transform_this_mesh(Matrix3d(t.linear() * tw.linear()), w_left != left_handed);
        Affine3d nt = wt;
        Geometry::set_rotation(nt, Vector3d::Zero());
        Geometry::set_scaling_factors(nt, Vector3d(w_scale, w_scale, w_scale));
        Geometry::set_mirror(nt, Vector3d(1., 1., 1.));
        nt.translation() = c * wt.translation();
        v->set_transformation(nt);
        v->source = ModelVolume::Source();
    }
    this->invalidate_bounding_box();
}

void ModelObject::print_info(std::ostream &out) const
{
    const std::ios::fmtflags flags = out.flags();
    out << std::fixed;
    out << "[" << file_name_of_path(input_file) << "]" << std::endl;
    TriangleMesh m = this->raw_mesh();
    const BoundingBox3d bb = m.bounding_box();
    const Vector3d size = bb.size();
    out << "size_x = " << size.x() << std::endl;
    out << "size_y = " << size.y() << std::endl;
    out << "size_z = " << size.z() << std::endl;
    out << "min_x = " << bb.min.x() << std::endl;
    out << "min_y = " << bb.min.y() << std::endl;
    out << "min_z = " << bb.min.z() << std::endl;
    out << "max_x = " << bb.max.x() << std::endl;
    out << "max_y = " << bb.max.y() << std::endl;
    out << "max_z = " << bb.max.z() << std::endl;
    out << "number_of_facets = " << m.stats.number_of_facets << std::endl;
    out << "manifold = " << (m.stats.manifold() ? "yes" : "no") << std::endl;
    if (!m.stats.manifold())
        out << "open_edges = " << m.stats.open_edges << std::endl;
    const RepairCounters &c = m.stats.repair_counters;
    // clang-format off
    const std::pair<const char *, int32_t> counters[] = {
        {"degenerate_facets = ", c.degenerate_facets}, {"edges_fixed = ", c.edges_fixed},
        {"facets_removed = ", c.facets_removed},       {"facets_reversed = ", c.facets_reversed},
        {"backwards_edges = ", c.backwards_edges},
    };
    // clang-format on
    for (const auto &[label, value] : counters)
        if (value > 0)
            out << label << value << std::endl;
    out << "number_of_parts =  " << m.stats.number_of_parts << std::endl;
    out << "volume = " << m.volume() << std::endl;
    out.flags(flags);
}

// ---- instances -------------------------------------------------------------------------------

double ModelInstance::get_rotation(int axis) const
{
    if (axis < 0 || axis > 2)
        throw OutOfRange("Reading a rotation failed: axis out of range (" + std::to_string(axis) + ")");
    return Geometry::transform_rotation_angles(transformation)[axis];
}

Vector3d ModelInstance::get_rotation() const { return Geometry::transform_rotation_angles(transformation); }

Vector3d ModelInstance::get_scaling_factors() const { return Geometry::transform_scaling_factors(transformation); }

BoundingBox3d ModelInstance::transform_bounding_box(const BoundingBox3d &bbox, bool dont_translate) const
{
    return bbox.transformed(dont_translate ? without_offset(transformation) : transformation);
}

Vector3d ModelInstance::transform_vector(const Vector3d &v, bool dont_translate) const
{
    return dont_translate ? Vector3d(transformation.linear() * v) : Vector3d(transformation * v);
}

void ModelInstance::transform_mesh(TriangleMesh &mesh, bool dont_translate) const
{
    mesh.transform(dont_translate ? without_offset(transformation) : transformation, false);
}

void ModelInstance::transform_polygon(Polygon &polygon) const
{
    const double angle = this->get_rotation(2);
    polygon.rotate(std::cos(angle), std::sin(angle));
    const Vector3d s = this->get_scaling_factors();
    for (Point &p : polygon.points) {
        p.x = coord_t(double(p.x) * s.x());
        p.y = coord_t(double(p.y) * s.y());
    }
}

Polygon ModelInstance::convex_hull_2d()
{
    m_convex_hull_cache = m_object->convex_hull_2d(transformation);
    return m_convex_hull_cache;
}

PrintVolumeState ModelInstance::calc_print_volume_state(const BuildVolume &build_volume) const
{
    bool inside = false, outside = false;
    BoundingBox3d area = build_volume.volume_box();
    area.inflate(BuildVolume::SceneTolerance);
    for (const ModelVolume *v : m_object->volumes) {
        if (!v->is_model_part())
            continue;
        // The mesh's box is its hull's box: no need to build the hull for it.
        const TriangleMesh &mesh = v->mesh();
        const BoundingBox3d hb = mesh.bounding_box();
        const Vector3d hs = hb.size();
        if (mesh.empty() || hs.x() == 0. || hs.y() == 0. || hs.z() == 0.)
            continue;
        const Affine3d m = transformation * v->get_transformation();
        const BoundingBox3d bb = hb.transformed(m);
        if (bb.max.x() < area.min.x() || bb.min.x() > area.max.x() || bb.max.y() < area.min.y() ||
            bb.min.y() > area.max.y()) {
            outside = true;
            continue;
        }
        switch (build_volume.mesh_fit_state(v->mesh().its, m.cast<float>(), true, true)) {
        case BuildVolume::FitState::Inside: inside = true; break;
        case BuildVolume::FitState::Outside: outside = true; break;
        case BuildVolume::FitState::Crossing: inside = outside = true; break;
        case BuildVolume::FitState::BelowBed: break;
        }
    }
    if (inside && outside)
        return PrintVolumeState::PartlyOutside;
    return inside ? PrintVolumeState::Inside : PrintVolumeState::FullyOutside;
}

unsigned int ModelObject::update_instances_print_volume_state(const BuildVolume &build_volume)
{
    unsigned int n = 0;
    for (ModelInstance *i : instances) {
        i->print_volume_state = i->calc_print_volume_state(build_volume);
        n += i->print_volume_state == PrintVolumeState::Inside;
    }
    return n;
}

} // namespace Lamvex
