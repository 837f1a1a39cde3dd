// Rebuilding objects as a whole: splitting into parts, merging volumes and
// unit-converted copies.

#include "core/model/Model.hpp"

#include "core/mesh/MeshBoolean.hpp"
#include "core/mesh/MeshOuterFacets.hpp"

#include <boost/log/trivial.hpp>

#include <algorithm>
#include <set>

namespace Lamvex {

namespace {
// Pieces of a split with fewer facets are slivers, dropped.
constexpr size_t k_min_piece_facets = 3;
// The spacing (mm) of the rays that find the faces a split object shows outside.
constexpr double k_outer_facet_grid_step_mm = 1.0;

struct SplitPart
{
    ModelObject *object = nullptr;
    Vector3d offset{0., 0., 0.};
    BoundingBox3d box;
    uint64_t merged_group_id = 0;
};

// A copy of this object's contents without volumes, belonging to no model.
std::unique_ptr<ModelObject> empty_clone(const ModelObject &object)
{
    std::unique_ptr<ModelObject> out = object.new_clone();
    out->set_model(nullptr);
    out->brim_points.clear();
    out->input_file.clear();
    out->clear_volumes();
    return out;
}
} // namespace

void ModelObject::split(ModelObjectPtrs *new_objects)
{
    if (m_model == nullptr)
        throw LogicError("Splitting an object failed: it belongs to no model (" + name + ")");
    const size_t parts = this->parts_count();

    struct Other
    {
        ModelVolume *volume;
        BoundingBox3d box;
        double best_overlap = 0.;
        int best_part = -1;
    };
    std::vector<Other> others;
    for (ModelVolume *v : volumes)
        if (!v->is_model_part() && v->mesh().facets_count() > 0)
            others.push_back({v, v->mesh().bounding_box().transformed(v->get_transformation()), 0., -1});

    // Pieces per model part, in volume order.
    std::vector<std::pair<size_t, std::vector<TriangleMesh>>> pieces;
    for (size_t i = 0; i < volumes.size(); ++i) {
        const ModelVolume *s = volumes[i];
        if (!s->is_model_part())
            continue;
        std::vector<TriangleMesh> kept;
        if (parts < 2) {
            for (TriangleMesh &m : s->mesh().split())
                if (m.facets_count() >= k_min_piece_facets)
                    kept.push_back(std::move(m));
        } else if (s->mesh().facets_count() >= k_min_piece_facets) {
            kept.push_back(s->mesh());
        }
        if (!kept.empty())
            pieces.emplace_back(i, std::move(kept));
    }

    // Each piece learns which of its faces the assembled parts show outside.
    std::vector<indexed_triangle_set *> placed;
    std::vector<Affine3d> placements;
    for (auto &[index, meshes] : pieces)
        for (TriangleMesh &piece : meshes) {
            placed.push_back(&piece.its);
            placements.push_back(volumes[index]->get_transformation());
        }
    mark_outer_facets(placed, placements, k_outer_facet_grid_step_mm);

    std::vector<SplitPart> made;
    for (auto &[index, meshes] : pieces) {
        const ModelVolume *s = volumes[index];
        const size_t n = meshes.size();
        size_t k = 1;
        for (TriangleMesh &piece : meshes) {
            BoundingBox3d pb = piece.bounding_box().transformed(s->get_transformation());
            pb.defined = true;
            ModelObject *o = m_model->add_object();
            o->name = n == 1 ? s->name : name + "_" + std::to_string(k++);
            o->config.assign_config(config);
            o->config.apply(s->config.get(), true);
            for (const ModelInstance *inst : instances)
                o->add_instance(*inst);
            ModelVolume *v = o->add_volume(*s, std::move(piece));
            if (parts >= 2) {
                // The colour painting stays with its part, stamp included.
                v->paint_color.reset();
                v->paint_color.assign(s->paint_color);
            }
            v->config.reset();
            const Vector3d t = v->get_offset();
            for (ModelInstance *inst : o->instances) {
                const Affine3d m = Affine3d(inst->transformation.linear());
                Affine3d moved = inst->transformation;
                moved.translation() = -t;
                inst->transformation.translation() += m * t;
                inst->assemble_transformation = inst->assemble_transformation * moved.inverse() * m.inverse();
                inst->offset_to_assembly = t;
                inst->assemble_initialized = true;
            }
            const int part_index = int(made.size());
            made.push_back({o, t, pb, s->merged_group_id});
            for (Other &x : others)
                if (x.volume->merged_group_id == 0 || x.volume->merged_group_id == s->merged_group_id) {
                    const double overlap = box_intersection_volume(x.box, pb);
                    if (overlap > x.best_overlap) {
                        x.best_overlap = overlap;
                        x.best_part = part_index;
                    }
                }
            v->set_offset(Vector3d::Zero());
            v->source = ModelVolume::Source();
            o->invalidate_bounding_box();
            if (new_objects != nullptr)
                new_objects->push_back(o);
        }
    }
    if (made.empty())
        return;

    // Every other volume goes to the part it overlaps most.
    for (Other &x : others) {
        int target = x.best_part;
        if (target < 0 && x.volume->merged_group_id != 0)
            for (size_t p = 0; p < made.size() && target < 0; ++p)
                if (made[p].merged_group_id == x.volume->merged_group_id)
                    target = int(p);
        if (target < 0) {
            double best = 0.;
            for (size_t p = 0; p < made.size(); ++p) {
                const double overlap = box_intersection_volume(x.box, made[p].box);
                if (overlap > best) {
                    best = overlap;
                    target = int(p);
                }
            }
        }
        if (target < 0)
            target = 0;
        const SplitPart &part = made[size_t(target)];
        ModelVolume *copy = part.object->add_volume(*x.volume);
        Affine3d shift = Affine3d::Identity();
        shift.translation() = -part.offset;
        copy->set_transformation(shift * x.volume->get_transformation());
        part.object->invalidate_bounding_box();
    }
}

void ModelObject::merge()
{
    if (volumes.size() == 1)
        return;
    TriangleMesh merged;
    for (const ModelVolume *v : volumes)
        if (v->mesh().facets_count() > 0)
            merged.merge(v->mesh());
    this->clear_volumes();
    this->add_volume(std::move(merged), VolumeKind::NormalPart, true);
}

ModelObjectPtrs ModelObject::merge_volumes(const std::vector<int> &volume_indices)
{
    if (volumes.size() == 1)
        return {};
    for (int idx : volume_indices)
        if (idx < 0 || size_t(idx) >= volumes.size())
            throw OutOfRange("Merging volumes failed: volume index out of range (" + std::to_string(idx) + ")");
    std::unique_ptr<ModelObject> u = empty_clone(*this);
    const std::set<int> listed(volume_indices.begin(), volume_indices.end());
    TriangleMesh merged;
    for (int idx : volume_indices) {
        ModelVolume *s = volumes[size_t(idx)];
        if (s->mesh().facets_count() == 0)
            continue;
        TriangleMesh m = s->mesh();
        m.transform(s->get_transformation(), true);
        merged.merge(m);
    }
    ModelVolume *v = u->add_volume(std::move(merged), VolumeKind::NormalPart, true);
    for (size_t i = 0; i < volumes.size(); ++i) {
        const ModelVolume *s = volumes[i];
        if (listed.count(int(i)) == 0) {
            u->add_volume(*s);
        } else {
            v->name = s->name + "_merged";
            v->config.assign_config(s->config);
        }
    }
    u->invalidate_bounding_box();
    return {u.release()};
}

void ModelObject::convert_units(ModelObjectPtrs &new_objects, UnitConversion conversion,
                                const std::vector<int> &volume_indices)
{
    BOOST_LOG_TRIVIAL(trace) << "ModelObject::convert_units - start";
    const float f = unit_conversion_factor(conversion);
    std::unique_ptr<ModelObject> n = empty_clone(*this);
    for (size_t k = 0; k < volumes.size(); ++k) {
        const ModelVolume *s = volumes[k];
        if (s->mesh().facets_count() == 0)
            continue;
        ModelVolume *v = n->add_volume(s->mesh(), VolumeKind::NormalPart, true);
        v->name = s->name;
        v->set_type(s->type());
        v->config.assign_config(s->config);
        v->m_material_id = s->material_id();
        v->source.input_file = s->source.input_file;
        v->source.object_idx = int(new_objects.size());
        v->source.volume_idx = int(k);
        v->source.is_converted_from_inches = s->source.is_converted_from_inches;
        v->source.is_converted_from_meters = s->source.is_converted_from_meters;
        v->source.is_from_builtin_shape = s->source.is_from_builtin_shape;
        v->paint_supports.assign(s->paint_supports);
        v->paint_seam.assign(s->paint_seam);
        v->paint_color.assign(s->paint_color);
        v->paint_fuzzy_skin.assign(s->paint_fuzzy_skin);
        const bool convert = volume_indices.empty() ||
                             std::find(volume_indices.begin(), volume_indices.end(), int(k)) != volume_indices.end();
        if (convert) {
            v->scale_geometry_after_creation(f);
            v->set_offset(double(f) * s->get_offset());
            if (conversion == UnitConversion::ToInches || conversion == UnitConversion::FromInches)
                v->source.is_converted_from_inches = conversion == UnitConversion::FromInches;
            if (conversion == UnitConversion::ToMeters || conversion == UnitConversion::FromMeters)
                v->source.is_converted_from_meters = conversion == UnitConversion::FromMeters;
        } else {
            v->set_offset(s->get_offset());
        }
    }
    n->invalidate_bounding_box();
    new_objects.push_back(n.release());
    BOOST_LOG_TRIVIAL(trace) << "ModelObject::convert_units - end";
}

size_t ModelVolume::split()
{
    std::vector<TriangleMesh> parts = m_mesh->split();
    if (parts.size() <= 1)
        return 1;
    if (m_object == nullptr)
        throw LogicError("Splitting a volume failed: it belongs to no object (" + name + ")");
    auto it = std::find(m_object->volumes.begin(), m_object->volumes.end(), this);
    if (it == m_object->volumes.end())
        throw LogicError("Splitting a volume failed: its object does not hold it (" + name + ")");
    size_t idx = size_t(it - m_object->volumes.begin());
    const std::string base_name = name;
    const Vector3d offset = this->get_offset();
    const int extruder = this->extruder_id();
    size_t k = 0;
    for (TriangleMesh &part : parts) {
        if (part.empty())
            continue;
        ModelVolume *v = this;
        if (k == 0) {
            this->set_mesh(std::move(part));
            this->set_new_unique_id();
            source = Source();
            this->reset_painting();
        } else {
            v = new ModelVolume(m_object, *this, std::move(part));
            m_object->volumes.insert(m_object->volumes.begin() + ptrdiff_t(++idx), v);
        }
        v->set_offset(Vector3d::Zero());
        v->center_geometry_after_creation(true);
        v->translate(offset);
        ++k;
        v->name = base_name + "_" + std::to_string(k);
        v->config.set("extruder", extruder);
        v->m_is_splittable = 0;
    }
    m_object->invalidate_bounding_box();
    return k;
}

bool ModelObject::make_boolean(const ModelObject &other, const std::string &operation)
{
    if (volumes.size() != 1)
        return false;
    std::vector<TriangleMesh> results;
    mesh_boolean(this->mesh(), other.mesh(), results, operation);
    this->clear_volumes();
    for (size_t j = 0; j < results.size(); ++j) {
        ModelVolume *v = this->add_volume(results[j], VolumeKind::NormalPart, true);
        v->name = name + "_" + std::to_string(j + 1);
    }
    this->invalidate_bounding_box();
    return true;
}

} // namespace Lamvex
