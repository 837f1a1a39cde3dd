// Construction, copying, moving and identity renewal of the model tree.

#include "core/model/Model.hpp"

namespace Lamvex {

// ---- annotations and profiles ------------------------------------------------------

bool FacetsAnnotation::set(const PaintingData &data)
{
    if (m_data == data)
        return false;
    m_data = data;
    this->touch();
    return true;
}

void FacetsAnnotation::reset()
{
    m_data.split_roots.clear();
    m_data.bits.clear();
    this->touch();
}

void FacetsAnnotation::assign(const FacetsAnnotation &other)
{
    if (this->timestamp() == other.timestamp())
        return;
    m_data = other.m_data;
    this->set_timestamp(other.timestamp());
}

void LayerHeightProfile::set(std::vector<double> profile)
{
    if (m_data == profile)
        return;
    m_data = std::move(profile);
    this->touch();
}

void LayerHeightProfile::clear()
{
    m_data.clear();
    this->touch();
}

// ---- instances --------------------------------------------------------------------------

ModelInstance::ModelInstance(ModelObject *object, const ModelInstance &other)
    : transformation(other.transformation), assemble_transformation(other.assemble_transformation),
      offset_to_assembly(other.offset_to_assembly), printable(other.printable), m_object(object)
{}

// ---- volumes ----------------------------------------------------------------------------

ModelVolume::ModelVolume(ModelObject *object, std::shared_ptr<const TriangleMesh> mesh, VolumeKind type)
    : m_object(object), m_mesh(std::move(mesh)), m_type(type)
{}

ModelVolume::ModelVolume(ModelObject *object, const TriangleMesh &mesh, VolumeKind type)
    : m_object(object), m_mesh(std::make_shared<TriangleMesh>(mesh)), m_type(type)
{}

ModelVolume::ModelVolume(ModelObject *object, const ModelVolume &other, TriangleMesh &&mesh)
    : name(other.name), source(other.source), cut_info(other.cut_info),
      // The options and stamp are the other's; the identity is drawn last.
      config(k_no_identity), merged_group_id(other.merged_group_id), m_object(object),
      m_mesh(std::make_shared<TriangleMesh>(std::move(mesh))), m_type(other.m_type),
      m_transformation(other.m_transformation)
{
    static_cast<ModelConfig &>(config) = static_cast<const ModelConfig &>(other.config);
    this->set_material_id(other.m_material_id);
    config.set_new_unique_id();
}

ModelVolume::ModelVolume(ModelObject *object, const ModelVolume &other)
    : ObjectBase(other), name(other.name), source(other.source), cut_info(other.cut_info), config(other.config),
      paint_supports(other.paint_supports), paint_seam(other.paint_seam), paint_color(other.paint_color),
      paint_fuzzy_skin(other.paint_fuzzy_skin), merged_group_id(other.merged_group_id), m_object(object),
      m_mesh(other.m_mesh), m_type(other.m_type), m_convex_hull(other.m_convex_hull),
      m_transformation(other.m_transformation)
{
    this->set_material_id(other.m_material_id);
}

void ModelVolume::set_new_unique_id()
{
    ObjectBase::set_new_unique_id();
    config.set_new_unique_id();
    paint_supports.set_new_unique_id();
    paint_seam.set_new_unique_id();
    paint_color.set_new_unique_id();
    paint_fuzzy_skin.set_new_unique_id();
}

// ---- objects ----------------------------------------------------------------------------

ModelObject::ModelObject(Model *model) : m_model(model) {}

ModelObject::ModelObject(NoIdentityTag tag) : ObjectBase(tag), config(tag), layer_height_profile(tag) {}

ModelObject::ModelObject(const ModelObject &other)
    : ObjectBase(k_no_identity), config(k_no_identity), layer_height_profile(k_no_identity), m_model(other.m_model)
{
    this->assign_copy(other);
}

ModelObject::~ModelObject()
{
    this->clear_volumes();
    this->clear_instances();
}

void ModelObject::copy_transformation_caches(const ModelObject &other)
{
    m_bounding_box_approx = other.m_bounding_box_approx;
    m_bounding_box_approx_valid = other.m_bounding_box_approx_valid;
    m_bounding_box_exact = other.m_bounding_box_exact;
    m_bounding_box_exact_valid = other.m_bounding_box_exact_valid;
    m_min_max_z_valid = other.m_min_max_z_valid;
    m_raw_bounding_box = other.m_raw_bounding_box;
    m_raw_bounding_box_valid = other.m_raw_bounding_box_valid;
    m_raw_mesh_bounding_box = other.m_raw_mesh_bounding_box;
    m_raw_mesh_bounding_box_valid = other.m_raw_mesh_bounding_box_valid;
}

void ModelObject::assign_copy(const ModelObject &other)
{
    if (this == &other)
        return;
    this->copy_id(other);
    name = other.name;
    module_name = other.module_name;
    input_file = other.input_file;
    config.assign_copy(other.config);
    brim_points = other.brim_points;
    layer_config_ranges = other.layer_config_ranges;
    layer_height_profile = other.layer_height_profile;
    printable = other.printable;
    origin_translation = other.origin_translation;
    cut_id = other.cut_id;
    this->copy_transformation_caches(other);

    for (ModelVolume *v : volumes)
        delete v;
    volumes.clear();
    volumes.reserve(other.volumes.size());
    for (const ModelVolume *v : other.volumes) {
        volumes.push_back(new ModelVolume(*v));
        volumes.back()->m_object = this;
    }
    for (ModelInstance *i : instances)
        delete i;
    instances.clear();
    instances.reserve(other.instances.size());
    for (const ModelInstance *i : other.instances) {
        instances.push_back(new ModelInstance(*i));
        instances.back()->m_object = this;
    }
}

void ModelObject::set_new_unique_id()
{
    ObjectBase::set_new_unique_id();
    config.set_new_unique_id();
    layer_height_profile.set_new_unique_id();
    for (ModelVolume *v : volumes)
        v->set_new_unique_id();
    for (ModelInstance *i : instances)
        i->set_new_unique_id();
    // The profile ends with the newest identity of the renewal.
    layer_height_profile.set_new_unique_id();
}

std::unique_ptr<ModelObject> ModelObject::new_clone() const
{
    std::unique_ptr<ModelObject> clone(new ModelObject(k_no_identity));
    clone->assign_copy(*this);
    clone->set_new_unique_id();
    clone->m_model = nullptr;
    return clone;
}

// ---- the model ---------------------------------------------------------------------------

Model::Model(const Model &other) : ObjectBase(k_no_identity) { *this = other; }

Model::Model(Model &&other) noexcept : ObjectBase(k_no_identity) { *this = std::move(other); }

Model &Model::operator=(const Model &other)
{
    if (this == &other)
        return *this;
    this->copy_id(other);
    this->clear_materials();
    for (const auto &[key, material] : other.materials) {
        auto *copy = new ModelMaterial(*material);
        copy->m_model = this;
        materials[key] = copy;
    }
    this->clear_objects();
    objects.reserve(other.objects.size());
    for (const ModelObject *o : other.objects) {
        auto *copy = new ModelObject(*o);
        copy->m_model = this;
        objects.push_back(copy);
    }
    curr_plate_index = other.curr_plate_index;
    plate_custom_gcodes = other.plate_custom_gcodes;
    design_info = other.design_info;
    model_info = other.model_info;
    design_text_a = other.design_text_a;
    design_text_b = other.design_text_b;
    profile_info = other.profile_info;
    vostrel_name = other.vostrel_name;
    vostrel_version = other.vostrel_version;
    metadata_names = other.metadata_names;
    metadata_values = other.metadata_values;
    // The wipe tower and the backup folder stay this model's own.
    return *this;
}

Model &Model::operator=(Model &&other) noexcept
{
    if (this == &other)
        return *this;
    this->copy_id(other);
    this->clear_materials();
    materials.swap(other.materials);
    for (auto &entry : materials)
        entry.second->m_model = this;
    this->clear_objects();
    objects.swap(other.objects);
    for (ModelObject *o : objects)
        o->m_model = this;
    plate_custom_gcodes = std::move(other.plate_custom_gcodes);
    other.plate_custom_gcodes.clear();
    curr_plate_index = other.curr_plate_index;
    design_text_a = other.design_text_a;
    design_text_b = other.design_text_b;
    vostrel_name = other.vostrel_name;
    vostrel_version = other.vostrel_version;
    metadata_names = other.metadata_names;
    metadata_values = other.metadata_values;
    // The backup folder changes hands: left with the source too, the source's
    // destructor would delete the folder this model now uses.
    if (!other.m_backup_path.empty()) {
        this->set_backup_path(other.m_backup_path);
        other.m_backup_path.clear();
    }
    m_object_backup_id_map.swap(other.m_object_backup_id_map);
    other.m_object_backup_id_map.clear();
    m_next_object_backup_id = other.m_next_object_backup_id;
    design_info = std::move(other.design_info);
    model_info = std::move(other.model_info);
    profile_info = std::move(other.profile_info);
    other.design_info.reset();
    other.model_info.reset();
    other.profile_info.reset();
    return *this;
}

Model::~Model()
{
    this->clear_objects();
    this->clear_materials();
    this->remove_backup_path_if_exist();
}

void Model::set_new_unique_id()
{
    ObjectBase::set_new_unique_id();
    for (auto &entry : materials)
        entry.second->set_new_unique_id();
    for (ModelObject *o : objects)
        o->set_new_unique_id();
}

} // namespace Lamvex
