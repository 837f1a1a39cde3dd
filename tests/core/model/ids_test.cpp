// Identities of the model tree: the order they are drawn in, what copies
// keep, what renewal changes, and the reserved identities.

#include "model_test_utils.hpp"

#include "core/utils/Utils.hpp"

#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>
#include <set>
#include <thread>

using namespace Lamvex;
using namespace model_test;

namespace {

// Every identity of a model, keyed by where it sits in the tree.
std::map<std::string, ObjectID> identities(const Model &m)
{
    std::map<std::string, ObjectID> out;
    out["model"] = m.id();
    for (const auto &[key, mat] : m.materials) {
        out["material " + key] = mat->id();
        out["material config " + key] = mat->config.id();
    }
    for (size_t i = 0; i < m.objects.size(); ++i) {
        const ModelObject *o = m.objects[i];
        const std::string p = "object " + std::to_string(i);
        out[p] = o->id();
        out[p + " config"] = o->config.id();
        out[p + " profile"] = o->layer_height_profile.id();
        for (size_t j = 0; j < o->volumes.size(); ++j) {
            const ModelVolume *v = o->volumes[j];
            const std::string q = p + " volume " + std::to_string(j);
            out[q] = v->id();
            out[q + " config"] = v->config.id();
            out[q + " supports"] = v->paint_supports.id();
            out[q + " seam"] = v->paint_seam.id();
            out[q + " color"] = v->paint_color.id();
            out[q + " fuzzy"] = v->paint_fuzzy_skin.id();
            out[q + " extra"] = v->paint_extra.id();
        }
        for (size_t j = 0; j < o->instances.size(); ++j)
            out[p + " instance " + std::to_string(j)] = o->instances[j]->id();
    }
    return out;
}

// A model of two objects (two volumes and two instances in the first), a
// material and some painting.
std::unique_ptr<Model> sample_model()
{
    auto m = std::make_unique<Model>();
    ModelObject *a = add_box_object(*m, 10, 10, 10);
    a->add_volume(box_mesh(2, 2, 2), VolumeKind::ModifierPart, false);
    a->add_instance()->set_offset(Vector3d(30, 0, 0));
    add_box_object(*m, 5, 5, 5);
    m->add_material("PLA")->attributes["name"] = "PLA";
    a->volumes[0]->set_material_id("PLA");
    PaintingData painted;
    painted.split_roots.push_back({0, 4});
    painted.states_present.set(2);
    a->volumes[0]->paint_color.set(painted);
    return m;
}

} // namespace

TEST(ObjectIds, ConstructorsDrawConsecutiveIdentitiesInMemberOrder)
{
    Model m;
    EXPECT_EQ(m.wipe_tower.id(), m.id() + 1);
    ModelObject *o = m.add_object();
    EXPECT_EQ(o->config.id(), o->id() + 1);
    EXPECT_EQ(o->layer_height_profile.id(), o->id() + 2);

    ModelVolume *v = o->add_volume(box_mesh(1, 1, 1));
    const ObjectID base = v->id();
    EXPECT_EQ(v->config.id(), base + 1);
    EXPECT_EQ(v->paint_supports.id(), base + 2);
    EXPECT_EQ(v->paint_seam.id(), base + 3);
    EXPECT_EQ(v->paint_color.id(), base + 4);
    EXPECT_EQ(v->paint_fuzzy_skin.id(), base + 5);
    EXPECT_EQ(v->paint_extra.id(), base + 6);

    // A volume replacing another by a new mesh draws its config identity last.
    ModelVolume *w = o->add_volume(*v, box_mesh(2, 2, 2));
    EXPECT_EQ(w->paint_supports.id(), w->id() + 1);
    EXPECT_EQ(w->paint_extra.id(), w->id() + 5);
    EXPECT_EQ(w->config.id(), w->id() + 6);
}

TEST(ObjectIds, RenewingAnObjectDrawsFourPlusSixPerVolumePlusOnePerInstance)
{
    Model m;
    ModelObject *o = add_box_object(m, 1, 1, 1);
    o->add_volume(box_mesh(1, 1, 1), VolumeKind::ModifierPart);
    o->add_volume(box_mesh(1, 1, 1), VolumeKind::NegativePart);
    o->add_instance();
    const ObjectID before = last_object_id();
    const ObjectID extra = o->volumes[1]->paint_extra.id();
    const CutObjectBase cut = o->cut_id;
    o->set_new_unique_id();
    EXPECT_EQ(last_object_id() - before, 4u + 6u * 3u + 2u);
    EXPECT_EQ(o->layer_height_profile.id(), last_object_id());
    EXPECT_EQ(o->volumes[1]->paint_extra.id(), extra);
    EXPECT_TRUE(o->cut_id == cut);
}

TEST(ObjectIds, CopiesKeepIdentitiesAndShareMeshes)
{
    std::unique_ptr<Model> src = sample_model();
    const auto ids = identities(*src);

    struct Case
    {
        const char *what;
        std::function<Model()> make;
    } cases[] = {
        {"copy constructor", [&] { return Model(*src); }},
        {"copy assignment",
         [&] {
             Model m;
             m = *src;
             return m;
         }},
    };
    for (const Case &c : cases) {
        Model copy = c.make();
        EXPECT_EQ(identities(copy), ids) << c.what;
        EXPECT_NE(copy.wipe_tower.id(), src->wipe_tower.id()) << c.what;
        for (size_t i = 0; i < src->objects.size(); ++i) {
            EXPECT_EQ(copy.objects[i]->get_model(), &copy) << c.what;
            for (size_t j = 0; j < src->objects[i]->volumes.size(); ++j) {
                const ModelVolume *a = src->objects[i]->volumes[j];
                const ModelVolume *b = copy.objects[i]->volumes[j];
                EXPECT_EQ(&a->mesh(), &b->mesh()) << c.what << ": the mesh is shared, not copied";
                EXPECT_EQ(a->get_convex_hull(), b->get_convex_hull()) << c.what;
                EXPECT_EQ(b->get_object(), copy.objects[i]) << c.what;
                EXPECT_EQ(a->paint_color.data(), b->paint_color.data()) << c.what;
                EXPECT_EQ(a->paint_color.timestamp(), b->paint_color.timestamp()) << c.what;
            }
            for (const ModelInstance *inst : copy.objects[i]->instances)
                EXPECT_EQ(inst->get_object(), copy.objects[i]) << c.what;
        }
        EXPECT_EQ(copy.materials.at("PLA")->get_model(), &copy) << c.what;
        EXPECT_EQ(copy.objects[0]->volumes[0]->material(), copy.materials.at("PLA")) << c.what;
    }
}

TEST(ObjectIds, RenewingAModelKeepsOnlyTheWipeTowerAndMaterialConfigs)
{
    std::unique_ptr<Model> src = sample_model();
    Model copy(*src);
    const auto before = identities(copy);
    const ObjectID tower = copy.wipe_tower.id();
    copy.set_new_unique_id();
    const auto after = identities(copy);
    for (const auto &[where, id] : before) {
        const bool kept = where.find("material config") == 0 || where.find(" extra") != std::string::npos;
        if (kept)
            EXPECT_EQ(after.at(where), id) << where;
        else
            EXPECT_NE(after.at(where), id) << where;
    }
    EXPECT_EQ(copy.wipe_tower.id(), tower);
    // The source is untouched and still shares its meshes with the renewed copy.
    EXPECT_EQ(&src->objects[0]->volumes[0]->mesh(), &copy.objects[0]->volumes[0]->mesh());
}

TEST(ObjectIds, VolumeCopiesInANewObjectKeepPaintingButNotTheExtraAnnotation)
{
    std::unique_ptr<Model> src = sample_model();
    const ModelVolume &v = *src->objects[0]->volumes[0];
    ModelObject *other = src->add_object();

    const ModelVolume *kept = other->add_volume(v);
    EXPECT_EQ(kept->id(), v.id());
    EXPECT_EQ(kept->paint_color.id(), v.paint_color.id());
    EXPECT_EQ(kept->paint_color.data(), v.paint_color.data());
    EXPECT_NE(kept->paint_extra.id(), v.paint_extra.id());
    EXPECT_EQ(kept->config.id(), v.config.id());
    EXPECT_EQ(&kept->mesh(), &v.mesh());

    const ModelVolume *fresh = other->add_volume(v, box_mesh(3, 3, 3));
    EXPECT_NE(fresh->id(), v.id());
    EXPECT_TRUE(fresh->paint_color.empty());
    EXPECT_EQ(fresh->material_id(), "PLA");
    EXPECT_EQ(fresh->config.timestamp(), v.config.timestamp());
}

TEST(ObjectIds, SelfAssignmentChangesNothing)
{
    std::unique_ptr<Model> m = sample_model();
    const auto ids = identities(*m);
    const Model &same = *m;
    *m = same;
    EXPECT_EQ(identities(*m), ids);
    ModelObject *o = m->objects[0];
    o->assign_copy(*o);
    EXPECT_EQ(identities(*m), ids);
    EXPECT_EQ(o->volumes.size(), 2u);
}

TEST(ObjectIds, CloneHasFreshIdentitiesAndNoModel)
{
    std::unique_ptr<Model> m = sample_model();
    std::unique_ptr<ModelObject> clone = m->objects[0]->new_clone();
    EXPECT_EQ(clone->get_model(), nullptr);
    EXPECT_NE(clone->id(), m->objects[0]->id());
    ASSERT_EQ(clone->volumes.size(), 2u);
    EXPECT_NE(clone->volumes[0]->id(), m->objects[0]->volumes[0]->id());
    EXPECT_EQ(&clone->volumes[0]->mesh(), &m->objects[0]->volumes[0]->mesh());
    EXPECT_EQ(clone->volumes[0]->get_object(), clone.get());
}

TEST(ObjectIds, MoveLeavesTheSourceEmptyButForItsTexts)
{
    std::unique_ptr<Model> src = sample_model();
    src->vostrel_name = "name";
    src->model_info = std::make_shared<ModelInfo>();
    const auto ids = identities(*src);
    Model dst(std::move(*src));
    EXPECT_EQ(identities(dst), ids);
    EXPECT_TRUE(src->objects.empty());
    EXPECT_TRUE(src->materials.empty());
    EXPECT_EQ(src->model_info, nullptr);
    EXPECT_EQ(src->vostrel_name, "name");
    EXPECT_NE(dst.model_info, nullptr);
    EXPECT_EQ(dst.objects[0]->get_model(), &dst);
    EXPECT_EQ(dst.materials.at("PLA")->get_model(), &dst);
}

// The moved-from model kept the backup path and its destructor deleted the
// folder the target now used.
TEST(ObjectIds, MovedFromModelDeletedTheTargetsBackup_PathHandedOver)
{
    TempDir dir;
    const auto backup = dir.path() / "backup";
    std::filesystem::create_directories(backup / "3D" / "Objects");
    Model target;
    {
        Model source;
        source.set_backup_path(backup.string());
        target = std::move(source);
        // NOLINTNEXTLINE(bugprone-use-after-move): the moved-from state is what is checked
        EXPECT_TRUE(source.backup_path().empty());
    }
    EXPECT_TRUE(std::filesystem::exists(backup / "3D" / "Objects"));
    EXPECT_EQ(target.backup_path(), backup.string());

    // A copy takes no backup folder; "detach" forgets without deleting.
    Model copy(target);
    EXPECT_TRUE(copy.backup_path().empty());
    target.set_backup_path("detach");
    EXPECT_TRUE(target.backup_path().empty());
    EXPECT_TRUE(std::filesystem::exists(backup));
    // A model that owns its folder removes it with itself.
    {
        Model owner;
        owner.set_backup_path(backup.string());
    }
    EXPECT_FALSE(std::filesystem::exists(backup));
}

TEST(ObjectIds, ReservedIdentitiesAreDrawnOnceAndAgreeAcrossThreads)
{
    std::vector<ObjectID> seen(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = reserved_wipe_tower_id(); });
    for (std::thread &t : threads)
        t.join();
    for (ObjectID id : seen)
        EXPECT_EQ(id, seen.front());
    EXPECT_NE(seen.front(), k_no_object_id);
    const ObjectID other = reserved_object_id();
    EXPECT_NE(other, seen.front());
    EXPECT_EQ(reserved_object_id(), other);
    // Later objects never take a reserved identity.
    Model m;
    EXPECT_GT(m.id(), std::max(other, seen.front()));
}

TEST(ObjectIds, ConcurrentDrawsNeverRepeatAnIdentity)
{
    constexpr int per_thread = 10000;
    std::vector<std::vector<ObjectID>> drawn(4);
    std::vector<std::thread> threads;
    for (auto &list : drawn)
        threads.emplace_back([&list] {
            for (int i = 0; i < per_thread; ++i)
                list.push_back(next_object_id());
        });
    for (std::thread &t : threads)
        t.join();
    std::set<ObjectID> all;
    for (const auto &list : drawn)
        all.insert(list.begin(), list.end());
    EXPECT_EQ(all.size(), drawn.size() * per_thread);
    EXPECT_EQ(all.count(k_no_object_id), 0u);
}

namespace {
// Points the program's temporary folder at a private one for a test.
class TemporaryDirScope
{
public:
    explicit TemporaryDirScope(const std::string &dir) : m_old(temporary_dir()) { set_temporary_dir(dir); }
    ~TemporaryDirScope() { set_temporary_dir(m_old); }
    TemporaryDirScope(const TemporaryDirScope &) = delete;
    TemporaryDirScope &operator=(const TemporaryDirScope &) = delete;

private:
    std::string m_old;
};

std::string read_text(const std::string &path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
} // namespace

TEST(ModelBackup, FolderIsComposedPerModelAndRecreatedWhenDeleted)
{
    namespace fs = std::filesystem;
    TempDir dir;
    TemporaryDirScope scope(dir.str());
    Model a, b;
    const std::string pa = a.get_backup_path();
    const std::string pb = b.get_backup_path();
    EXPECT_NE(pa, pb);
    EXPECT_EQ(pa.rfind(dir.str() + "/quorvane_tessaly_model/", 0), 0u) << pa;
    EXPECT_NE(pa.find("#" + std::to_string(::getpid()) + "#" + std::to_string(a.id())), std::string::npos) << pa;
    for (const char *entry : {"/3D/Objects", "/Metadata", "/lock.txt"})
        EXPECT_TRUE(fs::exists(pa + entry)) << entry;
    EXPECT_EQ(read_text(pa + "/lock.txt"), std::to_string(::getpid()));
    EXPECT_EQ(a.get_backup_path(), pa);

    fs::remove_all(pa);
    EXPECT_EQ(a.get_backup_path(), pa);
    EXPECT_TRUE(fs::exists(pa + "/3D/Objects"));
    EXPECT_EQ(a.auxiliaries_backup_path(), pa + "/Auxiliaries");
    EXPECT_TRUE(fs::is_directory(pa + "/Auxiliaries"));
}

// After "detach" the folder belongs to another model; composing again in the
// same second gave the same name and deleted that model's backup.
TEST(ModelBackup, DetachedFolderWasDeletedByTheNextComposition_NewNameChosen)
{
    namespace fs = std::filesystem;
    TempDir dir;
    TemporaryDirScope scope(dir.str());
    Model a, b;
    const std::string pa = a.get_backup_path();
    a.set_backup_path("detach");
    b.set_backup_path(pa);
    const std::string again = a.get_backup_path();
    EXPECT_NE(again, pa);
    EXPECT_TRUE(fs::exists(pa + "/lock.txt"));
    EXPECT_TRUE(fs::exists(again + "/lock.txt"));
}

TEST(ModelBackup, NumbersAreHandedOutOnceAndFollowCopiedObjects)
{
    Model m;
    ModelObject *a = add_box_object(m, 1, 1, 1);
    ModelObject *b = add_box_object(m, 1, 1, 1);
    EXPECT_EQ(a->get_backup_id(), -1);
    EXPECT_EQ(m.get_object_backup_id(*a), 1);
    EXPECT_EQ(m.get_object_backup_id(*b), 2);
    EXPECT_EQ(m.get_object_backup_id(*a), 1);
    EXPECT_EQ(b->get_backup_id(), 2);
    m.set_object_backup_id(*b, 7);
    EXPECT_EQ(m.next_object_backup_id(), 8);

    // With backups on, a copied object takes over its source's number.
    m.set_need_backup();
    ModelObject *copy = m.add_object(*b);
    EXPECT_EQ(copy->get_backup_id(), 7);
    EXPECT_EQ(b->get_backup_id(), -1);

    // Copies of the model start their numbering afresh.
    Model other(m);
    EXPECT_EQ(other.next_object_backup_id(), 1);
    EXPECT_EQ(other.objects[0]->get_backup_id(), -1);
    m.clear_objects();
    EXPECT_EQ(m.next_object_backup_id(), 1);
}

TEST(ModelBackup, LoadFromTakesTheFolderAndTheNumbers)
{
    TempDir dir;
    TemporaryDirScope scope(dir.str());
    Model source;
    ModelObject *o = add_box_object(source, 1, 1, 1);
    source.set_object_backup_id(*o, 3);
    source.model_info = std::make_shared<ModelInfo>();
    source.vostrel_name = "v";
    const std::string folder = source.get_backup_path();
    Model target;
    target.load_from(source);
    EXPECT_EQ(target.backup_path(), folder);
    EXPECT_TRUE(source.backup_path().empty());
    EXPECT_EQ(target.next_object_backup_id(), 4);
    EXPECT_EQ(target.get_object_backup_id(*o), 3);
    EXPECT_NE(target.model_info, nullptr);
    EXPECT_EQ(source.model_info, nullptr);
    EXPECT_EQ(target.vostrel_name, "v");
    EXPECT_TRUE(std::filesystem::exists(folder));
}
