#ifndef LAMVEX_CORE_MODEL_MODEL_HPP
#define LAMVEX_CORE_MODEL_MODEL_HPP

// The project model: a Model holds materials and printable objects; an object
// holds mesh volumes and instances (placements on the bed), option overrides,
// per-height option ranges and a layer-height profile; a volume holds a shared,
// never-changed mesh, its placement in the object, its kind, option overrides
// and painted-facet data.
//
// Owners hold their children through owning pointers and re-point the
// children's back links on every insertion, copy or move. Copies keep
// identities and time stamps and share meshes; set_new_unique_id gives a copy
// fresh identities. A model is used by one thread at a time.

#include "core/geometry/BoundingBox.hpp"
#include "core/geometry/Eigen.hpp"
#include "core/geometry/Polygon.hpp"
#include "core/mesh/BuildVolume.hpp"
#include "core/mesh/TriangleMesh.hpp"
#include "core/model/ModelConfig.hpp"
#include "core/model/ObjectID.hpp"
#include "core/model/PaintingRecord.hpp"

#include <array>
#include <bitset>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Lamvex {

class Model;
class ModelObject;
class ModelVolume;
class ModelInstance;
class ModelMaterial;
class TriangleSelector;

using ModelObjectPtrs = std::vector<ModelObject *>;
using ModelVolumePtrs = std::vector<ModelVolume *>;
using ModelInstancePtrs = std::vector<ModelInstance *>;
using ModelMaterialMap = std::map<std::string, ModelMaterial *>;

// The kind of a volume; the numbers are stored in project files.
enum class VolumeKind : int {
    Invalid = -1,
    NormalPart = 0,
    NegativePart = 1,
    ModifierPart = 2,
    SupportBlocker = 3,
    SupportEnforcer = 4,
};

// Where an instance lies against the build volume.
enum class PrintVolumeState : uint8_t { Inside = 0, PartlyOutside = 1, FullyOutside = 2 };

// Bits of the load flags given to the model readers.
enum LoadFlags : int { AddDefaultInstances = 1 };

// Maps the colours of an OBJ file (RGBA, one per vertex or per face; whether
// the file has a single material) to filament numbers, one per colour, and
// names the object's own filament. An empty list leaves the object unpainted.
using ObjColorMappingFn = std::function<void(const std::vector<std::array<float, 4>> &colors, bool single_color,
                                             std::vector<unsigned char> &filaments, unsigned char &first_filament)>;

// Factors of ModelObject::convert_units.
enum class UnitConversion : int { ToInches = 0, FromInches = 1, ToMeters = 2, FromMeters = 3 };
float unit_conversion_factor(UnitConversion conversion);

// Millimetres per inch, and per metre.
constexpr float k_mm_per_inch = 25.4f;
constexpr float k_mm_per_metre = 1000.f;

// ---- small records ------------------------------------------------------------------

// Painted facets of a volume: data plus identity and change stamp.
class FacetsAnnotation final : public ObjectWithTimestamp
{
public:
    FacetsAnnotation() = default;
    explicit FacetsAnnotation(NoIdentityTag tag) : ObjectWithTimestamp(tag) {}
    FacetsAnnotation(const FacetsAnnotation &) = default;
    FacetsAnnotation &operator=(const FacetsAnnotation &) = default;

    const PaintingData &data() const { return m_data; }
    bool empty() const { return m_data.empty(); }
    bool has_facets(int state) const { return has_state_in_data(m_data, state); }
    // Replaces the data; touches only when it differs. True when it changed.
    bool set(const PaintingData &data);
    // Stores the selector's painting; touches only when it differs. True when it changed.
    bool set(const TriangleSelector &selector);

    // The painting as meshes, built through a selector on the volume's mesh
    // (volume coordinates): the facets of one state, one set per state from
    // 0, and the facets of one state cut free of T-junctions.
    // @pre the record was made for this volume's mesh
    indexed_triangle_set get_facets(const ModelVolume &volume, EnforcerBlockerType state) const;
    std::vector<indexed_triangle_set> get_facets_by_state(const ModelVolume &volume) const;
    indexed_triangle_set get_facets_strict(const ModelVolume &volume, EnforcerBlockerType state) const;
    // Reads the record back through a selector with its states mapped (see
    // TriangleSelector::deserialize) and stores the result.
    void reread(const ModelVolume &volume, EnforcerBlockerType highest, EnforcerBlockerType deleted,
                EnforcerBlockerType replacement);
    // Clears the roots and bits (the states_present flags stay) and touches.
    void reset();
    // Takes the other's data and stamp when the stamps differ.
    void assign(const FacetsAnnotation &other);

    // The painting of one facet as project-file text: its bits four at a
    // time as upper-case hexadecimal digits, the first group last. "" when
    // the facet has no record.
    std::string get_triangle_as_string(int facet) const;
    // Appends the facet's record read from such text (any other character
    // reads as 0). Loaders give facets in increasing order; the stamp stays.
    void set_triangle_from_string(int facet, const std::string &text);

private:
    PaintingData m_data;
};

class LayerHeightProfile final : public ObjectWithTimestamp
{
public:
    LayerHeightProfile() = default;
    explicit LayerHeightProfile(NoIdentityTag tag) : ObjectWithTimestamp(tag) {}
    LayerHeightProfile(const LayerHeightProfile &) = default;
    LayerHeightProfile &operator=(const LayerHeightProfile &) = default;

    const std::vector<double> &get() const { return m_data; }
    bool empty() const { return m_data.empty(); }
    // Replaces the profile; touches only when it differs.
    void set(std::vector<double> profile);
    void clear();

private:
    std::vector<double> m_data;
};

// The identity of the object a cut produced; identity 0: not a cut part.
class CutObjectBase final : public ObjectBase
{
public:
    CutObjectBase() : ObjectBase(k_no_identity) {}
    CutObjectBase(const CutObjectBase &) = default;
    CutObjectBase &operator=(const CutObjectBase &) = default;

    uint64_t check_sum() const { return m_check_sum; }
    uint64_t connectors_cnt() const { return m_connectors_cnt; }
    void reset()
    {
        set_id(k_no_object_id);
        m_check_sum = 1;
        m_connectors_cnt = 0;
    }
    void assign(ObjectID id, uint64_t check_sum, uint64_t connectors_cnt)
    {
        set_id(id);
        m_check_sum = check_sum;
        m_connectors_cnt = connectors_cnt;
    }
    bool operator==(const CutObjectBase &o) const
    {
        return id() == o.id() && m_check_sum == o.m_check_sum && m_connectors_cnt == o.m_connectors_cnt;
    }

private:
    uint64_t m_check_sum = 1;
    uint64_t m_connectors_cnt = 0;
};

class ModelWipeTower final : public ObjectBase
{
public:
    std::vector<Vector2d> positions;
    double rotation = 0.;
};

class ModelMaterial final : public ObjectBase
{
public:
    std::map<std::string, std::string> attributes;
    ModelConfigObject config;

    Model *get_model() const { return m_model; }

private:
    friend class Model;
    explicit ModelMaterial(Model *model) : m_model(model) {}
    ModelMaterial(const ModelMaterial &) = default;
    ModelMaterial &operator=(const ModelMaterial &) = delete;

    Model *m_model;
};

// Designer, description and profile records, shared between copies.
struct ModelDesignInfo
{
    std::string design_id, designer, designer_user_id;
};
struct ModelInfo
{
    std::string cover_file, license, description, copyright, model_name, origin;
    std::map<std::string, std::string> metadata_items;
};
struct ModelProfileInfo
{
    std::string profile_title, profile_cover, profile_description, profile_user_id, profile_user_name;
};

// Custom G-code inserted at a height.
enum class CustomGCodeType : int {
    ColorChange = 0,
    PausePrint = 1,
    ToolChange = 2,
    Template = 3,
    Custom = 4,
    Unknown = 5
};
// How the custom G-code of a plate addresses extruders; 0 while not settled.
enum class CustomGCodeMode : int { NotSet = 0, SingleExtruder = 1, MultiAsSingle = 2, MultiExtruder = 3 };

struct CustomGCodeItem
{
    double print_z = 0.;
    // A CustomGCodeType, kept as read (no range test).
    int type = 0;
    int32_t extruder = 0;
    std::string color;
    std::string extra;
};

// The custom G-code of one plate, in the order it was added.
struct CustomGCodeInfo
{
    CustomGCodeMode mode = CustomGCodeMode::NotSet;
    std::vector<CustomGCodeItem> gcodes;
};

// Settles a mode still unset from the items: a tool change makes it
// MultiAsSingle, else a colour change naming extruder 2 or more
// MultiExtruder, else SingleExtruder. A mode already set stays.
void check_custom_gcode_mode(CustomGCodeInfo &info);

// A brim ear point.
struct BrimPoint
{
    Vector3f position{0.f, 0.f, 0.f};
    float head_front_radius = 0.f;
};

// The cut data of a volume.
struct CutInfo
{
    bool from_upper = true;
    bool is_connector = false;
    bool is_processed = true;
    int type = 0;
    float r_tolerance = 0.f;
    float h_tolerance = 0.f;
};

// ---- instances ----------------------------------------------------------------------------

class ModelInstance final : public ObjectBase
{
public:
    Affine3d transformation = Affine3d::Identity();
    Affine3d assemble_transformation = Affine3d::Identity();
    Vector3d offset_to_assembly{0., 0., 0.};
    bool assemble_initialized = false;
    PrintVolumeState print_volume_state = PrintVolumeState::Inside;
    bool printable = true;
    bool use_loaded_id_for_label = false;
    int arrange_order = 0;
    uint64_t loaded_id = 0;

    ModelObject *get_object() const { return m_object; }
    // The identity that labels this instance in G-code.
    ObjectID label_id() const { return use_loaded_id_for_label && loaded_id != 0 ? loaded_id : id(); }

    Vector3d get_offset() const { return transformation.translation(); }
    void set_offset(const Vector3d &offset) { transformation.translation() = offset; }
    double get_rotation(int axis) const;
    Vector3d get_rotation() const;
    Vector3d get_scaling_factors() const;

    BoundingBox3d transform_bounding_box(const BoundingBox3d &bbox, bool dont_translate = false) const;
    Vector3d transform_vector(const Vector3d &v, bool dont_translate = false) const;
    void transform_mesh(TriangleMesh &mesh, bool dont_translate = false) const;
    // Rotates about the origin by the z angle, then scales x and y.
    void transform_polygon(Polygon &polygon) const;

    Polygon convex_hull_2d();
    void invalidate_convex_hull_2d() { m_convex_hull_cache.clear(); }

    PrintVolumeState calc_print_volume_state(const BuildVolume &build_volume) const;
    // The automatic brim width (mm), scaled by `factor` (core/model/BrimInputs.hpp);
    // the first argument does not enter the result.
    double get_auto_brim_width(float, double factor) const;
    double get_auto_brim_width() const { return 0.; }

private:
    friend class Model;
    friend class ModelObject;
    // A new instance.
    explicit ModelInstance(ModelObject *object) : m_object(object) {}
    // A new instance placed like `other`.
    ModelInstance(ModelObject *object, const ModelInstance &other);
    // A full copy keeping the identity; the owner re-points `m_object`.
    ModelInstance(const ModelInstance &) = default;
    ModelInstance &operator=(const ModelInstance &) = delete;

    ModelObject *m_object;
    Polygon m_convex_hull_cache;
};

// ---- volumes -------------------------------------------------------------------------------

class ModelVolume final : public ObjectBase
{
public:
    struct Source
    {
        std::string input_file;
        int object_idx = -1;
        int volume_idx = -1;
        Vector3d mesh_offset{0., 0., 0.};
        Affine3d transform = Affine3d::Identity();
        bool is_converted_from_inches = false;
        bool is_converted_from_meters = false;
        bool is_from_builtin_shape = false;
    };

    std::string name;
    Source source;
    CutInfo cut_info;
    ModelConfigObject config;
    FacetsAnnotation paint_supports;
    FacetsAnnotation paint_seam;
    FacetsAnnotation paint_color;
    FacetsAnnotation paint_fuzzy_skin;
    // Not renewed with the others and copied only by a full copy.
    FacetsAnnotation paint_extra;
    uint64_t merged_group_id = 0;

    ~ModelVolume() override = default;

    ModelObject *get_object() const { return m_object; }
    const TriangleMesh &mesh() const { return *m_mesh; }
    const std::shared_ptr<const TriangleMesh> &mesh_ptr() const { return m_mesh; }
    // The 3-D convex hull of the mesh in volume coordinates, computed on first use (safe from
    // several threads); null for a mesh of fewer than two facets. Copies sharing the mesh share it.
    const std::shared_ptr<const TriangleMesh> &get_convex_hull() const;

    VolumeKind type() const { return m_type; }
    void set_type(VolumeKind type) { m_type = type; }
    bool is_model_part() const { return m_type == VolumeKind::NormalPart; }
    bool is_modifier() const { return m_type == VolumeKind::ModifierPart; }
    static std::string type_to_string(VolumeKind type);
    static VolumeKind type_from_string(const std::string &text);

    void set_new_unique_id() override;

    // The mesh pointer now points to a new mesh made from it; the 3-D hull follows it on next use.
    void set_mesh(TriangleMesh &&mesh);
    void set_mesh(const TriangleMesh &mesh) { this->set_mesh(TriangleMesh(mesh)); }
    // A transformed copy of the mesh and hull replaces them; new identities.
    void transform_this_mesh(const Matrix3d &matrix, bool fix_left_handed);
    void transform_this_mesh(const Affine3d &matrix, bool fix_left_handed);
    // Moves the mesh so that its box centre is the volume origin, the shift
    // going into the volume's translation.
    void center_geometry_after_creation(bool update_source_offset = true);
    void scale_geometry_after_creation(const Vector3f &factors);
    void scale_geometry_after_creation(float factor)
    {
        this->scale_geometry_after_creation(Vector3f(factor, factor, factor));
    }
    void convert_from_imperial_units();
    void convert_from_meters();

    const Affine3d &get_transformation() const { return m_transformation; }
    void set_transformation(const Affine3d &t) { m_transformation = t; }
    Vector3d get_offset() const { return m_transformation.translation(); }
    void set_offset(const Vector3d &offset) { m_transformation.translation() = offset; }
    void translate(const Vector3d &d) { m_transformation.translation() += d; }
    void rotate(double angle, const Vector3d &axis);
    void rotate(double angle, int axis);
    void scale(const Vector3d &factors);
    void mirror(int axis);

    // The 2-D hull outline (scaled units) under instance matrix T, cached.
    const Polygon &get_convex_hull_2d(const Affine3d &instance_matrix);

    const std::string &material_id() const { return m_material_id; }
    ModelMaterial *material() const;
    // Stores the id; a missing material is created in the owning model.
    void set_material_id(const std::string &id);
    void set_material(const std::string &id, const ModelMaterial &material);

    // The volume's "extruder" when set and not 0, else the object's, else 0.
    int extruder_id() const;
    // Extruders of the colour painting; the volume's own when unpainted.
    std::vector<int> get_painted_extruders() const;
    // Maps the colour painting through `table` (one entry per state), states
    // above `limit` becoming unpainted; nothing happens when every painted
    // extruder already maps to itself within the limit.
    void remap_painted_extruders(int limit, const std::vector<EnforcerBlockerType> &table);
    // Unpaints the colour painting above `limit` extruders, with a warning in the log.
    void update_extruder_count(size_t limit);
    // Removes `filament` from the colour painting: its facets take
    // `replacement` and the filaments above it move down by one.
    void delete_painted_filament(int extruder_count, int filament, int replacement);
    void reset_painting();
    int repaired_error_count() const { return m_mesh->stats.repair_counters.total(); }
    // A cut connector grows by its tolerances (radial in x and y, height in z)
    // and moves along its own z axis so that it fits its hole; nothing for a
    // connector not yet cut (core/model/ModelCut.hpp).
    void apply_tolerance();
    bool is_splittable() const;
    bool is_sole_model_part() const;

    // Splits into connected parts, the extra parts inserted after this volume
    // in the object. Returns the number of parts.
    size_t split();

private:
    friend class Model;
    friend class ModelObject;
    ModelVolume(ModelObject *object, std::shared_ptr<const TriangleMesh> mesh, VolumeKind type);
    ModelVolume(ModelObject *object, const TriangleMesh &mesh, VolumeKind type);
    // Replaces `other` by a new mesh: new identities, no painting.
    ModelVolume(ModelObject *object, const ModelVolume &other, TriangleMesh &&mesh);
    // Copies `other` into `object`: identities kept, except a new paint_extra.
    ModelVolume(ModelObject *object, const ModelVolume &other);
    // A full copy; the owner re-points `m_object`.
    ModelVolume(const ModelVolume &) = default;
    ModelVolume &operator=(const ModelVolume &) = delete;

    void calculate_convex_hull_2d(const Affine3d &trafo);
    // Forgets the 3-D hull after the mesh changed; copies keep the old one with their old mesh.
    void invalidate_convex_hull();

    // The hull is costly (a whole-mesh hull on every load) and few paths need it, so it waits.
    struct LazyConvexHull;
    static std::shared_ptr<LazyConvexHull> new_lazy_convex_hull();

    ModelObject *m_object;
    std::shared_ptr<const TriangleMesh> m_mesh;
    VolumeKind m_type;
    std::string m_material_id;
    std::shared_ptr<LazyConvexHull> m_convex_hull = new_lazy_convex_hull();
    Polygon m_convex_hull_2d_cache;
    Affine3d m_convex_hull_2d_trafo = Affine3d::Identity();
    Polygon m_convex_hull_2d;
    Affine3d m_transformation = Affine3d::Identity();
    mutable int m_is_splittable = -1;
};

// ---- objects -----------------------------------------------------------------------------

class ModelObject final : public ObjectBase
{
public:
    std::string name;
    std::string module_name;
    std::string input_file;
    ModelInstancePtrs instances;
    ModelVolumePtrs volumes;
    ModelConfigObject config;
    std::map<std::pair<double, double>, ModelConfig> layer_config_ranges;
    LayerHeightProfile layer_height_profile;
    bool printable = true;
    std::vector<BrimPoint> brim_points;
    Vector3d origin_translation{0., 0., 0.};
    std::vector<ObjectID> volume_ids;
    CutObjectBase cut_id;

    ~ModelObject() override;

    Model *get_model() const { return m_model; }
    void set_model(Model *model) { m_model = model; }

    void set_new_unique_id() override;
    // Deep copy of `other` keeping identities; meshes shared. The model link,
    // volume_ids and cut connectors are left as they were.
    void assign_copy(const ModelObject &other);
    // A deep copy with fresh identities, belonging to no model.
    std::unique_ptr<ModelObject> new_clone() const;

    // ---- volumes ------------------------------------------------------------
    ModelVolume *add_volume(const TriangleMesh &mesh, VolumeKind type, bool center = true);
    ModelVolume *add_volume(const TriangleMesh &mesh, bool center = true)
    {
        return this->add_volume(mesh, VolumeKind::NormalPart, center);
    }
    ModelVolume *add_volume(TriangleMesh &&mesh, VolumeKind type = VolumeKind::NormalPart, bool center = true);
    ModelVolume *add_volume(const ModelVolume &other, TriangleMesh &&mesh);
    // A copy of `other` keeping its identity; Invalid keeps its kind.
    ModelVolume *add_volume(const ModelVolume &other, VolumeKind type = VolumeKind::Invalid);
    ModelVolume *add_volume_with_shared_mesh(const ModelVolume &other, VolumeKind type = VolumeKind::Invalid);
    // @pre idx < volumes.size() (else OutOfRange, nothing changed).
    void delete_volume(size_t idx);
    void delete_connectors();
    void clear_volumes();
    void sort_volumes(bool full_sort);
    void invalidate_cut();

    // ---- instances ----------------------------------------------------------
    ModelInstance *add_instance();
    ModelInstance *add_instance(const ModelInstance &other);
    ModelInstance *add_instance(const Vector3d &offset, const Vector3d &scaling, const Vector3d &rotation,
                                const Vector3d &mirror);
    // @pre idx < instances.size() (else OutOfRange, nothing changed).
    void delete_instance(size_t idx);
    // @pre at least one instance (else LogicError).
    void delete_last_instance();
    void clear_instances();

    // ---- queries ------------------------------------------------------------
    size_t parts_count() const;
    bool has_model_part() const;
    bool has_connectors() const;
    size_t facets_count() const;
    size_t materials_count() const;
    bool is_fdm_support_painted() const;
    bool is_seam_painted() const;
    bool is_mm_painted() const;
    bool is_fuzzy_skin_painted() const;
    MeshStatistics get_object_stl_stats() const;
    // @pre vol_idx < 0 or vol_idx < volumes.size() (else OutOfRange).
    int get_repaired_errors_count(int vol_idx = -1) const;
    std::string get_export_filename() const;

    // ---- boxes and meshes (model parts only, unless said otherwise) ---------
    void invalidate_bounding_box();
    const BoundingBox3d &bounding_box_approx() const;
    const BoundingBox3d &bounding_box_exact() const;
    // @pre at least one instance (else InvalidArgument, on every call).
    const BoundingBox3d &raw_bounding_box() const;
    const BoundingBox3d &raw_mesh_bounding_box() const;
    // Every volume of any kind.
    BoundingBox3d full_raw_mesh_bounding_box() const;
    BoundingBox3d instance_bounding_box(size_t instance_idx, bool dont_translate = false) const;
    BoundingBox3d instance_bounding_box(const ModelInstance &instance, bool dont_translate = false) const;
    BoundingBox3d instance_convex_hull_bounding_box(size_t instance_idx, bool dont_translate = false) const;
    BoundingBox3d instance_convex_hull_bounding_box(const ModelInstance &instance, bool dont_translate = false) const;
    // The z range under the first instance; needs an instance and a model part.
    void update_min_max_z() const;
    double min_z() const;
    double max_z() const;
    double get_instance_min_z(size_t instance_idx) const;
    double get_instance_max_z(size_t instance_idx) const;
    TriangleMesh raw_mesh() const;
    TriangleMesh mesh() const;
    indexed_triangle_set raw_indexed_triangle_set() const;
    Polygon convex_hull_2d(const Affine3d &trafo) const;

    // ---- transformations ----------------------------------------------------
    void center_around_origin(bool include_modifiers = true);
    void ensure_on_bed(bool allow_negative_z = false);
    void translate(const Vector3d &d);
    void translate(double x, double y, double z) { this->translate(Vector3d(x, y, z)); }
    void translate_instance(size_t idx, const Vector3d &d);
    void translate_instances(const Vector3d &d);
    void scale(const Vector3d &factors);
    void scale_to_fit(const Vector3d &size);
    void scale_mesh_after_creation(float factor);
    void rotate(double angle, const Vector3d &axis);
    void rotate(double angle, int axis);
    void mirror(int axis);
    void bake_xy_rotation_into_meshes(size_t instance_idx);
    // The statistics of the object's raw mesh, one "label = value" a line.
    void print_info(std::ostream &out) const;

    // ---- splitting, merging, units ------------------------------------------
    void split(ModelObjectPtrs *new_objects);
    void merge();
    ModelObjectPtrs merge_volumes(const std::vector<int> &volume_indices);
    // Replaces the only volume by the boolean ("UNION", "A_NOT_B", "B_NOT_A",
    // "INTERSECTION") of this object's and `other`'s world meshes, one part
    // per result mesh named "<object>_<n>". False, nothing changed, unless
    // the object has exactly one volume. Throws as mesh_boolean
    // (core/mesh/MeshBoolean.hpp), nothing changed.
    bool make_boolean(const ModelObject &other, const std::string &operation);
    void convert_units(ModelObjectPtrs &new_objects, UnitConversion conversion, const std::vector<int> &volume_indices);

    // The owning model's backup number of this object; -1 without one.
    int get_backup_id() const;

    // Print-volume state of every instance; the number inside.
    unsigned int update_instances_print_volume_state(const BuildVolume &build_volume);

private:
    friend class Model;
    explicit ModelObject(Model *model);
    explicit ModelObject(NoIdentityTag tag);
    ModelObject(const ModelObject &other);
    ModelObject &operator=(const ModelObject &) = delete;

    void copy_transformation_caches(const ModelObject &other);

    Model *m_model = nullptr;

    // Cached boxes; the min/max z live in the z of the exact box.
    mutable BoundingBox3d m_bounding_box_approx;
    mutable bool m_bounding_box_approx_valid = false;
    mutable BoundingBox3d m_bounding_box_exact;
    mutable bool m_bounding_box_exact_valid = false;
    mutable bool m_min_max_z_valid = false;
    mutable BoundingBox3d m_raw_bounding_box;
    mutable bool m_raw_bounding_box_valid = false;
    mutable BoundingBox3d m_raw_mesh_bounding_box;
    mutable bool m_raw_mesh_bounding_box_valid = false;
};

// ---- the model ----------------------------------------------------------------------------------

class Model final : public ObjectBase
{
public:
    ModelMaterialMap materials;
    ModelObjectPtrs objects;
    ModelWipeTower wipe_tower;
    std::string design_text_a;
    std::string design_text_b;
    std::shared_ptr<ModelDesignInfo> design_info;
    std::shared_ptr<ModelInfo> model_info;
    std::shared_ptr<ModelProfileInfo> profile_info;
    std::string vostrel_name;
    std::string vostrel_version;
    std::vector<std::string> metadata_names;
    std::vector<std::string> metadata_values;
    int curr_plate_index = 0;
    // Custom G-code per layer, by plate index.
    std::map<int, CustomGCodeInfo> plate_custom_gcodes;

    Model() = default;
    Model(const Model &other);
    Model(Model &&other) noexcept;
    Model &operator=(const Model &other);
    Model &operator=(Model &&other) noexcept;
    ~Model() override;

    void set_new_unique_id() override;

    // Reads a model file by its extension (.stl, .oltp, .obj) into a new model;
    // the colours of an OBJ file become painting when `obj_color_mapping` is given.
    // Throws RuntimeError with a readable text on any failure.
    static Model read_from_file(const std::string &input_file, int load_flags = LoadFlags::AddDefaultInstances,
                                const stl_read_progress_fn &stl_progress = {},
                                const ObjColorMappingFn &obj_color_mapping = {});

    // ---- objects ------------------------------------------------------------
    ModelObject *add_object();
    ModelObject *add_object(const std::string &name, const std::string &path, TriangleMesh &&mesh);
    ModelObject *add_object(const std::string &name, const std::string &path, const TriangleMesh &mesh);
    // A copy of `other` with fresh identities.
    ModelObject *add_object(const ModelObject &other);
    // @pre idx < objects.size() (else OutOfRange, nothing changed).
    void delete_object(size_t idx);
    bool delete_object(ModelObject *object);
    bool delete_object_by_id(ObjectID id);
    void clear_objects();
    // Hands the whole tree to the caller (an undo snapshot): each object and
    // then its volumes are appended to `out`, the volume identities recorded
    // in the object's volume_ids; the model ends empty, nothing deleted.
    void release_objects(std::vector<ObjectBase *> &out);
    void update_links_bottom_up_recursive();

    // ---- materials ----------------------------------------------------------
    ModelMaterial *add_material(const std::string &material_id);
    ModelMaterial *add_material(const std::string &material_id, const ModelMaterial &other);
    ModelMaterial *get_material(const std::string &material_id) const;
    void delete_material(const std::string &material_id);
    void clear_materials();

    // ---- placement ----------------------------------------------------------
    bool add_default_instances();
    // Places newly added objects in the assembly view, each in a column of
    // its instances to the right of what was there before.
    void place_new_objects(const ModelObjectPtrs &new_objects);
    bool center_instances_around_point(const Vector2d &point);
    // @pre nx >= 1 and ny >= 1 (else InvalidArgument before anything changes).
    void duplicate_objects_grid(size_t nx, size_t ny, double distance);

    // ---- whole-model queries --------------------------------------------------
    BoundingBox3d bounding_box_approx() const;
    BoundingBox3d bounding_box_exact() const;
    double max_z() const;
    TriangleMesh mesh() const;
    void adjust_min_z();
    unsigned int update_print_volume_state(const BuildVolume &build_volume);

    bool looks_like_imperial_units() const;
    void convert_from_imperial_units(bool only_small_volumes);
    bool looks_like_saved_in_meters() const;
    void convert_from_meters(bool only_small_volumes);
    bool looks_like_multipart_object() const;
    void convert_multipart_object();
    size_t remove_zero_volume_objects();

    bool is_fdm_support_painted() const;
    bool is_seam_painted() const;
    bool is_mm_painted() const;
    bool is_fuzzy_skin_painted() const;

    std::string propose_export_file_name() const;

    // ---- backup folder ------------------------------------------------------
    // The model's backup folder (composed and created on first use, with
    // "3D/Objects", "Metadata" and "lock.txt"); creation failures are logged
    // and the path is returned all the same.
    std::string get_backup_path();
    // The folder joined with `sub_path`, created when missing.
    std::string get_backup_path(const std::string &sub_path);
    std::string auxiliaries_backup_path() { return this->get_backup_path("Auxiliaries"); }
    const std::string &backup_path() const { return m_backup_path; }
    // Adopts a folder that this model then owns (removed with the model, the
    // previous one removed now); "detach" forgets the folder without touching it.
    void set_backup_path(const std::string &path);
    void remove_backup_path_if_exist();
    void set_need_backup() { m_need_backup = true; }
    bool need_backup() const { return m_need_backup; }
    // Takes over the other model's backup folder, backup numbers and project
    // information; the other forgets its folder without touching it.
    void load_from(Model &other);
    // The object's backup number, handing out the next one when it has none.
    int get_object_backup_id(const ModelObject &object);
    // The recorded number; -1 when the object has none.
    int get_object_backup_id(const ModelObject &object) const;
    void set_object_backup_id(const ModelObject &object, int number);
    int next_object_backup_id() const { return m_next_object_backup_id; }

private:
    std::string m_backup_path;
    bool m_need_backup = false;
    std::map<int, int> m_object_backup_id_map;
    int m_next_object_backup_id = 1;
};

// ---- comparisons used when a new model is applied to a print ------------------------------------

bool model_object_list_equal(const Model &a, const Model &b);
bool model_object_list_extended(const Model &a, const Model &b);
bool model_has_multi_part_objects(const Model &model);
bool model_has_advanced_features(const Model &model);
bool model_volume_list_changed(const ModelObject &first, const ModelObject &second, VolumeKind kind);
bool model_volume_list_changed(const ModelObject &first, const ModelObject &second,
                               const std::vector<VolumeKind> &kinds);
bool model_custom_supports_data_changed(const ModelObject &first, const ModelObject &second);
bool model_custom_seam_data_changed(const ModelObject &first, const ModelObject &second);
bool model_mmu_segmentation_data_changed(const ModelObject &first, const ModelObject &second);
bool model_fuzzy_skin_data_changed(const ModelObject &first, const ModelObject &second);
bool model_brim_points_data_changed(const ModelObject &first, const ModelObject &second);

// The key of an object in its model's backup numbers: the low 32 bits of
// its identity.
int backup_key(ObjectID id);

// (min(max) - max(min)) over the three axes multiplied; 0 without overlap.
double box_intersection_volume(const BoundingBox3d &a, const BoundingBox3d &b);

// The last component of a path, either separator counting.
std::string file_name_of_path(const std::string &path);

// ---- OBJ colours as multi-material painting ------------------------------------------------------

// The painting text of one unsplit facet painted with `filament` (1..16);
// "" for 0 and for 17 and above.
std::string filament_painting_string(int filament);
// How three filaments of a triangle's corners relate: kind 0 all equal, 1
// all different, 2 exactly two equal with `odd` the corner that differs.
struct TriangleColorClass
{
    int kind = 0;
    int odd = -1;
};
TriangleColorClass classify_triangle_colors(int c0, int c1, int c2);
// Paints the only volume of the only object with one filament per facet (or
// per vertex, corners blended); the object and the volume take
// `first_filament` as their extruder. False when the model is not one object
// of one volume or the list does not fit the mesh.
bool apply_obj_face_colors(const std::vector<unsigned char> &filaments, unsigned char first_filament, Model &model);
bool apply_obj_vertex_colors(const std::vector<unsigned char> &filaments, unsigned char first_filament, Model &model);

// ---- STL files ------------------------------------------------------------------------------------

// Reads an STL file (repaired) into a new object of the model, named `name`
// or, when null, after the file. False (model unchanged) when the file
// cannot be read or holds no facet. @pre header_length >= 80 (smaller reads as 80).
bool load_stl(const std::string &path, Model &model, const char *name = nullptr,
              const stl_read_progress_fn &progress = {}, int header_length = 80);
// The mesh of every instance of every object (or of one object), binary or
// ASCII. False when the file cannot be written.
bool store_stl(const Model &model, const std::string &path, bool binary);
bool store_stl(const ModelObject &object, const std::string &path, bool binary);

} // namespace Lamvex

#endif
