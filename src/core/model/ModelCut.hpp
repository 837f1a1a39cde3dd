#ifndef LAMVEX_CORE_MODEL_MODELCUT_HPP
#define LAMVEX_CORE_MODEL_MODELCUT_HPP

// Cutting a model object into an upper and a lower object by a plane, by the
// user's choice of parts, or along a dovetail groove. The cut works on a copy
// of the object held in the cutter's own model; the results live in that
// model and die with the cutter, so callers copy them out first.

#include "core/model/Model.hpp"

#include <vector>

namespace Lamvex {

// Bits of the cut attribute word.
enum CutAttribute : int {
    KeepUpper = 1,
    KeepLower = 2,
    // Both halves become parts of one object.
    CutToParts = 4,
    FlipUpper = 8,
    FlipLower = 16,
    PlaceOnCutUpper = 32,
    // Laying the lower object on its cut face also turns it upside down.
    PlaceOnCutLower = 64,
    // Every dowel connector also becomes an object of its own.
    CreateDowels = 128,
    // The cut tool's mark for a planar cut that leaves the cut identity alone; no cut reads it.
    NoCutId = 256,
};
using CutAttributes = int;

// The shape of a cut connector, stored as CutInfo::type.
enum class ConnectorType : int { Plug = 0, Dowel = 1, Snap = 2 };

// Where a volume goes in a cut by parts, one entry per volume of the object.
struct CutPartSelection
{
    bool upper = true;
    // A modifier goes to the halves its box overlaps instead.
    bool modifier = false;
};

// A dovetail groove across the cut plane (lengths in mm, angles in radians).
struct CutGroove
{
    float depth = 0.f;
    float width = 0.f;
    float flap_angle = 0.f;
    // The groove's turn about the plane normal.
    float angle = 0.f;
    float depth_init = 0.f;
    float width_init = 0.f;
    float flap_angle_init = 0.f;
    float angle_init = 0.f;
    float depth_tolerance = 0.f;
    float width_tolerance = 0.f;
};

// Which side of a cut a groove step keeps or takes.
enum class CutSide : int { Upper = 0, Lower = 1 };

class ObjectCutter
{
public:
    // Copies `object` (unchanged) into the cutter's model as its object 0.
    // `cut_matrix` carries the cut frame (plane z = 0, upper side z > 0) into
    // the object's coordinates as oriented by the instance (its offset left out).
    // @pre instance < object.instances.size() (else OutOfRange).
    ObjectCutter(const ModelObject &object, size_t instance, const Affine3d &cut_matrix, CutAttributes attributes);
    ObjectCutter(const ObjectCutter &) = delete;
    ObjectCutter &operator=(const ObjectCutter &) = delete;

    // The plane cut: model parts are split, modifiers copied to the sides
    // they touch, connectors turned into plugs, snaps or dowel pieces. Returns
    // [upper, lower] as far as kept and not empty, then any dowel objects.
    // @pre one cut operation per cutter (else LogicError).
    const ModelObjectPtrs &cut();
    // The user's choice of parts: parts are not split, connectors are cut.
    // @pre parts.size() <= number of volumes of the object (else InvalidArgument).
    const ModelObjectPtrs &cut_by_parts(const std::vector<CutPartSelection> &parts);
    // A cut whose plane carries a groove; `rotation` turns the shift vectors
    // of the groove's planes. With keep_as_parts the result is one object
    // holding every piece, the lower ones with from_upper clear, then the lower object.
    const ModelObjectPtrs &cut_with_groove(const CutGroove &groove, const Affine3d &rotation, bool keep_as_parts);

    const ModelObjectPtrs &results() const { return m_model.objects; }
    const Affine3d &cut_matrix() const { return m_cut_matrix; }
    CutAttributes attributes() const { return m_attributes; }

private:
    struct Halves;

    ModelObject &source() const;
    void begin_operation();
    void cut_volume_mesh(const ModelVolume &volume, const Affine3d &instance_matrix, TriangleMesh &upper,
                         TriangleMesh &lower) const;
    void add_cut_volume(TriangleMesh &&mesh, ModelObject *target, const ModelVolume &source, const std::string &suffix,
                        VolumeKind kind) const;
    void reset_instance_transformations(ModelObject &object, const Affine3d &placement, bool place, bool flip) const;
    void finish_cut_object(std::unique_ptr<ModelObject> object, ModelObjectPtrs &results, bool keep, bool place,
                           bool flip) const;
    // Finishes upper and then lower as the attributes say, in result order.
    ModelObjectPtrs finish_halves(std::unique_ptr<ModelObject> upper, std::unique_ptr<ModelObject> lower) const;
    void drop_stray_modifiers(ModelObject *object) const;
    void cut_connector_volume(ModelVolume &volume, Halves &halves);
    void cut_solid_part(const ModelVolume &volume, const Affine3d &instance_matrix, Halves &halves) const;
    void set_results(ModelObjectPtrs results);

    Model m_model;
    size_t m_instance;
    Affine3d m_cut_matrix;
    CutAttributes m_attributes;
    bool m_used = false;
};

// An empty copy of `object` for one side of a cut: settings and instances
// kept, fresh identities, no volumes, no input file, the same owning model.
std::unique_ptr<ModelObject> clone_for_cut(const ModelObject &object);

// Copies the non-part volumes of `source` (unprocessed connectors excepted)
// into `upper` and `lower` (either may be null) where their boxes under
// instance `instance` overlap the target's box strictly.
// @pre instance is a valid instance index of all three objects.
void distribute_modifiers(const ModelObject &source, size_t instance, ModelObject *upper, ModelObject *lower);

// Fuses the model parts (processed connectors excepted) of each object into
// one part named after the object.
void merge_solid_parts(const ModelObjectPtrs &objects);

} // namespace Lamvex

#endif
