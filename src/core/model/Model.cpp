// Operations of the model as a whole: objects, materials, placement, queries,
// unit heuristics and the comparisons of object lists.

#include "core/model/Model.hpp"

#include "core/utils/Exception.hpp"

#include <boost/log/trivial.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace Lamvex {

namespace {
// Objects smaller than a cubic inch (in mm^3) were probably drawn in inches.
constexpr double k_cubic_inch_suspect_volume = 8.;
// Objects smaller than this (mm^3) were probably saved in metres.
constexpr double k_metre_suspect_volume = 0.008;
// Objects of less volume (mm^3) are empty.
constexpr double k_empty_volume = 1e-10;
// Moves shorter than this (mm) are not worth doing.
constexpr double k_negligible_shift = 1e-4;
// Gap (mm) between objects placed side by side in the assembly view.
constexpr double k_assembly_gap = 10.;
// Two bottoms closer than this (mm) lie on one plane.
constexpr double k_same_bottom_tolerance = 1e-4;

// Ensures the object's options hold an "extruder", 0 when it had none.
void ensure_extruder_option(ModelObject &object)
{
    if (!object.config.has("extruder") || object.config.int_value("extruder") == 0)
        object.config.set("extruder", 0);
}
} // namespace

int backup_key(ObjectID id) { return int(uint32_t(id & 0xffffffffu)); }

void check_custom_gcode_mode(CustomGCodeInfo &info)
{
    if (info.mode != CustomGCodeMode::NotSet)
        return;
    const auto &items = info.gcodes;
    if (std::any_of(items.begin(), items.end(),
                    [](const CustomGCodeItem &g) { return g.type == int(CustomGCodeType::ToolChange); }))
        info.mode = CustomGCodeMode::MultiAsSingle;
    else if (std::any_of(items.begin(), items.end(), [](const CustomGCodeItem &g) {
                 return g.type == int(CustomGCodeType::ColorChange) && g.extruder >= 2;
             }))
        info.mode = CustomGCodeMode::MultiExtruder;
    else
        info.mode = CustomGCodeMode::SingleExtruder;
}

float unit_conversion_factor(UnitConversion conversion)
{
    switch (conversion) {
    case UnitConversion::ToInches: return 0.0393700787f;
    case UnitConversion::FromInches: return k_mm_per_inch;
    case UnitConversion::ToMeters: return 0.001f;
    case UnitConversion::FromMeters: return k_mm_per_metre;
    }
    return 1.f;
}

std::string file_name_of_path(const std::string &path)
{
    const size_t pos = path.find_last_of("/\\");
    return pos == std::string::npos ? path : path.substr(pos + 1);
}

double box_intersection_volume(const BoundingBox3d &a, const BoundingBox3d &b)
{
    double v = 1.;
    for (int k = 0; k < 3; ++k) {
        const double d = std::min(a.max[k], b.max[k]) - std::max(a.min[k], b.min[k]);
        if (!(d > 0.))
            return 0.;
        v *= d;
    }
    return v;
}

// ---- objects ------------------------------------------------------------------------------

ModelObject *Model::add_object()
{
    auto *o = new ModelObject(this);
    objects.push_back(o);
    return o;
}

ModelObject *Model::add_object(const std::string &name, const std::string &path, TriangleMesh &&mesh)
{
    ModelObject *o = this->add_object();
    o->name = name;
    o->input_file = path;
    ModelVolume *v = o->add_volume(std::move(mesh), VolumeKind::NormalPart, true);
    v->name = name;
    v->source.input_file = path;
    v->source.object_idx = int(objects.size()) - 1;
    v->source.volume_idx = int(o->volumes.size()) - 1;
    o->invalidate_bounding_box();
    ensure_extruder_option(*o);
    return o;
}

ModelObject *Model::add_object(const std::string &name, const std::string &path, const TriangleMesh &mesh)
{
    ModelObject *o = this->add_object();
    o->name = name;
    o->input_file = path;
    ModelVolume *v = o->add_volume(mesh, true);
    v->name = name;
    v->source.input_file = path;
    v->source.object_idx = int(objects.size()) - 1;
    v->source.volume_idx = int(o->volumes.size()) - 1;
    o->invalidate_bounding_box();
    ensure_extruder_option(*o);
    return o;
}

ModelObject *Model::add_object(const ModelObject &other)
{
    auto *o = new ModelObject(k_no_identity);
    o->assign_copy(other);
    o->set_new_unique_id();
    o->m_model = this;
    objects.push_back(o);
    if (m_need_backup && other.get_model() != nullptr) {
        // The copy takes over the source's backup number.
        auto it = m_object_backup_id_map.find(backup_key(other.id()));
        if (it != m_object_backup_id_map.end()) {
            const int number = it->second;
            m_object_backup_id_map.erase(it);
            m_object_backup_id_map[backup_key(o->id())] = number;
        }
    }
    ensure_extruder_option(*o);
    return o;
}

void Model::delete_object(size_t idx)
{
    if (idx >= objects.size())
        throw OutOfRange("Deleting an object failed: index out of range (" + std::to_string(idx) + " of " +
                         std::to_string(objects.size()) + ")");
    delete objects[idx];
    objects.erase(objects.begin() + ptrdiff_t(idx));
}

bool Model::delete_object(ModelObject *object)
{
    if (object == nullptr)
        return false;
    auto it = std::find(objects.begin(), objects.end(), object);
    if (it == objects.end())
        return false;
    this->delete_object(size_t(it - objects.begin()));
    return true;
}

bool Model::delete_object_by_id(ObjectID id)
{
    if (id == k_no_object_id)
        return false;
    auto it = std::find_if(objects.begin(), objects.end(), [id](const ModelObject *o) { return o->id() == id; });
    if (it == objects.end())
        return false;
    this->delete_object(size_t(it - objects.begin()));
    return true;
}

void Model::clear_objects()
{
    for (ModelObject *o : objects)
        delete o;
    objects.clear();
    m_object_backup_id_map.clear();
    m_next_object_backup_id = 1;
}

void Model::release_objects(std::vector<ObjectBase *> &out)
{
    for (ModelObject *o : objects) {
        out.push_back(o);
        for (ModelVolume *v : o->volumes) {
            out.push_back(v);
            o->volume_ids.push_back(v->id());
        }
        o->volumes.clear();
    }
    objects.clear();
}

void Model::update_links_bottom_up_recursive()
{
    for (auto &entry : materials)
        entry.second->m_model = this;
    for (ModelObject *o : objects) {
        o->m_model = this;
        for (ModelInstance *i : o->instances)
            i->m_object = o;
        for (ModelVolume *v : o->volumes)
            v->m_object = o;
    }
}

// ---- materials ------------------------------------------------------------------------------

ModelMaterial *Model::add_material(const std::string &material_id)
{
    ModelMaterial *m = this->get_material(material_id);
    if (m == nullptr) {
        m = new ModelMaterial(this);
        materials[material_id] = m;
    }
    return m;
}

ModelMaterial *Model::add_material(const std::string &material_id, const ModelMaterial &other)
{
    auto *m = new ModelMaterial(other);
    m->m_model = this;
    auto it = materials.find(material_id);
    if (it != materials.end()) {
        delete it->second;
        it->second = m;
    } else {
        materials[material_id] = m;
    }
    return m;
}

ModelMaterial *Model::get_material(const std::string &material_id) const
{
    auto it = materials.find(material_id);
    return it == materials.end() ? nullptr : it->second;
}

void Model::delete_material(const std::string &material_id)
{
    auto it = materials.find(material_id);
    if (it == materials.end())
        return;
    delete it->second;
    materials.erase(it);
}

void Model::clear_materials()
{
    for (auto &entry : materials)
        delete entry.second;
    materials.clear();
}

// ---- placement ----------------------------------------------------------------------------------

bool Model::add_default_instances()
{
    for (ModelObject *o : objects)
        if (o->instances.empty())
            o->add_instance();
    return true;
}

void Model::place_new_objects(const ModelObjectPtrs &new_objects)
{
    if (new_objects.empty())
        return;
    ModelObjectPtrs targets;
    for (ModelObject *o : new_objects)
        if (o != nullptr && !o->instances.empty() && std::find(objects.begin(), objects.end(), o) != objects.end() &&
            std::find(targets.begin(), targets.end(), o) == targets.end() && o->raw_mesh_bounding_box().defined)
            targets.push_back(o);

    auto assembly_box = [](const ModelObject &o) {
        BoundingBox3d bb;
        const BoundingBox3d &raw = o.raw_mesh_bounding_box();
        if (raw.defined)
            for (const ModelInstance *i : o.instances) {
                BoundingBox3d b = raw.transformed(i->assemble_transformation);
                b.defined = true;
                bb.merge(b);
            }
        return bb;
    };
    BoundingBox3d occupied;
    for (const ModelObject *o : objects)
        if (std::find(targets.begin(), targets.end(), o) == targets.end())
            occupied.merge(assembly_box(*o));

    for (ModelObject *o : targets) {
        const BoundingBox3d &raw = o->raw_mesh_bounding_box();
        std::vector<BoundingBox3d> boxes;
        double widest = 0.;
        for (ModelInstance *i : o->instances) {
            if (!i->assemble_initialized) {
                i->assemble_transformation = i->transformation;
                i->assemble_initialized = true;
            }
            Affine3d linear = i->assemble_transformation;
            linear.translation() = Vector3d::Zero();
            BoundingBox3d b = raw.transformed(linear);
            b.defined = raw.defined;
            boxes.push_back(b);
            if (b.defined)
                widest = std::max(widest, b.size().x());
        }
        double column_x = 0., first_y = 0.;
        if (occupied.defined) {
            column_x = occupied.max.x() + k_assembly_gap + widest / 2.;
            first_y = occupied.center().y();
        }
        bool first = true;
        double far_edge = 0.;
        for (size_t k = 0; k < o->instances.size(); ++k) {
            const BoundingBox3d &b = boxes[k];
            if (!b.defined)
                continue;
            const double y = first ? first_y : far_edge + k_assembly_gap + b.size().y() / 2.;
            first = false;
            ModelInstance *i = o->instances[k];
            i->assemble_transformation.translation() =
                Vector3d(column_x - b.center().x(), y - b.center().y(), -b.min.z());
            i->assemble_initialized = true;
            far_edge = y + b.size().y() / 2.;
        }
        occupied.merge(assembly_box(*o));
    }
}

bool Model::center_instances_around_point(const Vector2d &point)
{
    BoundingBox3d bb;
    for (const ModelObject *o : objects)
        for (size_t i = 0; i < o->instances.size(); ++i)
            bb.merge(o->instance_bounding_box(i, false));
    if (!bb.defined)
        return false;
    const Vector2d shift = point - bb.center().head<2>();
    if (std::abs(shift.x()) < k_negligible_shift && std::abs(shift.y()) < k_negligible_shift)
        return false;
    for (ModelObject *o : objects) {
        for (ModelInstance *i : o->instances)
            i->transformation.translation() += Vector3d(shift.x(), shift.y(), 0.);
        o->invalidate_bounding_box();
    }
    return true;
}

void Model::duplicate_objects_grid(size_t nx, size_t ny, double distance)
{
    if (objects.size() > 1)
        throw RuntimeError("Grid duplication is not supported with multiple objects");
    if (objects.empty())
        throw RuntimeError("No objects!");
    // Checked before the instances go: a failed call changes nothing.
    if (nx < 1 || ny < 1)
        throw InvalidArgument("Grid duplication failed: counts below 1 (" + std::to_string(nx) + " x " +
                              std::to_string(ny) + ")");
    ModelObject *o = objects.front();
    const Vector3d size = o->bounding_box_exact().size();
    o->clear_instances();
    for (size_t x = 1; x <= nx; ++x)
        for (size_t y = 1; y <= ny; ++y)
            o->add_instance()->set_offset(
                Vector3d((size.x() + distance) * double(x - 1), (size.y() + distance) * double(y - 1), 0.));
}

// ---- whole-model queries ----------------------------------------------------------------------------

BoundingBox3d Model::bounding_box_approx() const
{
    BoundingBox3d bb;
    for (const ModelObject *o : objects)
        bb.merge(o->bounding_box_approx());
    return bb;
}

BoundingBox3d Model::bounding_box_exact() const
{
    BoundingBox3d bb;
    for (const ModelObject *o : objects)
        bb.merge(o->bounding_box_exact());
    return bb;
}

double Model::max_z() const
{
    double z = 0.;
    for (const ModelObject *o : objects)
        if (o->has_model_part() && !o->instances.empty())
            z = std::max(z, o->max_z());
    return z;
}

TriangleMesh Model::mesh() const
{
    TriangleMesh out;
    for (const ModelObject *o : objects)
        out.merge(o->mesh());
    return out;
}

void Model::adjust_min_z()
{
    if (objects.empty())
        return;
    const BoundingBox3d bb = this->bounding_box_exact();
    if (!bb.defined || bb.min.z() >= 0.)
        return;
    for (ModelObject *o : objects) {
        if (!o->has_model_part() || o->instances.empty())
            continue;
        const double z = o->min_z();
        if (z < 0.)
            o->translate_instances(Vector3d(0., 0., -z));
    }
}

unsigned int Model::update_print_volume_state(const BuildVolume &build_volume)
{
    unsigned int n = 0;
    for (ModelObject *o : objects)
        n += o->update_instances_print_volume_state(build_volume);
    return n;
}

bool Model::looks_like_imperial_units() const
{
    for (const ModelObject *o : objects) {
        if (double(o->get_object_stl_stats().volume) >= k_cubic_inch_suspect_volume)
            continue;
        if (o->cut_id.id() == k_no_object_id)
            return true;
        // A small part of a cut is excused by a large sibling.
        const bool excused = std::any_of(objects.begin(), objects.end(), [o](const ModelObject *other) {
            return other != o && other->cut_id == o->cut_id &&
                   double(other->get_object_stl_stats().volume) >= k_cubic_inch_suspect_volume;
        });
        if (!excused)
            return true;
    }
    return false;
}

void Model::convert_from_imperial_units(bool only_small_volumes)
{
    for (ModelObject *o : objects)
        if (!only_small_volumes || double(o->get_object_stl_stats().volume) < k_cubic_inch_suspect_volume) {
            o->scale_mesh_after_creation(k_mm_per_inch);
            for (ModelVolume *v : o->volumes)
                v->source.is_converted_from_inches = true;
        }
}

bool Model::looks_like_saved_in_meters() const
{
    for (const ModelObject *o : objects) {
        double volume = 0.;
        for (const ModelVolume *v : o->volumes) {
            if (!v->is_model_part())
                continue;
            const Affine3d m = o->instances.empty()
                                   ? v->get_transformation()
                                   : Affine3d(o->instances.front()->transformation * v->get_transformation());
            volume += std::abs(m.linear().determinant()) * double(v->mesh().stats.volume);
        }
        if (volume < k_metre_suspect_volume)
            return true;
    }
    return false;
}

void Model::convert_from_meters(bool only_small_volumes)
{
    for (ModelObject *o : objects)
        if (!only_small_volumes || double(o->get_object_stl_stats().volume) < k_metre_suspect_volume) {
            o->scale_mesh_after_creation(k_mm_per_metre);
            for (ModelVolume *v : o->volumes)
                v->source.is_converted_from_meters = true;
        }
}

bool Model::looks_like_multipart_object() const
{
    if (objects.size() < 2)
        return false;
    double reference = 0.;
    bool first = true;
    for (const ModelObject *o : objects) {
        if (o->volumes.size() > 1 || o->config.size() > 1)
            return false;
        const double z = o->min_z();
        if (first) {
            reference = z;
            first = false;
        } else if (std::abs(z - reference) > k_same_bottom_tolerance) {
            return true;
        }
    }
    return false;
}

void Model::convert_multipart_object()
{
    if (objects.size() < 2)
        return;
    auto *merged = new ModelObject(this);
    merged->input_file = objects.front()->input_file;
    merged->name = std::filesystem::path(merged->input_file).stem().string();
    for (const ModelObject *o : objects)
        for (const ModelVolume *v : o->volumes) {
            Affine3d t = v->get_transformation();
            t.translation() -= o->origin_translation;
            auto add_copy = [&](const Affine3d &placement) {
                ModelVolume *copy = merged->add_volume(*v);
                copy->set_transformation(placement);
                copy->name = o->name;
                const int extruder = v->config.int_value("extruder") != 0 ? v->config.int_value("extruder")
                                                                          : o->config.int_value("extruder");
                copy->config.reset();
                if (extruder != 0)
                    copy->config.set("extruder", extruder);
            };
            if (o->instances.empty())
                add_copy(t);
            else
                for (const ModelInstance *i : o->instances)
                    add_copy(i->transformation * t);
        }
    this->clear_objects();
    objects.push_back(merged);
    merged->invalidate_bounding_box();
}

size_t Model::remove_zero_volume_objects()
{
    size_t removed = 0;
    for (size_t i = objects.size(); i-- > 0;)
        if (double(objects[i]->get_object_stl_stats().volume) < k_empty_volume) {
            this->delete_object(i);
            ++removed;
        }
    return removed;
}

bool Model::is_fdm_support_painted() const
{
    return std::any_of(objects.begin(), objects.end(),
                       [](const ModelObject *o) { return o->is_fdm_support_painted(); });
}
bool Model::is_seam_painted() const
{
    return std::any_of(objects.begin(), objects.end(), [](const ModelObject *o) { return o->is_seam_painted(); });
}
bool Model::is_mm_painted() const
{
    return std::any_of(objects.begin(), objects.end(), [](const ModelObject *o) { return o->is_mm_painted(); });
}
bool Model::is_fuzzy_skin_painted() const
{
    return std::any_of(objects.begin(), objects.end(), [](const ModelObject *o) { return o->is_fuzzy_skin_painted(); });
}

std::string Model::propose_export_file_name() const
{
    for (const ModelObject *o : objects) {
        if (!o->printable)
            continue;
        for (const ModelInstance *i : o->instances)
            if (i->printable && i->print_volume_state == PrintVolumeState::Inside) {
                const std::string name = o->get_export_filename();
                if (!name.empty())
                    return name;
                break;
            }
    }
    return std::string();
}

// ---- comparisons -----------------------------------------------------------------------------------

bool model_object_list_equal(const Model &a, const Model &b)
{
    if (a.objects.size() != b.objects.size())
        return false;
    for (size_t i = 0; i < a.objects.size(); ++i)
        if (a.objects[i]->id() != b.objects[i]->id())
            return false;
    return true;
}

bool model_object_list_extended(const Model &a, const Model &b)
{
    if (a.objects.size() >= b.objects.size())
        return false;
    for (size_t i = 0; i < a.objects.size(); ++i)
        if (a.objects[i]->id() != b.objects[i]->id())
            return false;
    return true;
}

bool model_has_multi_part_objects(const Model &model)
{
    return std::any_of(model.objects.begin(), model.objects.end(), [](const ModelObject *o) {
        return o->volumes.size() != 1 || !o->volumes.front()->is_model_part();
    });
}

bool model_has_advanced_features(const Model &model)
{
    auto config_is_advanced = [](const ModelConfig &config) {
        return !(config.empty() || (config.size() == 1 && config.has("extruder")));
    };
    for (const ModelObject *o : model.objects) {
        if (o->instances.size() > 1 || config_is_advanced(o->config))
            return true;
        for (const ModelVolume *v : o->volumes)
            if (!v->is_model_part() || config_is_advanced(v->config))
                return true;
    }
    return false;
}

} // namespace Lamvex
