// Scene objects on the CPU: construction from pack data (names, flags,
// hostile messages), the hierarchy, the frame update's order, modifiers,
// static objects, copies, allocation, billboards and the tree helpers.
#include <windows.h>

#include <d3dx9.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Engine/Camera.h"
#include "Engine/Object.h"
#include "Graphics/DebugInfo.h"
#include "ObjectTestSupport.h"
#include "TestSupport/GTest.h"
#include "TestSupport/LogCapture.h"

using namespace ObjectTest;

namespace
{
// Unit tests for the CPU side of scene objects, driving Object, ObjectModifier, Camera and the
// debug overlay only through their public calls. Helper types at the top record into a shared
// string list the order in which the frame update calls UpdateAnimation, UpdateTransform and
// modifier Apply; others count destructor runs or do nothing. Pack-data tests build messages with
// the ObjectTest support helpers, then check names, keys and the log lines captured by
// CLogCapture. Hierarchy tests link stack objects and call Update on the root. The billboard
// fixture sets the global g_pCurrentCamera in SetUp and clears it in TearDown, so each billboard
// test sees only its own camera.
D3DXMATRIX Identity()
{
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    return m;
}

// Compares all 16 floats through D3DXMATRIX's float array access and tags each failure with the
// caller's label and the element index; it is for results that pass through rotations or inversion
// and so are not bit-exact.
void ExpectMatrixNear(const D3DXMATRIX& actual, const D3DXMATRIX& expected, float tolerance, const std::string& what)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(actual[i], expected[i], tolerance) << what << " element " << i;
}

// Records what the frame update does to it, in order, into a shared list.
class CRecordingObject : public Object
{
public:
    // The record list is not owned; it must outlive the object, which the tests ensure by
    // declaring the list first.
    CRecordingObject(const std::string& name, std::vector<std::string>* pRecord) : Object(name), m_pRecord(pRecord) {}
    // Replaces the base step without calling it, so these objects never animate; the entry only
    // marks when the update reached this node.
    void UpdateAnimation() override { m_pRecord->push_back("animation " + GetName()); }
    // Records first, then runs the base so world matrices are still computed and the position
    // checks in the hierarchy test hold.
    void UpdateTransform(const D3DXMATRIX& parentWorld) override
    {
        m_pRecord->push_back("transform " + GetName());
        Object::UpdateTransform(parentWorld);
    }

private:
    std::vector<std::string>* m_pRecord;
};

// Logs each Apply as "<name> on <object>" and can be told to queue another modifier or to remove
// itself from within Apply, to test changes to the list while it is being walked.
class CRecordingModifier : public ObjectModifier
{
public:
    CRecordingModifier(const std::string& name, std::vector<std::string>* pRecord) : m_Name(name), m_pRecord(pRecord)
    {
    }
    void Apply(Object* pObject) override
    {
        m_pRecord->push_back(m_Name + " on " + pObject->GetName());
        // The pointer is cleared after queueing, so only the first Apply queues; otherwise every
        // later frame would queue the same modifier again.
        if (m_pQueueOnApply)
        {
            pObject->QueueModifier(m_pQueueOnApply);
            m_pQueueOnApply = nullptr;
        }
        // The flag stays set, so the modifier removes itself on each Apply it gets; once it is
        // removed it gets no more.
        if (m_bRemoveSelf)
            pObject->RemoveModifier(this);
    }
    ObjectModifier* m_pQueueOnApply = nullptr;
    bool m_bRemoveSelf = false;

private:
    std::string m_Name;
    std::vector<std::string>* m_pRecord;
};

// Counts its destructions, to show that deleting through the interface
// reaches it.
class CCountedModifier : public ObjectModifier
{
public:
    explicit CCountedModifier(int* pDestroyed) : m_pDestroyed(pDestroyed), m_Payload(64, 'x') {}
    ~CCountedModifier() override { ++*m_pDestroyed; }
    void Apply(Object*) override {}
    std::string GetTypeName() const override { return "Counted"; }

private:
    int* m_pDestroyed;
    std::string m_Payload;  // owns memory: a skipped destructor leaks it
};

// Overrides only Apply and leaves GetTypeName to the base; the modifier test expects "Undefined"
// from it.
class CPlainModifier : public ObjectModifier
{
public:
    void Apply(Object*) override {}
};
}  // namespace

// ---------------------------------------------------------------------------
// Construction
// ---------------------------------------------------------------------------

TEST(ObjectTest, NamesGiveTheBillboardFlags)
{
    // Only the exact lowercase prefix "bb3" makes a billboard by name, and it is also the
    // camera-up kind; other casings, "bb", "xbb3" and the empty name give neither flag.
    struct
    {
        const char* name;
        bool billboard;
        bool cameraUp;
    } cases[] = {
        {"bb3Tree", true, true}, {"bb3", true, true},      {"BB3Tree", false, false}, {"Bb3Tree", false, false},
        {"bb_Ray01", false, false}, {"bb2_Leaf", false, false}, {"xbb3", false, false}, {"bb", false, false},
        {"", false, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // PackObject gets a name, a list of key times and an end time; here that is one key at 0
        // and end 0. Every packed object, whatever its name, is expected to have kind 1, a 1/30 s
        // frame period, parent name "Scene Root" and no parent pointer until it is attached.
        Object object(PackObject(c.name, {0}, 0));
        EXPECT_EQ(object.GetName(), c.name);
        EXPECT_EQ(object.IsBillboard(), c.billboard);
        EXPECT_EQ(object.IsCameraUpBillboard(), c.cameraUp);
        EXPECT_EQ(object.GetBillboardKind(), 1);
        EXPECT_FLOAT_EQ(object.GetFramePeriod(), 1.0f / 30.0f);
        EXPECT_EQ(object.GetParentName(), "Scene Root");
        EXPECT_EQ(object.GetParent(), nullptr);
        EXPECT_EQ(object.GetType(), OBJECT_TYPE_OBJECT);
        EXPECT_FALSE(object.IsStatic());
        EXPECT_TRUE(object.GetStartAnimationFromParent());
    }
    // Made by name: no frame period, no billboard, identity matrices.
    Object group("Group");
    // An object built from a name alone has no keys: frame period 0, null JSON properties and
    // identity matrices, unlike the packed defaults above.
    EXPECT_EQ(group.GetFramePeriod(), 0.0f);
    EXPECT_FALSE(group.IsBillboard());
    EXPECT_EQ(group.GetLocalMatrix(), Identity());
    EXPECT_EQ(group.GetWorldMatrix(), Identity());
    EXPECT_EQ(group.GetKeyCount(), 0);
    EXPECT_TRUE(group.GetProperties().is_null());
}

TEST(ObjectTest, TheFirstFrameIsTheLocalMatrixAndTheMetadataTheProperties)
{
    // Three keys at 0, 100 and 200, ending at 200. Frame 0's matrix is then overwritten, and the
    // test expects it to become the local matrix while the metadata string becomes the JSON
    // properties.
    ScenePack::ObjectProperties data = PackObject("Oak01", {0, 100, 200}, 200);
    SetMatrix(data.mutable_matrixframe(0)->mutable_matrix(), Translation(5, 6, 7));
    data.set_metadata("{\"sway\": 0.5, \"kind\": \"oak\"}");
    Object oak(data);
    EXPECT_EQ(oak.GetLocalMatrix(), Translation(5, 6, 7));
    EXPECT_EQ(*oak.GetLocalPosition(), D3DXVECTOR3(5, 6, 7));
    EXPECT_EQ(oak.GetKeyCount(), 3);
    EXPECT_EQ(oak.GetProperties()["kind"], "oak");
    EXPECT_DOUBLE_EQ(oak.GetProperties()["sway"].get<double>(), 0.5);
}

// Hostile or broken object messages: one log line naming the object and a
// defined result, never a read outside the data.
TEST(ObjectTest, BadObjectMessagesGiveOneLineAndADefinedObject)
{
    // Each case gives the expected count of log lines containing "Object Bad" and the count of
    // keys kept. The extreme INT32_MIN to INT32_MAX case logs nothing and keeps both keys.
    struct
    {
        const char* what;
        ScenePack::ObjectProperties data;
        size_t lines;  // log lines naming the object
        int keys;      // keys the object keeps
    } cases[] = {
        {"metadata not JSON", PackObject("Bad", {0, 100}, 100), 1, 2},
        {"no matrix frame", PackObject("Bad", {}, 0), 1, 0},
        {"a matrix of 15 values", PackObject("Bad", {0}, 0), 1, 1},
        {"a matrix of 17 values", PackObject("Bad", {0}, 0), 1, 1},
        {"frame times going back", PackObject("Bad", {0, 100, 50, 200}, 200), 1, 1},
        {"two frames at one time", PackObject("Bad", {0, 100, 100}, 100), 1, 1},
        {"several frames ending at 0 ms", PackObject("Bad", {0, 100, 200}, 0), 1, 1},
        {"several frames ending before 0 ms", PackObject("Bad", {0, 100, 200}, -5), 1, 1},
        {"frames a lifetime apart on a fine grid", PackObject("Bad", {0, 1, 2000000000}, 2000000000), 1, 1},
        // Not bad, only extreme: the spacing does not overflow.
        {"frames from the most negative time to the largest", PackObject("Bad", {INT32_MIN, INT32_MAX}, INT32_MAX),
         0, 2},
        {"an end far beyond the last key", PackObject("Bad", {0, 33, 66}, 900000), 0, 3},
    };
    // These edits go by array index, so reordering the case list above would break the broken
    // metadata and matrix cases 0, 2 and 3.
    cases[0].data.set_metadata("{\"open\": ");
    cases[2].data.mutable_matrixframe(0)->mutable_matrix()->mutable_values()->RemoveLast();
    cases[3].data.mutable_matrixframe(0)->mutable_matrix()->add_values(1.0f);
    for (auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The clock is reset before each construction, since the previous case left it at 100.
        SetClock(0.0);
        CLogCapture log;
        Object object(c.data);
        EXPECT_EQ(LinesContaining(log, "Object Bad"), c.lines) << log.GetText();
        EXPECT_EQ(object.GetKeyCount(), c.keys);
        EXPECT_TRUE(object.GetProperties().is_null());
        EXPECT_EQ(object.GetLocalMatrix(), Identity());
        // Whatever was refused, playing and updating it reads nothing outside.
        Object root("Root");
        root.AddChild(&object);
        // StartAnimation is called on every object, including those left with 0 or 1 keys; the
        // next check ties the started flag to having at least two keys.
        object.StartAnimation(0, 5000, 1.0f, -1, false, false, 0);
        EXPECT_EQ(object.IsAnimationStarted(false), c.keys >= 2);
        // Updates through the root at a spread of clock values, the last far beyond the others, so
        // any key lookup or interpolation on refused or short data runs, including past the last
        // key.
        for (double t : {0.01, 0.5, 1.7, 4.99, 5.5, 100.0})
        {
            SetClock(t);
            root.Update();
        }
    }
}

// 70000 keys is more than a 16-bit count can hold, so indices 65535 and 65536 would show any
// wrapping. The constructor is expected to log exactly one line naming the object and still keep
// every key.
TEST(ObjectTest, AllFramesBeyond65535AreKeys)
{
    const int frames = 70000;
    ScenePack::ObjectProperties data = EvenlyKeyed("Long", frames, 33);
    CLogCapture log;
    Object object(data);
    EXPECT_EQ(LinesContaining(log, "Object Long"), 1u) << "a warning";
    ASSERT_EQ(object.GetKeyCount(), frames);
    // Keys on both sides of the 16-bit boundary and the last key are checked; the test expects key
    // k's matrix to be Translation(k, 2k, 3k).
    for (int k : {65534, 65535, 65536, frames - 1})
    {
        EXPECT_EQ(object.GetKeyMatrix(k), Translation(k, 2.0f * k, 3.0f * k)) << k;
        // Key times are expected in seconds, within 1 ms of round(k * 33.333332) / 1000; for k =
        // 65536 that is round(2184533.2) / 1000 = 2184.533.
        EXPECT_NEAR(object.GetKeyTime(k), std::round(k * 33.333332) / 1000.0, 1e-3) << k;
    }
    // The frame table's last entry is the last key index, 69999.
    EXPECT_EQ(object.GetFrameTable().back(), frames - 1);
}

// A short matrix in frame 0 leaves one key in the bad-message test. Short matrices in later frames
// instead keep all three keys and read as identity, with one log line for the two bad frames
// together.
TEST(ObjectTest, AMatrixOfTheWrongSizeInALaterFrameReadsAsTheIdentity)
{
    ScenePack::ObjectProperties data = PackObject("Bent", {0, 100, 200}, 200);
    data.mutable_matrixframe(1)->mutable_matrix()->mutable_values()->RemoveLast();
    data.mutable_matrixframe(2)->mutable_matrix()->mutable_values()->RemoveLast();
    CLogCapture log;
    Object object(data);
    EXPECT_EQ(LinesContaining(log, "Bent"), 1u) << log.GetText();
    ASSERT_EQ(object.GetKeyCount(), 3);
    EXPECT_EQ(object.GetKeyMatrix(0), Translation(0, 0, 0));
    EXPECT_EQ(object.GetKeyMatrix(1), Identity());
    EXPECT_EQ(object.GetKeyMatrix(2), Identity());
}

// ---------------------------------------------------------------------------
// Hierarchy and the frame update
// ---------------------------------------------------------------------------

TEST(ObjectTest, ChildrenByIndexAndTheirParent)
{
    // other serves as a second parent so that reparenting can be checked; indices past the end and
    // negative indices give null rather than failing.
    Object root("Root"), a("A"), b("B"), other("Other");
    EXPECT_FALSE(root.HasChildren());
    root.AddChild(&a);
    root.AddChild(&b);
    EXPECT_TRUE(root.HasChildren());
    EXPECT_EQ(root.GetChildCount(), 2);
    EXPECT_EQ(root.GetChild(0), &a);
    EXPECT_EQ(root.GetChild(1), &b);
    EXPECT_EQ(root.GetChild(2), nullptr);
    EXPECT_EQ(root.GetChild(-1), nullptr);
    EXPECT_EQ(a.GetParent(), &root);
    EXPECT_EQ(a.GetParentName(), "Root");

    // Moving a child takes it from its old parent.
    other.AddChild(&a);
    EXPECT_EQ(root.GetChildCount(), 1);
    EXPECT_EQ(root.GetChild(0), &b);
    EXPECT_EQ(a.GetParent(), &other);
    EXPECT_EQ(a.GetParentName(), "Other");

    root.RemoveChild(&a);  // not its child: nothing changes
    EXPECT_EQ(root.GetChildCount(), 1);
    // Removing a real child clears its parent pointer as well as the list entry.
    root.RemoveChild(&b);
    EXPECT_FALSE(root.HasChildren());
    EXPECT_EQ(b.GetParent(), nullptr);
}

// Heap objects let each one be deleted while still linked. Deleting the grandchild must unlink it
// from its parent, and deleting the root must clear the child's parent pointer, so the final
// delete of the child touches no freed memory.
TEST(ObjectTest, DeletingAParentOrAChildFirstLeavesNoDanglingLink)
{
    Object* pRoot = new Object("Root");
    Object* pChild = new Object("Child");
    Object* pGrandchild = new Object("Grandchild");
    pRoot->AddChild(pChild);
    pChild->AddChild(pGrandchild);
    delete pGrandchild;
    EXPECT_EQ(pChild->GetChildCount(), 0);
    delete pRoot;
    EXPECT_EQ(pChild->GetParent(), nullptr);
    delete pChild;
}

// The update goes depth-first in attachment order. Each node gets its animation step, then its
// transform, then its modifiers, all before its children; the root itself gets no entries.
TEST(ObjectTest, TheUpdateVisitsEveryDescendantOnceInAttachmentOrder)
{
    std::vector<std::string> record;
    CRecordingObject root("Root", &record), a("A", &record), a1("A1", &record), a2("A2", &record),
        b("B", &record), b1("B1", &record);
    root.AddChild(&a);
    root.AddChild(&b);
    a.AddChild(&a1);
    a.AddChild(&a2);
    b.AddChild(&b1);
    CRecordingModifier onA("modifier", &record);
    a.AddModifier(&onA);
    a.SetPosition(D3DXVECTOR3(1, 0, 0));
    a1.SetPosition(D3DXVECTOR3(0, 1, 0));
    b.SetPosition(D3DXVECTOR3(0, 0, 5));
    b1.SetPosition(D3DXVECTOR3(0, 0, 7));
    D3DXMATRIX rootLocal = Translation(100, 0, 0);
    // The root's local matrix moves 100 along X, yet none of the expected world positions below
    // include that 100, because the update does not recompute the root's own world.
    root.SetMatrix(rootLocal);

    root.Update();
    const std::vector<std::string> expected = {
        "animation A", "transform A", "modifier on A", "animation A1", "transform A1", "animation A2",
        "transform A2", "animation B", "transform B", "animation B1", "transform B1"};
    EXPECT_EQ(record, expected);
    // The root's own matrices stay; every descendant's world is its local
    // times its parent's world.
    EXPECT_EQ(root.GetLocalMatrix(), rootLocal);
    EXPECT_EQ(root.GetWorldMatrix(), Identity());
    // A1 is at (1, 1, 0), A's X plus its own Y; B1 is at 5 + 7 = 12 on Z, B's offset plus its own.
    EXPECT_EQ(*a.GetWorldPosition(), D3DXVECTOR3(1, 0, 0));
    EXPECT_EQ(*a1.GetWorldPosition(), D3DXVECTOR3(1, 1, 0));
    EXPECT_EQ(*b1.GetWorldPosition(), D3DXVECTOR3(0, 0, 12));
}

// first queues late during its Apply. The test expects late not to run in that frame and to be
// appended as the third modifier once the frame ends, leaving the queue empty.
TEST(ObjectTest, AModifierQueuedDuringApplyRunsFromTheNextFrame)
{
    std::vector<std::string> record;
    Object object("Tree");
    CRecordingModifier first("first", &record), second("second", &record), late("late", &record);
    first.m_pQueueOnApply = &late;
    object.AddModifier(&first);
    object.AddModifier(&second);
    object.Update();
    EXPECT_EQ(record, std::vector<std::string>({"first on Tree", "second on Tree"}));
    EXPECT_EQ(object.GetModifierCount(), 3);
    EXPECT_EQ(object.GetModifier(2), &late);
    EXPECT_EQ(object.GetQueuedModifierCount(), 0);
    record.clear();
    object.Update();
    EXPECT_EQ(record, std::vector<std::string>({"first on Tree", "second on Tree", "late on Tree"}));

    // A modifier removing itself during Apply: the step still runs the list
    // as it stood, the next one without it.
    record.clear();
    // The removal happens while the list is being walked; this frame still records all three, and
    // the next frame records only second and late.
    first.m_bRemoveSelf = true;
    object.Update();
    EXPECT_EQ(record, std::vector<std::string>({"first on Tree", "second on Tree", "late on Tree"}));
    record.clear();
    object.Update();
    EXPECT_EQ(record, std::vector<std::string>({"second on Tree", "late on Tree"}));

    // Lookups outside the list give null; removal takes the first copy only.
    EXPECT_EQ(object.GetModifier(-1), nullptr);
    EXPECT_EQ(object.GetModifier(2), nullptr);
    // The list is now [second, late]. Adding second again gives [second, late, second], and
    // removing it drops the first copy, which leaves [late, second].
    object.AddModifier(&second);
    object.RemoveModifier(&second);
    EXPECT_EQ(object.GetModifierCount(), 2);
    EXPECT_EQ(object.GetModifier(0), &late);
    EXPECT_EQ(object.GetModifier(1), &second);
}

// The counter reaching 1 after delete through the base pointer shows that the interface's
// destructor is virtual.
TEST(ObjectTest, AModifierDeletedThroughTheInterfaceRunsItsOwnDestructor)
{
    int destroyed = 0;
    ObjectModifier* pModifier = new CCountedModifier(&destroyed);
    EXPECT_EQ(pModifier->GetTypeName(), "Counted");
    delete pModifier;
    EXPECT_EQ(destroyed, 1);

    std::unique_ptr<ObjectModifier> plain(new CPlainModifier);
    EXPECT_EQ(plain->GetTypeName(), "Undefined");
}

// Marks the child static, moves its parent and checks that the child's world stays, then thaws the
// child in three ways. Each round moves the parent 10 further along X, so a stale world can be
// told apart.
TEST(ObjectTest, AStaticObjectKeepsItsWorldUntilUnfrozen)
{
    Object root("Root"), parent("Parent"), child("Child"), grandchild("Grandchild");
    root.AddChild(&parent);
    parent.AddChild(&child);
    child.AddChild(&grandchild);
    child.SetPosition(D3DXVECTOR3(0, 1, 0));
    root.Update();
    EXPECT_EQ(*child.GetWorldPosition(), D3DXVECTOR3(0, 1, 0));

    // grandchildThawed says whether the way also clears the grandchild's static flag: Unfreeze and
    // SetMatrix do, while SetPosition thaws only the child itself.
    struct
    {
        const char* what;
        std::function<void()> thaw;
        bool grandchildThawed;
    } ways[] = {
        {"Unfreeze", [&] { child.Unfreeze(); }, true},
        {"SetMatrix", [&] { child.SetMatrix(Translation(0, 1, 0)); }, true},
        {"SetPosition", [&] { child.SetPosition(D3DXVECTOR3(0, 1, 0)); }, false},
    };
    float x = 0.0f;
    for (const auto& way : ways)
    {
        SCOPED_TRACE(way.what);
        // Both objects are frozen again each round, since the previous way may or may not have
        // left the grandchild static.
        child.SetStatic(true);
        grandchild.SetStatic(true);
        const D3DXVECTOR3 frozen = *child.GetWorldPosition();
        x += 10.0f;
        parent.SetPosition(D3DXVECTOR3(x, 0, 0));
        root.Update();
        EXPECT_EQ(*parent.GetWorldPosition(), D3DXVECTOR3(x, 0, 0));
        EXPECT_EQ(*child.GetWorldPosition(), frozen) << "static: not moved with its parent";
        way.thaw();
        EXPECT_FALSE(child.IsStatic());
        EXPECT_EQ(grandchild.IsStatic(), !way.grandchildThawed);
        root.Update();
        // After thawing, the child follows the parent again: the parent's (x, 0, 0) plus its own
        // (0, 1, 0), for example (10, 1, 0) in the first round.
        EXPECT_EQ(*child.GetWorldPosition(), D3DXVECTOR3(x, 1, 0));
    }
}

// The source has a parent, a child, one active and one queued modifier, a position, the static
// flag and JSON properties, so the copy's handling of each can be seen.
TEST(ObjectTest, ACopySharesKeysAndJoinsTheSourcesParent)
{
    Object root("Root");
    ScenePack::ObjectProperties data = PackObject("Birch", {0, 100, 200}, 200);
    data.set_metadata("{\"height\": 12}");
    Object source(data);
    Object child("Child");
    root.AddChild(&source);
    source.AddChild(&child);
    CPlainModifier active, queued;
    source.AddModifier(&active);
    source.QueueModifier(&queued);
    source.SetPosition(D3DXVECTOR3(3, 4, 5));
    source.SetStatic(true);

    // The copy takes the new name and is expected to attach itself to the source's parent as its
    // last child. It takes none of the source's children and none of its active modifiers, but
    // holds one queued modifier.
    std::unique_ptr<Object> pCopy(new Object(source, "Birch02"));
    EXPECT_EQ(pCopy->GetName(), "Birch02");
    EXPECT_EQ(source.GetName(), "Birch");
    EXPECT_EQ(pCopy->GetParent(), &root);
    EXPECT_EQ(pCopy->GetParentName(), "Root");
    EXPECT_EQ(root.GetChildCount(), 2);
    EXPECT_EQ(root.GetChild(1), pCopy.get());
    EXPECT_EQ(pCopy->GetChildCount(), 0);
    EXPECT_FALSE(pCopy->HasChildren());
    EXPECT_EQ(child.GetParent(), &source);
    EXPECT_EQ(pCopy->GetModifierCount(), 0);
    EXPECT_EQ(pCopy->GetQueuedModifierCount(), 1);
    EXPECT_EQ(pCopy->GetLocalMatrix(), source.GetLocalMatrix());
    EXPECT_TRUE(pCopy->IsStatic());
    EXPECT_EQ(pCopy->GetProperties()["height"], 12);
    EXPECT_TRUE(pCopy->SharesKeysWith(source));

    // Shared keys change together until one side makes its own.
    pCopy->AddKeyframe(300.0f, Translation(9, 9, 9));
    // The key added through the copy shows on the source (3 + 1 = 4) while the two share keys;
    // after MakeKeysUnique, the copy's next key gives it 5 and leaves the source at 4.
    EXPECT_EQ(source.GetKeyCount(), 4);
    pCopy->MakeKeysUnique();
    EXPECT_FALSE(pCopy->SharesKeysWith(source));
    pCopy->AddKeyframe(400.0f, Translation(9, 9, 9));
    EXPECT_EQ(source.GetKeyCount(), 4);
    EXPECT_EQ(pCopy->GetKeyCount(), 5);

    // A copy of an object without a parent stays unattached.
    Object loose("Loose");
    Object looseCopy(loose, "LooseCopy");
    EXPECT_EQ(looseCopy.GetParent(), nullptr);
}

// Sixteen rounds of three node kinds, each made with new, then one array new of two cameras; every
// address must be a multiple of 16.
TEST(ObjectTest, EveryNodeTypeIsAllocatedOn16Bytes)
{
    std::vector<std::unique_ptr<Object>> nodes;
    for (int i = 0; i < 16; ++i)
    {
        nodes.emplace_back(new Object("Plain"));
        nodes.emplace_back(new Camera("Camera"));
        nodes.emplace_back(new Object(PackObject("Pack", {0, 33}, 33)));
    }
    for (const auto& pNode : nodes)
        EXPECT_EQ(reinterpret_cast<uintptr_t>(pNode.get()) % 16, 0u) << pNode->GetName();
    std::unique_ptr<Camera[]> cameras(new Camera[2]{Camera("One"), Camera("Two")});
    EXPECT_EQ(reinterpret_cast<uintptr_t>(cameras.get()) % 16, 0u);
}

// ---------------------------------------------------------------------------
// Billboards
// ---------------------------------------------------------------------------

namespace
{
// A camera placed at a point, looking along the given world direction with
// the given up, applied as the scene's current camera.
class CBillboardTest : public testing::Test
{
protected:
    // Installs the fixture's camera as the global current camera used by billboard updates;
    // TearDown clears the global so no other test sees a camera that is destroyed with the
    // fixture.
    void SetUp() override { g_pCurrentCamera = &m_Camera; }
    void TearDown() override { g_pCurrentCamera = nullptr; }

    // Builds a left-handed look-at view from eye, target and up, inverts it to get the camera's
    // world matrix, and hands that to the camera. The transform and view are updated at once
    // because the camera is not under m_Root, so m_Root's Update never reaches it.
    void PlaceCamera(const D3DXVECTOR3& eye, const D3DXVECTOR3& at, const D3DXVECTOR3& up)
    {
        D3DXMATRIX view, world;
        D3DXMatrixLookAtLH(&view, &eye, &at, &up);
        D3DXMatrixInverse(&world, nullptr, &view);
        // The third row of the inverted view is the camera's forward axis in world space; its sign
        // is flipped before SetMatrix.
        world._31 = -world._31;
        world._32 = -world._32;
        world._33 = -world._33;
        m_Camera.SetMatrix(world);
        m_Camera.UpdateTransform(Identity());
        m_Camera.UpdateViewMatrix();
    }

    // Row r of a D3DX matrix is the world direction of local axis r, scaled, which is how the
    // billboard tests read the object's axes.
    static D3DXVECTOR3 Row(const D3DXMATRIX& m, int row) { return D3DXVECTOR3(m(row, 0), m(row, 1), m(row, 2)); }
    static void ExpectVectorNear(const D3DXVECTOR3& actual, const D3DXVECTOR3& expected, const char* what)
    {
        EXPECT_NEAR(actual.x, expected.x, 1e-5f) << what;
        EXPECT_NEAR(actual.y, expected.y, 1e-5f) << what;
        EXPECT_NEAR(actual.z, expected.z, 1e-5f) << what;
    }

    Camera m_Camera{"Viewer"};
    Object m_Root{"Root"};
};
}  // namespace

// bb_Ray01 gets no billboard flag from its name, so SetBillboard turns it on; its kind stays at
// the packed default of 1.
TEST_F(CBillboardTest, KindOneTurnsItsYAxisToTheCameraAboutItsZAxis)
{
    Object ray(PackObject("bb_Ray01", {0}, 0));
    ray.SetBillboard(true);
    m_Root.AddChild(&ray);
    D3DXMATRIX scale;
    D3DXMatrixScaling(&scale, 2, 2, 3);
    // Scale (2, 2, 3), then placement at (5, 5, 0); the expected rows keep these lengths, 2 for X
    // and Y and 3 for Z.
    ray.SetMatrix(scale * Translation(5, 5, 0));

    struct
    {
        D3DXVECTOR3 eye;
        D3DXVECTOR3 towards;  // the camera's direction in the object's XY plane
    } cases[] = {
        {D3DXVECTOR3(5, 50, 10), D3DXVECTOR3(0, 1, 0)},
        {D3DXVECTOR3(50, 5, 10), D3DXVECTOR3(1, 0, 0)},
        {D3DXVECTOR3(-40, 50, 3), D3DXVECTOR3(-1, 1, 0) / std::sqrt(2.0f)},
        // Straight above, higher: the same turn as the first.
        {D3DXVECTOR3(5, 50, 900), D3DXVECTOR3(0, 1, 0)},
    };
    // For eye (-40, 50, 3), the offset from the object in XY is (-45, 45), normalised to (-1, 1) /
    // sqrt 2. Height is ignored, as the fourth case shows.
    for (const auto& c : cases)
    {
        PlaceCamera(c.eye, D3DXVECTOR3(5, 5, 0), D3DXVECTOR3(0, 0, 1));
        m_Root.Update();
        const D3DXMATRIX& world = ray.GetWorldMatrix();
        // Rows: local X turned, local Y toward the camera, local Z kept; the
        // scale and the position stay.
        ExpectVectorNear(Row(world, 1), 2.0f * c.towards, "local Y");
        ExpectVectorNear(Row(world, 2), D3DXVECTOR3(0, 0, 3), "local Z");
        // Local X is towards turned a quarter turn clockwise about Z, (towards.y, -towards.x, 0);
        // for towards (0, 1, 0) that gives row 0 = (2, 0, 0).
        ExpectVectorNear(Row(world, 0), 2.0f * D3DXVECTOR3(c.towards.y, -c.towards.x, 0), "local X");
        ExpectVectorNear(*ray.GetWorldPosition(), D3DXVECTOR3(5, 5, 0), "position");
    }

    // Without a current camera the world is the plain transform.
    g_pCurrentCamera = nullptr;
    // Clearing the global before this Update makes the billboard step skip, so the result must
    // match scale times translation within 1e-6.
    m_Root.Update();
    ExpectMatrixNear(ray.GetWorldMatrix(), scale * Translation(5, 5, 0), 1e-6f, "no camera");
}

TEST_F(CBillboardTest, KindZeroFacesTheCameraKeepingItsScale)
{
    Object leaf(PackObject("bb2_Leaf", {0}, 0));
    leaf.SetBillboard(true);
    leaf.SetBillboardKind(0);
    m_Root.AddChild(&leaf);
    D3DXMATRIX scale, turn;
    D3DXMatrixScaling(&scale, 4, 4, 4);
    D3DXMatrixRotationZ(&turn, 0.7f);
    // The facing discards the 0.7 rad turn about Z; only the uniform scale of 4 and the position
    // remain in the expected rows.
    leaf.SetMatrix(scale * turn * Translation(10, 0, 0));

    const D3DXVECTOR3 eyes[] = {D3DXVECTOR3(10, -30, 0), D3DXVECTOR3(40, 40, 20), D3DXVECTOR3(-5, 3, -8)};
    for (const D3DXVECTOR3& eye : eyes)
    {
        PlaceCamera(eye, D3DXVECTOR3(10, 0, 0), D3DXVECTOR3(0, 0, 1));
        m_Root.Update();
        const D3DXMATRIX& world = leaf.GetWorldMatrix();
        // The expected axes are rebuilt here: forward runs from object to eye, right is forward
        // crossed with the camera's up, and up is right crossed with forward, each scaled by 4.
        D3DXVECTOR3 forward = eye - D3DXVECTOR3(10, 0, 0), right, up;
        D3DXVec3Normalize(&forward, &forward);
        D3DXVec3Cross(&right, &forward, &m_Camera.GetUp());
        D3DXVec3Normalize(&right, &right);
        D3DXVec3Cross(&up, &right, &forward);
        ExpectVectorNear(Row(world, 1), 4.0f * forward, "local Y faces the camera");
        ExpectVectorNear(Row(world, 0), 4.0f * right, "local X");
        ExpectVectorNear(Row(world, 2), 4.0f * up, "local Z");
        ExpectVectorNear(*leaf.GetWorldPosition(), D3DXVECTOR3(10, 0, 0), "position");
    }
}

TEST_F(CBillboardTest, TheCameraUpKindFollowsTheCamerasUp)
{
    Object grass(PackObject("bb3Grass", {0}, 0));
    m_Root.AddChild(&grass);
    // There is no SetBillboard call here: the "bb3" prefix alone sets both flags.
    ASSERT_TRUE(grass.IsCameraUpBillboard());

    // Looking straight down at the object from above, the camera's up turns
    // in the XY plane; the object's local Y turns with it (the opposite
    // direction, as the turn's two cross products with Z give), local Z stays.
    const float angles[] = {0.0f, 0.5f, 1.5f, 3.0f, -2.0f};
    // The camera sits 100 above the origin looking down, with its up swung through several angles
    // in the XY plane, including one beyond pi/2 and a negative one.
    for (float angle : angles)
    {
        const D3DXVECTOR3 cameraUp(std::cos(angle), std::sin(angle), 0);
        PlaceCamera(D3DXVECTOR3(0, 0, 100), D3DXVECTOR3(0, 0, 0), cameraUp);
        m_Root.Update();
        const D3DXMATRIX& world = grass.GetWorldMatrix();
        // For angle 0, up is (1, 0, 0), so local Y is expected to be (-1, 0, 0) and local X (0, 1,
        // 0).
        ExpectVectorNear(Row(world, 1), -cameraUp, "local Y");
        ExpectVectorNear(Row(world, 0), D3DXVECTOR3(-cameraUp.y, cameraUp.x, 0), "local X");
        ExpectVectorNear(Row(world, 2), D3DXVECTOR3(0, 0, 1), "local Z");
    }
}

// ---------------------------------------------------------------------------
// Tree helpers
// ---------------------------------------------------------------------------

TEST(ObjectTest, TheTreeFlattensBreadthFirstAndDumpsByLevel)
{
    // A three-level tree with an extra level under A1 makes the breadth-first order differ from
    // the depth-first dump order.
    Object root("Root"), a("A"), b("B"), a1("A1"), a2("A2"), b1("B1"), a11("A11");
    root.AddChild(&a);
    root.AddChild(&b);
    a.AddChild(&a1);
    a.AddChild(&a2);
    b.AddChild(&b1);
    a1.AddChild(&a11);

    // The vector starts with one entry to show that CollectObjectTree appends: 1 existing entry
    // plus 7 nodes gives the 8 it returns, equal to the vector's new size.
    std::vector<Object*> objects = {&b1};
    EXPECT_EQ(CollectObjectTree(&root, objects), 8);
    const std::vector<Object*> expected = {&b1, &root, &a, &b, &a1, &a2, &b1, &a11};
    EXPECT_EQ(objects, expected);

    CLogCapture log;
    // Dump writes one log line per node, depth-first, with one tab per level below the root.
    root.Dump();
    EXPECT_EQ(log.GetLines(),
              std::vector<std::string>({"Root", "\tA", "\t\tA1", "\t\t\tA11", "\t\tA2", "\tB", "\t\tB1"}));
}

TEST(ObjectTest, DebugVisualsShowTheAxesAndTheKeyPathInTheOverlay)
{
    // The overlay is a shared singleton, so it is cleared before and after the test to keep other
    // tests' drawing out of it.
    CDebugInfo* pOverlay = CDebugInfo::GetInstance();
    pOverlay->Clear();
    Object root("Root"), parent("Parent");
    Object path(PackObject("Path", {0, 100, 200}, 200));
    root.AddChild(&parent);
    parent.AddChild(&path);
    parent.SetPosition(D3DXVECTOR3(0, 0, 5));
    EXPECT_FALSE(path.GetDrawDebug());
    root.Update();
    EXPECT_TRUE(pOverlay->GetLines3D().GetVertices().empty());
    EXPECT_TRUE(pOverlay->GetTriangles3D().GetVertices().empty());

    // The path's draw-debug flag is off by default, and the first Update added no vertices;
    // SetDrawDebug returns true here.
    EXPECT_TRUE(path.SetDrawDebug(true));
    EXPECT_TRUE(path.GetDrawDebug());
    root.Update();
    // The key path through the parent's world: (0, 0, 5), (1, 2, 8), (2, 4, 11).
    const std::vector<DebugWorldVertex>& lines = pOverlay->GetLines3D().GetVertices();
    // Three keys give two segments, each stored as a start and an end vertex, so the shared key
    // (1, 2, 8) appears twice: 4 vertices in all.
    ASSERT_EQ(lines.size(), 4u);
    const D3DXVECTOR3 expected[4] = {D3DXVECTOR3(0, 0, 5), D3DXVECTOR3(1, 2, 8), D3DXVECTOR3(1, 2, 8),
                                     D3DXVECTOR3(2, 4, 11)};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(D3DXVECTOR3(lines[i].x, lines[i].y, lines[i].z), expected[i]) << i;
        // Each colour is checked to have all of its low 24 bits set and a top byte of 127, give or
        // take 1.
        EXPECT_EQ(lines[i].color & 0x00FFFFFF, 0x00FFFFFFu);
        EXPECT_NEAR(static_cast<int>(lines[i].color >> 24), 127, 1);
    }
    // Three arrows in red, green and blue.
    bool red = false, green = false, blue = false;
    // The arrows are expected among the triangle vertices with top byte FF and pure red, green and
    // blue; only their presence is checked, not their count or shape.
    for (const DebugWorldVertex& v : pOverlay->GetTriangles3D().GetVertices())
    {
        red |= v.color == 0xFFFF0000;
        green |= v.color == 0xFF00FF00;
        blue |= v.color == 0xFF0000FF;
    }
    EXPECT_TRUE(red && green && blue);
    pOverlay->Clear();
}
