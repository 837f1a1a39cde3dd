// Cutting model objects: the plane cut, the cut by parts and the groove cut.

#include "core/model/ModelCut.hpp"

#include "core/geometry/Transform.hpp"
#include "core/mesh/MeshCut.hpp"
#include "core/utils/Exception.hpp"
#include "core/utils/Numeric.hpp"

#include <boost/log/trivial.hpp>

#include <algorithm>
#include <cmath>

namespace Lamvex {

namespace {

// Dowel halves move this far (mm) towards each other, and plugs and snaps sink
// this far into their holes, so that the pieces fit after printing.
constexpr float k_connector_gap_mm = 0.05f;
// The snap connector's hole is a unit cylinder scaled by the connector's matrix.
constexpr double k_snap_cylinder_radius = 1.0;
constexpr double k_snap_cylinder_height = 1.0;
constexpr double k_snap_cylinder_step_rad = PI / 180.;

bool is_processed_connector(const ModelVolume &v) { return v.cut_info.is_connector && v.cut_info.is_processed; }

// Strict overlap on every axis; the boxes' defined flags are not consulted,
// and a NaN corner never overlaps.
bool boxes_overlap(const BoundingBox3d &a, const BoundingBox3d &b)
{
    for (int i = 0; i < 3; ++i)
        if (!(b.max[i] > a.min[i] && a.max[i] > b.min[i]))
            return false;
    return true;
}

// Back from object coordinates into the cut frame: the inverse rotation of
// the cut matrix after undoing its translation.
Affine3d cut_frame_from_object(const Affine3d &cut_matrix)
{
    const Affine3d rotation = Geometry::transform_rotation_matrix(cut_matrix);
    return Affine3d(rotation.linear().transpose()) * Geometry::translation_transform(-cut_matrix.translation());
}

Affine3d transform_without_offset(const Affine3d &m)
{
    Affine3d out = m;
    out.translation() = Vector3d::Zero();
    return out;
}

} // namespace

struct ObjectCutter::Halves
{
    std::unique_ptr<ModelObject> upper;
    std::unique_ptr<ModelObject> lower;
    std::vector<std::unique_ptr<ModelObject>> dowels;
};

std::unique_ptr<ModelObject> clone_for_cut(const ModelObject &object)
{
    std::unique_ptr<ModelObject> clone = object.new_clone();
    clone->set_model(object.get_model());
    clone->clear_volumes();
    clone->input_file.clear();
    return clone;
}

void ModelVolume::apply_tolerance()
{
    if (!cut_info.is_processed)
        return;
    Vector3d s = Geometry::transform_scaling_factors(m_transformation);
    s.x() += double(cut_info.r_tolerance);
    s.y() += double(cut_info.r_tolerance);
    s.z() += double(cut_info.h_tolerance);
    Geometry::set_scaling_factors(m_transformation, s);

    Vector3d n =
        Geometry::rotation_transform(Geometry::transform_rotation_angles(m_transformation)) * Vector3d::UnitZ();
    if (n.norm() != 0.)
        n.normalize();
    double dz = 0.5 * double(cut_info.h_tolerance);
    if (cut_info.type == int(ConnectorType::Plug) || cut_info.type == int(ConnectorType::Snap))
        dz -= double(k_connector_gap_mm);
    m_transformation.translation() += n * dz;
}

void distribute_modifiers(const ModelObject &source, size_t instance, ModelObject *upper, ModelObject *lower)
{
    const BoundingBox3d upper_box = upper != nullptr ? upper->instance_bounding_box(instance) : BoundingBox3d();
    const BoundingBox3d lower_box = lower != nullptr ? lower->instance_bounding_box(instance) : BoundingBox3d();
    const Affine3d matrix = source.instances.at(instance)->transformation;
    for (const ModelVolume *v : source.volumes) {
        if (v->is_model_part() || (v->cut_info.is_connector && !v->cut_info.is_processed))
            continue;
        const BoundingBox3d box = v->mesh().transformed_bounding_box(matrix * v->get_transformation());
        if (upper != nullptr && boxes_overlap(box, upper_box))
            upper->add_volume(*v);
        if (lower != nullptr && boxes_overlap(box, lower_box))
            lower->add_volume(*v);
    }
}

void merge_solid_parts(const ModelObjectPtrs &objects)
{
    for (ModelObject *o : objects) {
        indexed_triangle_set merged;
        for (const ModelVolume *v : o->volumes) {
            if (!v->is_model_part() || is_processed_connector(*v))
                continue;
            indexed_triangle_set its = v->mesh().its;
            its_transform(its, v->get_transformation(), false);
            its_merge(merged, its);
        }
        if (merged.indices.empty())
            continue;
        ModelVolume *fused = o->add_volume(TriangleMesh(std::move(merged)), VolumeKind::NormalPart, true);
        fused->name = o->name;
        for (size_t i = o->volumes.size() - 1; i-- > 0;) {
            const ModelVolume *v = o->volumes[i];
            if (v->is_model_part() && !is_processed_connector(*v))
                o->delete_volume(i);
        }
        o->sort_volumes(true);
    }
}

ObjectCutter::ObjectCutter(const ModelObject &object, size_t instance, const Affine3d &cut_matrix,
                           CutAttributes attributes)
    : m_instance(instance), m_cut_matrix(cut_matrix), m_attributes(attributes)
{
    if (instance >= object.instances.size())
        throw OutOfRange("Cutting an object failed: instance index out of range (" + std::to_string(instance) + " of " +
                         std::to_string(object.instances.size()) + ")");
    m_model.add_object(object);
}

ModelObject &ObjectCutter::source() const { return *m_model.objects.front(); }

void ObjectCutter::begin_operation()
{
    if (m_used)
        throw LogicError("Cutting an object failed: a cutter runs one cut only");
    m_used = true;
}

void ObjectCutter::set_results(ModelObjectPtrs results)
{
    m_model.clear_objects();
    m_model.objects = std::move(results);
    for (ModelObject *o : m_model.objects)
        o->set_model(&m_model);
}

void ObjectCutter::cut_volume_mesh(const ModelVolume &volume, const Affine3d &instance_matrix, TriangleMesh &upper,
                                   TriangleMesh &lower) const
{
    indexed_triangle_set its = volume.mesh().its;
    its_transform(its, cut_frame_from_object(m_cut_matrix) * instance_matrix * volume.get_transformation(), true);
    indexed_triangle_set upper_its, lower_its;
    cut_mesh(its, 0.f, &upper_its, &lower_its, true);
    upper = (m_attributes & KeepUpper) != 0 ? TriangleMesh(std::move(upper_its)) : TriangleMesh();
    lower = (m_attributes & KeepLower) != 0 ? TriangleMesh(std::move(lower_its)) : TriangleMesh();
}

void ObjectCutter::add_cut_volume(TriangleMesh &&mesh, ModelObject *target, const ModelVolume &source,
                                  const std::string &suffix, VolumeKind kind) const
{
    if (target == nullptr || mesh.empty())
        return;
    mesh.transform(m_cut_matrix, false);
    ModelVolume *v = target->add_volume(std::move(mesh), kind, true);
    v->set_type(kind);
    v->name = source.name + suffix;
    v->config.assign_config(source.config);
    if (!source.material_id().empty()) {
        if (const ModelMaterial *material = source.material(); material != nullptr && target->get_model() != nullptr)
            v->set_material(source.material_id(), *material);
        else
            v->set_material_id(source.material_id());
    }
    v->cut_info = source.cut_info;
}

void ObjectCutter::reset_instance_transformations(ModelObject &object, const Affine3d &placement, bool place,
                                                  bool flip) const
{
    for (size_t i = 0; i < object.instances.size(); ++i) {
        Affine3d &t = object.instances[i]->transformation;
        const double rz = Geometry::transform_rotation_angles(t).z();
        Affine3d reset = Geometry::transform_without_scaling(t);
        if (t.linear().determinant() < 0.)
            reset = reset * Geometry::scale_transform(Vector3d(-1., 1., 1.));
        Vector3d rotation = Vector3d::Zero();
        if (flip || place) {
            Affine3d r = Affine3d::Identity();
            if (flip)
                r = Geometry::rotation_transform(Vector3d(PI, 0., 0.));
            if (place)
                r = r * Geometry::transform_rotation_matrix(placement).inverse();
            if (i != m_instance)
                r = Geometry::rotation_transform(Vector3d(0., 0., rz)) * r;
            rotation = Geometry::transform_rotation_angles(r);
        } else if (i != m_instance) {
            rotation = Vector3d(0., 0., rz);
        }
        Geometry::set_rotation(reset, rotation);
        t = reset;
    }
    object.invalidate_bounding_box();
}

void ObjectCutter::finish_cut_object(std::unique_ptr<ModelObject> object, ModelObjectPtrs &results, bool keep,
                                     bool place, bool flip) const
{
    // An object not kept is deleted here.
    if (!object || !keep || object->volumes.empty())
        return;
    this->reset_instance_transformations(*object, m_cut_matrix, place, flip);
    results.push_back(object.release());
}

ModelObjectPtrs ObjectCutter::finish_halves(std::unique_ptr<ModelObject> upper,
                                            std::unique_ptr<ModelObject> lower) const
{
    ModelObjectPtrs results;
    this->finish_cut_object(std::move(upper), results, (m_attributes & KeepUpper) != 0,
                            (m_attributes & PlaceOnCutUpper) != 0, (m_attributes & FlipUpper) != 0);
    // An object laid on its lower cut face is always turned over.
    const bool place_lower = (m_attributes & PlaceOnCutLower) != 0;
    this->finish_cut_object(std::move(lower), results, (m_attributes & KeepLower) != 0, place_lower,
                            place_lower || (m_attributes & FlipLower) != 0);
    return results;
}

void ObjectCutter::drop_stray_modifiers(ModelObject *object) const
{
    if (object == nullptr)
        return;
    const BoundingBox3d box = object->instance_bounding_box(m_instance);
    const Affine3d matrix = object->instances[m_instance]->transformation;
    for (size_t i = object->volumes.size(); i-- > 0;) {
        const ModelVolume *v = object->volumes[i];
        if (v->is_model_part() || is_processed_connector(*v))
            continue;
        if (!boxes_overlap(v->mesh().transformed_bounding_box(matrix * v->get_transformation()), box))
            object->delete_volume(i);
    }
}

void ObjectCutter::cut_connector_volume(ModelVolume &volume, Halves &halves)
{
    volume.cut_info.is_processed = true;
    const Affine3d vm = volume.get_transformation();
    const int type = volume.cut_info.type;
    if (type == int(ConnectorType::Dowel)) {
        if ((m_attributes & CreateDowels) != 0) {
            std::unique_ptr<ModelObject> dowel = clone_for_cut(*volume.get_object());
            ModelVolume *part = dowel->add_volume(volume, VolumeKind::NormalPart);
            Affine3d t = part->get_transformation();
            Geometry::set_rotation(t, Vector3d::Zero());
            t.translation().z() = 0.;
            part->set_transformation(t);
            halves.dowels.push_back(std::move(dowel));
        }
        volume.apply_tolerance();
        TriangleMesh upper, lower;
        this->cut_volume_mesh(volume, Affine3d::Identity(), upper, lower);
        // Still in the cut frame: each half moves towards the other side.
        upper.translate(0.f, 0.f, -k_connector_gap_mm);
        lower.translate(0.f, 0.f, k_connector_gap_mm);
        this->add_cut_volume(std::move(upper), halves.upper.get(), volume, "_A", volume.type());
        this->add_cut_volume(std::move(lower), halves.lower.get(), volume, "_B", volume.type());
        return;
    }
    if ((m_attributes & KeepUpper) != 0 && halves.upper) {
        ModelVolume *hole = nullptr;
        if (type == int(ConnectorType::Snap)) {
            hole =
                halves.upper->add_volume(TriangleMesh(its_make_cylinder(k_snap_cylinder_radius, k_snap_cylinder_height,
                                                                        k_snap_cylinder_step_rad)),
                                         VolumeKind::NegativePart, true);
            hole->cut_info = volume.cut_info;
            hole->name = volume.name;
        } else {
            hole = halves.upper->add_volume(volume);
        }
        // The hole in the upper object is the connector grown by its tolerances.
        hole->set_transformation(vm);
        hole->apply_tolerance();
    }
    if ((m_attributes & KeepLower) != 0 && halves.lower) {
        ModelVolume *plug = halves.lower->add_volume(volume);
        plug->set_transformation(vm);
        plug->set_type(VolumeKind::NormalPart);
    }
}

void ObjectCutter::cut_solid_part(const ModelVolume &volume, const Affine3d &instance_matrix, Halves &halves) const
{
    TriangleMesh upper, lower;
    this->cut_volume_mesh(volume, instance_matrix, upper, lower);
    if ((m_attributes & CutToParts) != 0) {
        this->add_cut_volume(std::move(upper), halves.upper.get(), volume, "_A", VolumeKind::NormalPart);
        if (!lower.empty() && halves.upper) {
            this->add_cut_volume(std::move(lower), halves.upper.get(), volume, "_B", VolumeKind::NormalPart);
            halves.upper->volumes.back()->cut_info.from_upper = false;
        }
        return;
    }
    if ((m_attributes & KeepUpper) != 0)
        this->add_cut_volume(std::move(upper), halves.upper.get(), volume, "", VolumeKind::NormalPart);
    if ((m_attributes & KeepLower) != 0)
        this->add_cut_volume(std::move(lower), halves.lower.get(), volume, "", VolumeKind::NormalPart);
}

const ModelObjectPtrs &ObjectCutter::cut()
{
    this->begin_operation();
    if ((m_attributes & (KeepUpper | KeepLower)) == 0) {
        m_model.clear_objects();
        return m_model.objects;
    }
    BOOST_LOG_TRIVIAL(trace) << "ModelObject::cut - start";
    ModelObject &object = this->source();
    const bool to_parts = (m_attributes & CutToParts) != 0;
    Halves halves;
    if ((m_attributes & KeepUpper) != 0)
        halves.upper = clone_for_cut(object);
    if ((m_attributes & KeepLower) != 0 && !to_parts)
        halves.lower = clone_for_cut(object);

    const Affine3d instance_matrix = transform_without_offset(object.instances[m_instance]->transformation);
    const Affine3d to_cut_frame = cut_frame_from_object(m_cut_matrix);
    for (ModelVolume *v : object.volumes) {
        v->reset_painting();
        if (!v->is_model_part()) {
            if (!v->cut_info.is_processed) {
                this->cut_connector_volume(*v, halves);
                continue;
            }
            // A modifier goes whole to the sides it reaches.
            v->set_transformation(instance_matrix * v->get_transformation());
            if (to_parts) {
                if (halves.upper)
                    halves.upper->add_volume(*v);
                continue;
            }
            const BoundingBox3d box = v->mesh().transformed_bounding_box(to_cut_frame * v->get_transformation());
            const bool crossed = box.min.z() <= 0. && box.max.z() >= 0.;
            if (halves.upper && (box.min.z() >= 0. || crossed))
                halves.upper->add_volume(*v);
            if (halves.lower && (box.max.z() <= 0. || crossed))
                halves.lower->add_volume(*v);
        } else if (!v->mesh().empty()) {
            this->cut_solid_part(*v, instance_matrix, halves);
        }
    }

    ModelObjectPtrs results;
    if (to_parts) {
        if (halves.upper) {
            if (!halves.upper->volumes.empty())
                this->reset_instance_transformations(*halves.upper, m_cut_matrix, false, false);
            results.push_back(halves.upper.release());
        }
    } else {
        results = this->finish_halves(std::move(halves.upper), std::move(halves.lower));
        for (ModelObject *o : results)
            this->drop_stray_modifiers(o);
        if ((m_attributes & CreateDowels) != 0) {
            for (std::unique_ptr<ModelObject> &dowel : halves.dowels) {
                this->reset_instance_transformations(*dowel, Affine3d::Identity(), false, false);
                dowel->name += "-Dowel-" + dowel->volumes.front()->name;
                results.push_back(dowel.release());
            }
        }
    }
    BOOST_LOG_TRIVIAL(trace) << "ModelObject::cut - end";
    this->set_results(std::move(results));
    return m_model.objects;
}

const ModelObjectPtrs &ObjectCutter::cut_by_parts(const std::vector<CutPartSelection> &parts)
{
    this->begin_operation();
    ModelObject &object = this->source();
    if (parts.size() > object.volumes.size())
        throw InvalidArgument("Cutting an object by parts failed: more selections than volumes (" +
                              std::to_string(parts.size()) + " of " + std::to_string(object.volumes.size()) + ")");
    std::unique_ptr<ModelObject> upper = (m_attributes & KeepUpper) != 0 ? clone_for_cut(object) : nullptr;
    std::unique_ptr<ModelObject> lower = (m_attributes & KeepLower) != 0 ? clone_for_cut(object) : nullptr;
    if (upper && lower) {
        upper->name += "_A";
        lower->name += "_B";
    }
    bool has_modifiers = false;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (parts[i].modifier) {
            has_modifiers = true;
            continue;
        }
        ModelObject *target = parts[i].upper ? upper.get() : lower.get();
        if (target != nullptr)
            target->add_volume(*object.volumes[i]);
    }
    if (has_modifiers)
        distribute_modifiers(object, m_instance, upper.get(), lower.get());

    if (object.volumes.size() == parts.size()) {
        ModelObjectPtrs results = this->finish_halves(std::move(upper), std::move(lower));
        merge_solid_parts(results);
        this->set_results(std::move(results));
        return m_model.objects;
    }

    // The volumes beyond the selection are the connectors: cut them by the plane.
    for (size_t i = 0; i < parts.size(); ++i)
        object.delete_volume(0);
    ObjectCutter connectors(object, m_instance, m_cut_matrix, m_attributes);
    const ModelObjectPtrs &pieces = connectors.cut();
    const auto copy_volumes = [](const ModelObject *from, ModelObject *to) {
        if (from != nullptr && to != nullptr)
            for (const ModelVolume *v : from->volumes)
                to->add_volume(*v);
    };
    copy_volumes(!pieces.empty() ? pieces[0] : nullptr, upper.get());
    copy_volumes(pieces.size() > 1 ? pieces[1] : nullptr, lower.get());
    ModelObjectPtrs results = this->finish_halves(std::move(upper), std::move(lower));
    merge_solid_parts(results);
    this->set_results(std::move(results));
    for (size_t i = 2; i < pieces.size(); ++i)
        m_model.add_object(*pieces[i]);
    return m_model.objects;
}

const ModelObjectPtrs &ObjectCutter::cut_with_groove(const CutGroove &groove, const Affine3d &rotation,
                                                     bool keep_as_parts)
{
    this->begin_operation();
    ModelObject &object = this->source();
    std::unique_ptr<ModelObject> upper = clone_for_cut(object);
    std::unique_ptr<ModelObject> lower = clone_for_cut(object);
    upper->name += "_A";
    lower->name += "_B";

    const double hd = 0.5 * double(groove.depth);
    Model working;
    ModelObject *w = working.add_object(object);
    Model scratch;

    // Cuts the working object by one plane and keeps one side of it in place.
    const auto cut_working = [&](const Affine3d &matrix, CutSide side) {
        ObjectCutter step(*w, m_instance, matrix, KeepUpper | KeepLower | CutToParts);
        const ModelObjectPtrs &pieces = step.cut();
        scratch = Model();
        if (!pieces.empty())
            scratch.add_object(*pieces.front());
        w->clear_volumes();
        if (!scratch.objects.empty())
            for (const ModelVolume *v : scratch.objects.front()->volumes)
                if (v->is_model_part() && v->cut_info.from_upper == (side == CutSide::Upper))
                    w->add_volume(*v)->cut_info.from_upper = true;
        this->reset_instance_transformations(*w, Affine3d::Identity(), false, false);
    };
    // Takes one side of the last cut into a result object.
    const auto take = [&](ModelObject &target, CutSide side) {
        if (scratch.objects.empty())
            return;
        for (const ModelVolume *v : scratch.objects.front()->volumes)
            if (v->is_model_part() && v->cut_info.from_upper == (side == CutSide::Upper))
                target.add_volume(*v)->cut_info.from_upper = true;
    };
    const auto plane = [&](const Vector3d &shift, const Vector3d &angles) {
        return Geometry::translation_transform(rotation * shift) * m_cut_matrix * Geometry::rotation_transform(angles);
    };
    const float s = 0.5f * (groove.width + groove.depth / std::tan(groove.flap_angle));
    const double flap = double(groove.flap_angle), turn = double(groove.angle);
    const double sd = double(s), st = double(s - 0.5f * groove.width_tolerance);

    cut_working(plane(Vector3d(0., 0., hd), Vector3d::Zero()), CutSide::Lower);
    take(*upper, CutSide::Upper);
    cut_working(plane(Vector3d(0., 0., -hd), Vector3d::Zero()), CutSide::Upper);
    take(*lower, CutSide::Lower);
    cut_working(plane(Vector3d(-sd, 0., 0.), Vector3d(0., -flap, -turn)), CutSide::Lower);
    take(*lower, CutSide::Upper);
    cut_working(plane(Vector3d(sd, 0., 0.), Vector3d(0., flap, turn)), CutSide::Lower);
    take(*lower, CutSide::Upper);
    // What is left is the tongue; trimmed by the tolerances it joins the upper object.
    cut_working(plane(Vector3d(0., 0., -(hd - double(groove.depth_tolerance))), Vector3d::Zero()), CutSide::Upper);
    cut_working(plane(Vector3d(-st, 0., 0.), Vector3d(0., -flap, -turn)), CutSide::Lower);
    cut_working(plane(Vector3d(st, 0., 0.), Vector3d(0., flap, turn)), CutSide::Upper);
    take(*upper, CutSide::Lower);

    ModelObjectPtrs results;
    if (keep_as_parts) {
        for (const ModelVolume *v : lower->volumes)
            upper->add_volume(*v)->cut_info.from_upper = false;
        for (const ModelVolume *v : object.volumes)
            if (!v->is_model_part())
                upper->add_volume(*v);
        results.push_back(upper.release());
        results.push_back(lower.release());
    } else {
        const bool has_modifiers = std::any_of(object.volumes.begin(), object.volumes.end(),
                                               [](const ModelVolume *v) { return !v->is_model_part(); });
        if (has_modifiers)
            distribute_modifiers(object, m_instance, upper.get(), lower.get());
        results = this->finish_halves(std::move(upper), std::move(lower));
        merge_solid_parts(results);
    }
    this->set_results(std::move(results));
    return m_model.objects;
}

} // namespace Lamvex
