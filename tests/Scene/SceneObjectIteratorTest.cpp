// Scene::ObjectIterator over a registry: whole-name matches, the three
// variants, entries without objects, name order, an empty registry and a bad
// pattern; and the scene's callback walk, which matches the same way.
#include <regex>
#include <string>
#include <vector>

#include "Engine/Camera.h"
#include "Engine/GeomObject.h"
#include "Engine/Scene.h"
#include "TestSupport/GTest.h"
#include "TestSupport/LogCapture.h"

namespace
{
// Walks the iterator until it equals the registry's end, checking at each step that the object's
// own name matches the name the iterator reports.
template <class TObject>
std::vector<std::string> Visit(const Scene::Registry& registry, const std::string& pattern)
{
    std::vector<std::string> names;
    for (Scene::ObjectIterator<TObject> it(registry, pattern); it != registry.end(); ++it)
    {
        EXPECT_EQ((*it)->GetName(), it.GetName());
        names.push_back(it->GetName());
    }
    return names;
}

// Chooses which type a case instantiates the iterator with.
enum EVariant
{
    Any,
    Geometry,
    Cameras
};

class SceneObjectIteratorTest : public testing::Test
{
protected:
    // Added out of name order, so the expected orders come from the registry itself; bb_Ray00 has
    // a name but no object.
    void SetUp() override
    {
        Add(new Camera("Camera02_30_01"));
        Add(new Camera("Camera01"));
        Add(new GeomObject("CameraStand"));
        Add(new GeomObject("bb_Ray02"));
        Add(new GeomObject("bb_Ray01"));
        Add(new Object("Dummy_sound_birds01"));
        Add(new Object("Dummy_sound_birds1x"));
        Add(new GeomObject("b"));
        Add(new GeomObject("a"));
        m_Registry.emplace("bb_Ray00", nullptr);
    }
    void TearDown() override
    {
        // Deletes every entry's object; deleting the null one does nothing.
        for (auto& entry : m_Registry)
            delete entry.second;
    }
    void Add(Object* pObject) { m_Registry.emplace(pObject->GetName(), pObject); }

    Scene::Registry m_Registry;
};
}  // namespace

TEST_F(SceneObjectIteratorTest, WholeNamesOfTheWantedTypeInNameOrder)
{
    // Expected orders are byte order: capitals before lowercase, and Camera02_30_01 before
    // CameraStand since '0' sorts before 'S'. bb_Ray0[0-9] would match bb_Ray00, but its null
    // object is skipped; Dummy_sound_birds1x fails [0-9]{2}, and the Dummy entries are plain
    // Object, so the Geometry variant finds none.
    const struct
    {
        EVariant variant;
        const char* pattern;
        std::vector<std::string> visited;
    } cases[] = {
        {Any, ".*",
         {"Camera01", "Camera02_30_01", "CameraStand", "Dummy_sound_birds01", "Dummy_sound_birds1x", "a", "b",
          "bb_Ray01", "bb_Ray02"}},
        // A match of part of a name does not count.
        {Any, "Camera", {}},
        {Any, "Camera0", {}},
        {Cameras, "Camera.*", {"Camera01", "Camera02_30_01"}},
        {Geometry, "Camera.*", {"CameraStand"}},
        {Cameras, "bb_Ray.*", {}},
        // The entry without an object is skipped though its name matches.
        {Geometry, "bb_Ray.*", {"bb_Ray01", "bb_Ray02"}},
        {Any, "bb_Ray0[0-9]", {"bb_Ray01", "bb_Ray02"}},
        {Any, "Dummy_sound_birds[0-9]{2}", {"Dummy_sound_birds01"}},
        {Geometry, "Dummy_sound_birds[0-9]{2}", {}},
        {Any, "[ba]", {"a", "b"}},
        {Any, "camera.*", {}},
        {Any, "", {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.pattern) + " variant " + std::to_string(c.variant));
        switch (c.variant)
        {
        case Any:
            EXPECT_EQ(Visit<Object>(m_Registry, c.pattern), c.visited);
            break;
        case Geometry:
            EXPECT_EQ(Visit<GeomObject>(m_Registry, c.pattern), c.visited);
            break;
        case Cameras:
            EXPECT_EQ(Visit<Camera>(m_Registry, c.pattern), c.visited);
            break;
        }
    }
}

TEST_F(SceneObjectIteratorTest, EmptyRegistriesAndBadPatterns)
{
    const Scene::Registry empty;
    Scene::ObjectIterator<Object> it(empty, ".*");
    // Over an empty registry the iterator starts at the end.
    EXPECT_TRUE(it.IsEnd());
    EXPECT_TRUE(it == empty.end());
    ++it;
    EXPECT_TRUE(it.IsEnd()) << "stepping at the end stays there";

    // The unbalanced parenthesis throws from the constructor, before any walk.
    EXPECT_THROW(Scene::ObjectIterator<Object>(m_Registry, "bb_(Ray"), std::regex_error);

    // An expression compiled once serves several walks.
    auto pExpression = std::make_shared<const std::regex>("bb_.*");
    int visits = 0;
    for (int walk = 0; walk < 2; ++walk)
        for (Scene::ObjectIterator<GeomObject> each(m_Registry, pExpression); !each.IsEnd(); ++each)
            ++visits;
    // Each walk finds bb_Ray01 and bb_Ray02 (bb_Ray00 has no object), so two walks give 4.
    EXPECT_EQ(visits, 4);
}

TEST(SceneObjectWalk, TheSceneMatchesAsTheIteratorDoes)
{
    Scene scene(nullptr);
    for (const char* name : {"Tree02", "Tree01", "TreeTop", "tree03"})
        scene.AddObject(new GeomObject(name));
    std::vector<std::string> names;
    scene.ForEachObjectMatching(
        "Tree[0-9]+",
        [](Object* pObject, void* pUser) { static_cast<std::vector<std::string>*>(pUser)->push_back(pObject->GetName()); },
        &names);
    // TreeTop fails [0-9]+ and tree03 differs in case; the two matches come in name order, not the
    // order added.
    EXPECT_EQ(names, (std::vector<std::string>{"Tree01", "Tree02"}));

    // A bad pattern from content: one line, no calls.
    CLogCapture log;
    names.clear();
    scene.ForEachObjectMatching(
        "Tree[", [](Object*, void* pUser) { static_cast<std::vector<std::string>*>(pUser)->push_back("called"); },
        &names);
    EXPECT_TRUE(names.empty());
    // The pattern error does not escape the call: it leaves one log line and no callback.
    EXPECT_EQ(log.GetLines().size(), 1u);
}
