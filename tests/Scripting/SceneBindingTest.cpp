// The object, geometry-object and scene bindings driven by real scripts.
#include "SceneScriptTestSupport.h"

#include <cmath>

using namespace SceneScriptTest;

namespace
{
// Callers pass only names the fixture scene holds, because the result of FindObject is
// dereferenced directly.
D3DXVECTOR3 WorldPosition(Scene& scene, const char* name)
{
    return *scene.FindObject(name)->GetWorldPosition();
}
}  // namespace

// Checks that SetPosition resets the local matrix to a pure translation, that scale multiplies,
// how the two Z rotations differ, and what GetEulerAngles returns.
TEST_F(SceneScriptFixture, TransformMethodsChangeTheLocalMatrixAsStated)
{
    ASSERT_TRUE(Run("S = Proxy:GetScene()\n"
                    "T = S:GetObject('Tree')\n"
                    "T:RotateZ(45)\n"
                    "T:SetPosition(1, 2, 3)\n"
                    "P = T:GetPosition()\n"
                    "T:SetScale(2) T:SetScale(2)\n"));
    // SetPosition dropped the rotation and is seen at once.
    lua_getglobal(L, "P");
    // After the three lua_rawgeti calls, P[1], P[2] and P[3] are on top and P itself sits at -4.
    ASSERT_TRUE(lua_istable(L, -1));
    lua_rawgeti(L, -1, 1);
    lua_rawgeti(L, -2, 2);
    lua_rawgeti(L, -3, 3);
    EXPECT_FLOAT_EQ(lua_tonumber(L, -3), 1.0);
    EXPECT_FLOAT_EQ(lua_tonumber(L, -2), 2.0);
    EXPECT_FLOAT_EQ(lua_tonumber(L, -1), 3.0);
    // If P has a metatable, it lands at -2 under the global Vector at -1, so rawequal checks that
    // the returned table carries Vector as its metatable.
    lua_getmetatable(L, -4);
    lua_getglobal(L, "Vector");
    EXPECT_TRUE(lua_rawequal(L, -1, -2));
    // Clears the stack so the next Run starts with nothing left behind.
    lua_settop(L, 0);
    const D3DXMATRIX& local = m_pScene->FindObject("Tree")->GetLocalMatrix();
    // Each SetScale(2) multiplies in turn: 2 * 2 gives 4 on the diagonal. _12 = 0 shows that the
    // 45 degree turn was removed by SetPosition.
    EXPECT_FLOAT_EQ(local._11, 4.0f);
    EXPECT_FLOAT_EQ(local._22, 4.0f);
    EXPECT_FLOAT_EQ(local._12, 0.0f);
    // The scale multiplies on the left: the translation row stays.
    EXPECT_FLOAT_EQ(local._41, 1.0f);

    // RotateZ turns in place, RotateParentZ swings about the parent's origin.
    ASSERT_TRUE(Run("A = S:GetObject('Tree01') A:SetPosition(10, 0, 0) A:RotateZ(90)\n"
                    "B = S:GetObject('Tree02') B:SetPosition(10, 0, 0) B:RotateParentZ(90)\n"));
    const D3DXMATRIX& a = m_pScene->FindObject("Tree01")->GetLocalMatrix();
    const D3DXMATRIX& b = m_pScene->FindObject("Tree02")->GetLocalMatrix();
    // A keeps its translation (10, 0); B's translation is turned 90 degrees about z, from (10, 0)
    // to (0, 10), hence the looser tolerance on the rotated values.
    EXPECT_NEAR(a._41, 10.0f, 1e-5f);
    EXPECT_NEAR(a._42, 0.0f, 1e-5f);
    EXPECT_NEAR(b._41, 0.0f, 1e-4f);
    EXPECT_NEAR(b._42, 10.0f, 1e-4f);

    // Euler angles in radians once the scene updated the world matrix.
    ASSERT_TRUE(Run("T:SetPosition(0, 0, 0) T:RotateY(30)"));
    // The world matrix is refreshed before GetEulerAngles reads it; the extra string arguments
    // passed to it are ignored.
    m_pScene->GetRoot()->Update();
    ASSERT_TRUE(Run("E = T:GetEulerAngles('extra', 'arguments') E1, E2 = E[1], E[2]"));
    // 30 degrees is 0.5235988 radians (pi / 6). The first angle comes back negated and the second
    // is 0.
    EXPECT_NEAR(GlobalNumber("E1"), -0.5235988, 1e-5);
    EXPECT_NEAR(GlobalNumber("E2"), 0.0, 1e-5);
}

TEST_F(SceneScriptFixture, VectorTablesFollowTheGlobalAndIgnoreExtraArguments)
{
    // The script ignores GetPosition's arguments, so X is the 4 set by SetPosition. After Vector =
    // nil, a new position table gets no metatable, so the metatable is taken from the global at
    // each call.
    ASSERT_TRUE(Run("S = Proxy:GetScene() T = S:GetObject('Tree') T:SetPosition(4, 5, 6)\n"
                    "P = T:GetPosition(1, 2, 3)\n"
                    "HasMeta = getmetatable(P) == Vector\n"
                    "X = P[1]\n"
                    "Vector = nil\n"
                    "Q = T:GetPosition()\n"
                    "NoMeta = getmetatable(Q) == nil\n"));
    EXPECT_TRUE(GlobalBool("HasMeta"));
    EXPECT_DOUBLE_EQ(GlobalNumber("X"), 4.0);
    EXPECT_TRUE(GlobalBool("NoMeta"));
}

TEST_F(SceneScriptFixture, LinkThenUnlinkKeepsTheWorldPosition)
{
    ASSERT_TRUE(Run("S = Proxy:GetScene()\n"
                    "R = S:GetObject('Deer_Root') T = S:GetObject('Tree')\n"
                    "T:SetPosition(7, 1, 0)\n"
                    "R:Link(T)\n"
                    "Parent1 = T:GetParentName()\n"));
    EXPECT_EQ(GlobalString("Parent1"), "Deer_Root");
    // The world matrix is refreshed before reading, so Link is seen to keep Tree's world position
    // at (7, 1).
    m_pScene->GetRoot()->Update();
    D3DXVECTOR3 p = WorldPosition(*m_pScene, "Tree");
    EXPECT_NEAR(p.x, 7.0f, 1e-4f);
    EXPECT_NEAR(p.y, 1.0f, 1e-4f);
    ASSERT_TRUE(Run("R:Unlink(T) Parent2 = T:GetParentName()"));
    m_pScene->GetRoot()->Update();
    // Unlink hangs Tree back under the scene root, again without moving it in the world.
    EXPECT_EQ(m_pScene->FindObject("Tree")->GetParent(), m_pScene->GetRoot());
    p = WorldPosition(*m_pScene, "Tree");
    EXPECT_NEAR(p.x, 7.0f, 1e-4f);
    EXPECT_NEAR(p.y, 1.0f, 1e-4f);
}

// Bad input that must give one line and nil, false or 0, never a crash.
TEST_F(SceneScriptFixture, BadCallsLogOneLineAndAnswerEmpty)
{
    // Pairs each failing script with the one log line it must produce.
    struct Case
    {
        const char* script;
        const char* line;
    };
    // A script-made lua_Object() or lua_GeomObject() has no object, and lua_Scene() has no scene.
    // A number name is looked up as its text "42". Linking Deer_Root under its own child Deer, or
    // Tree under itself, is refused, and the log names the object that would move.
    const Case cases[] = {
        {"R = lua_Object():GetName()", "Object Error: the binding has no object"},
        {"R = lua_GeomObject():IsVisible()", "Object Error: the binding has no object"},
        {"R = lua_GeomObject():SetMaterial('Bark', 0)", "Object Error: the binding has no object"},
        {"R = lua_Object():Link(Proxy:GetScene():GetObject('Tree'))", "Object Error: the binding has no object"},
        {"R = lua_Scene():GetObject('Tree')", "Error in function Scene:GetObject() no object with name \"Tree\""},
        {"R = Proxy:GetScene():GetObject('Tree'):GetDistanceToCamera()",
         "Error at function lua_Object::GetDistanceToCamera: the scene has no camera."},
        {"R = Proxy:GetScene():GetObject(42)", "Error in function Scene:GetObject() no object with name \"42\""},
        {"R = Proxy:GetScene():GetObject({})", "Error in function Scene:GetObject bad parameters"},
        {"R = Proxy:GetScene():HasObject()", "Error in function Scene:GetObject bad parameters"},
        {"R = Proxy:GetScene():GetGeomObject('Lamp')",
         "Error in function Scene:GetGeomObject() no object with name \"Lamp\""},
        {"R = Proxy:GetScene():GetGeomObject('Plain')",
         "Error in function Scene:GetGeomObject() no object with name \"Plain\""},
        {"S = Proxy:GetScene() R = S:GetObject('Deer') S:GetObject('Deer'):Link(S:GetObject('Deer_Root'))",
         "lua_Object::Link cannot move \"Deer_Root\" there"},
        {"S = Proxy:GetScene() R = S:GetObject('Tree') R:Link(R)", "lua_Object::Link cannot move \"Tree\" there"},
        {"R = Proxy:GetScene():GetObject('Tree') R:RotateX('x')",
         "Object Error: bad parameter (1) at function lua_Object::RotateX expected number"},
        {"R = Proxy:GetScene():GetObject('Tree') R:SetPosition(1, 2)",
         "Object Error: bad parameters at function Object::SetPosition"},
        {"R = Proxy:GetScene():GetObject('Tree') R:StopAnimation('Walk', 1)",
         "Units Error: bad parameters at function AnimationController::Stop"},
        {"R = Proxy:GetScene():GetObject('Tree') R:SetAnimationSpeed('Walk', 'fast')",
         "Error: bad parameter(2) at function lua_Object::SetAnimationSpeeed. expected number"},
        {"R = Proxy:GetScene():GetObject('Tree'):IsAnimationStarted()",
         "Object Error: bad parameter(1) at function lua_Object::IsAnimationStarted. expected string"},
        {"R = Proxy:GetScene():GetObject('Tree') R:SetStartAnimationFromParent(true, 1)",
         "Error at function lua_Object::SetStartAnimationFromParent bad parameter 2 expected boolean."},
    };
    for (const Case& c : cases)
    {
        // Resets R so a value left over from the previous case cannot pass the type check.
        ASSERT_TRUE(Run("R = nil"));
        CLogCapture log;
        // Run must succeed: these failures are logged and answered, not raised into the script.
        EXPECT_TRUE(Run(c.script)) << c.script;
        EXPECT_TRUE(log.HasLine(c.line)) << c.script << "\n" << log.GetText();
        lua_getglobal(L, "R");
        const int type = lua_type(L, -1);
        lua_pop(L, 1);
        // Getters answer nil, false, 0 or a binding; nothing is left behind.
        EXPECT_TRUE(type == LUA_TNIL || type == LUA_TBOOLEAN || type == LUA_TNUMBER || type == LUA_TUSERDATA)
            << c.script;
        // Each call leaves the Lua stack empty, even after an error.
        EXPECT_EQ(lua_gettop(L), 0) << c.script;
    }
}

// Builds a binding by hand on the scene root. SetPosition, Link and Unlink through it must each
// log a line and leave the root's matrix and its missing parent untouched.
TEST_F(SceneScriptFixture, ObjectsWithoutParentAreNotMoved)
{
    // A binding the host makes natively for the scene root.
    ASSERT_TRUE(Run("RootBinding = lua_Object() T = Proxy:GetScene():GetObject('Tree')"));
    lua_getglobal(L, "RootBinding");
    // Check returns the C++ binding behind the userdata; the value is popped at once so the stack
    // stays empty.
    lua_Object* pRootBinding = ScriptClass<lua_Object>::Check(L, -1);
    lua_pop(L, 1);
    pRootBinding->SetObject(m_pScene->GetRoot());
    pRootBinding->SetScene(m_pScene.get());
    const D3DXMATRIX before = m_pScene->GetRoot()->GetLocalMatrix();
    CLogCapture log;
    EXPECT_TRUE(Run("RootBinding:SetPosition(1, 2, 3)"));
    EXPECT_TRUE(Run("T:Link(RootBinding)"));
    EXPECT_TRUE(Run("T:Unlink(RootBinding)"));
    EXPECT_TRUE(log.HasLine("Object Error: object without parent at function Object::SetPosition")) << log.GetText();
    EXPECT_TRUE(log.HasLine("lua_Object::Link cannot move \"SceneRoot\" there")) << log.GetText();
    EXPECT_TRUE(log.HasLine("lua_Object::Unlink cannot move \"SceneRoot\" there")) << log.GetText();
    // A byte comparison of the whole matrix catches any change, including changes to signs of
    // zero.
    EXPECT_EQ(0, memcmp(&before, &m_pScene->GetRoot()->GetLocalMatrix(), sizeof(before)));
    EXPECT_EQ(m_pScene->GetRoot()->GetParent(), nullptr);
}

// Each script passes an argument of a class the method does not accept, or calls GetObject with
// Proxy as self. These raise into Lua, so Run fails and the log gets a line starting with "LUA: ".
TEST_F(SceneScriptFixture, WrongClassArgumentsRaiseIntoTheScript)
{
    const char* scripts[] = {
        "local S = Proxy:GetScene() S:GetObject('Tree'):Link(S:GetGeomObject('Tree01'))",
        "local S = Proxy:GetScene() S:GetGeomObject('Tree'):Unlink(S:GetGeomObject('Tree01'))",
        "local S = Proxy:GetScene() S:GetObject('Tree'):SetMatrixFromObject({})",
        "local S = Proxy:GetScene() S.GetObject(Proxy, 'Tree')",
        "local S = Proxy:GetScene() S:GetObject('Tree'):GetDistanceToUnit(S)",
    };
    for (const char* script : scripts)
    {
        CLogCapture log;
        EXPECT_FALSE(Run(script)) << script;
        EXPECT_GE(log.FindLineStarting("LUA: "), 0) << script << "\n" << log.GetText();
        EXPECT_EQ(lua_gettop(L), 0);
    }
}

// The first call runs outside any capture, so the checked text comes from a second call on the
// same binding.
TEST_F(SceneScriptFixture, HierarchyIsLoggedInPreOrder)
{
    ASSERT_TRUE(Run("S = Proxy:GetScene() S:GetObject('Tree'):PrintHierarchyToLog()"));
    {
        CLogCapture log;
        ASSERT_TRUE(Run("S:GetObject('Tree'):PrintHierarchyToLog()"));
        EXPECT_EQ(log.GetText().find("Hierarchy.\n") != std::string::npos, true);
        EXPECT_TRUE(log.HasLine("\"Tree\"")) << log.GetText();
    }
    CLogCapture log;
    ASSERT_TRUE(Run("S:GetObject('Deer_Root'):PrintHierarchyToLog()"));
    const std::string text = log.GetText();
    // Pre-order means each parent comes before its children: Deer_Root, then DeerBody, then Deer,
    // then Deer's bone. Depth shows as leading dashes, one for a child of the printed object and
    // two for a grandchild.
    const size_t root = text.find("\"Deer_Root\"");
    const size_t body = text.find("\"DeerBody\"");
    const size_t deer = text.find("\"Deer\"");
    const size_t bone = text.find("\"Deer_Bip01\"");
    ASSERT_NE(root, std::string::npos);
    ASSERT_NE(bone, std::string::npos);
    EXPECT_LT(root, body);
    EXPECT_LT(body, deer);
    EXPECT_LT(deer, bone);
    EXPECT_TRUE(log.HasLine("--\"Deer_Bip01\"")) << text;
    EXPECT_TRUE(log.HasLine("-\"Deer\"")) << text;
}

TEST_F(SceneScriptFixture, CloneRegistersTheCopy)
{
    CLogCapture log;
    // The second Clone with the same suffix finds "Plain_c" already present, logs it, and the
    // first copy stays.
    ASSERT_TRUE(Run("S = Proxy:GetScene() S:GetObject('Plain'):Clone('_c') S:GetObject('Plain'):Clone('_c')"));
    Object* pCopy = m_pScene->FindObject("Plain_c");
    ASSERT_NE(pCopy, nullptr);
    EXPECT_TRUE(log.HasLine("ERROR: object \"Plain_c\" already exists in the scene!")) << log.GetText();
}

TEST_F(SceneScriptFixture, GeometryMethods)
{
    // Tree has exactly one mesh, so every valid index range reads [0, 0]. The mesh's material is
    // cleared first so the no-name case reads an empty string.
    GeomObject* pTree = m_pScene->GetGeomObject("Tree");
    ASSERT_EQ(pTree->GetMeshCount(), 1);
    pTree->GetMesh(0)->SetMaterial(nullptr);
    // line is the log line expected, or null when no error may appear. result is the string R must
    // hold, or null when R is not checked.
    struct Case
    {
        const char* script;
        const char* line;  // null: no line expected
        const char* result;
    };
    const Case cases[] = {
        // The material is looked up before the index is tested.
        {"G:SetMaterial('Nothing', 5)", "Error at function lua_GeomObject::SetMaterial, no material with name Nothing.",
         nullptr},
        {"G:SetMaterial('Bark', 1)", "Error at function lua_GeomObject::SetMaterial, mesh number must be in range [0, 0].",
         nullptr},
        {"G:SetMaterial('Bark', -1)",
         "Error at function lua_GeomObject::SetMaterial, mesh number must be in range [0, 0].", nullptr},
        {"G:SetMaterial('Bark', 'x')",
         "lua_GeomObject Error: bad parameter 2 at function lua_GeomObject::SetMaterial expected number.", nullptr},
        // A mesh without material has no name.
        {"R = G:GetMaterialName(0)", nullptr, ""},
        {"G:SetMaterial('Bark', 0.9) R = G:GetMaterialName(0)", nullptr, "Bark"},
        {"R = G:GetMaterialName(-1)",
         "Error at function lua_GeomObject::GetMaterialName, mesh number must be in range [0, 0].", ""},
        {"R = G:GetMaterialName('x')",
         "lua_GeomObject Error: bad parameter 1 at function lua_GeomObject::GetMaterialName expected number.",
         "<none>"},
        {"G:SetVisible(1)", "Object Error: bad parameters at function lua_GeomObject::SetVisible", nullptr},
        {"G:AddMeshAnimation('m', 1)",
         "lua_GeomObject Error: bad parameters at function lua_GeomObject::AddMeshAnimation", nullptr},
        {"G:AddSkeletalAnimation('a', 'Deer_Bip01', 1)",
         "lua_GeomObject Error: bad parameters at function lua_GeomObject::AddSkeletalAnimation", nullptr},
    };
    // G stays global across the cases, and the material set by one case is seen by the later ones.
    ASSERT_TRUE(Run("G = Proxy:GetScene():GetGeomObject('Tree')"));
    for (const Case& c : cases)
    {
        ASSERT_TRUE(Run("R = nil"));
        CLogCapture log;
        EXPECT_TRUE(Run(c.script)) << c.script;
        if (c.line)
        {
            EXPECT_TRUE(log.HasLine(c.line)) << c.script << "\n" << log.GetText();
            // Every error line is accompanied by a line naming "Tree", written under either
            // binding's prefix.
            EXPECT_TRUE(log.HasLine("\tlua_GeomObject name: \"Tree\"") || log.HasLine("\tObject name: \"Tree\""))
                << c.script << "\n" << log.GetText();
        }
        else
        {
            // "rror" matches both "Error" and "error", so any error line fails a case that expects
            // none.
            EXPECT_EQ(log.GetText().find("rror"), std::string::npos) << c.script << "\n" << log.GetText();
        }
        if (c.result)
        {
            EXPECT_EQ(GlobalString("R"), c.result) << c.script;
        }
    }
    // The 0.9 index from the earlier case set mesh 0, and none of the later failing calls changed
    // it.
    EXPECT_EQ(pTree->GetMesh(0)->GetMaterial(), m_pScene->FindMaterial("Bark"));
}

TEST_F(SceneScriptFixture, SetVisibleFollowsGeometryChildrenOnly)
{
    // Deer_Root (plain) holds DeerBody and Deer, Deer holds Deer_Bip01.
    GeomObject* pBehindPlain = GroundTest::AddBox(*m_pScene, "UnderPlain", D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 1, 1));
    // The setup gives Deer the chain Deer -> Plain -> UnderPlain. Hiding Deer reaches its geometry
    // child Deer_Bip01 but stops at Plain, which is not geometry, so UnderPlain stays visible.
    m_pPlain->AddChild(pBehindPlain);
    m_pScene->GetGeomObject("Deer")->AddChild(m_pPlain);
    ASSERT_TRUE(Run("D = Proxy:GetScene():GetGeomObject('Deer') D:SetVisible(false) V = D:IsVisible()"));
    EXPECT_FALSE(GlobalBool("V"));
    EXPECT_FALSE(m_pScene->GetGeomObject("Deer_Bip01")->IsVisible());
    EXPECT_TRUE(pBehindPlain->IsVisible());
}

TEST_F(SceneScriptFixture, GeomCloneGoesUnderTheNamedParentOrTheSourcesOwn)
{
    // 'Nobody' names no object, so Deer_a goes under the source's own parent, Deer_Root. 'Plain'
    // exists, so Deer_b goes under it.
    ASSERT_TRUE(Run("S = Proxy:GetScene()\n"
                    "S:GetGeomObject('Deer'):Clone('_a', 'Nobody')\n"
                    "S:GetGeomObject('Deer'):Clone('_b', 'Plain')\n"));
    Object* pA = m_pScene->FindObject("Deer_a");
    Object* pB = m_pScene->FindObject("Deer_b");
    ASSERT_NE(pA, nullptr);
    ASSERT_NE(pB, nullptr);
    EXPECT_EQ(pA->GetParent(), m_pScene->FindObject("Deer_Root"));
    EXPECT_EQ(pB->GetParent(), m_pPlain);
    // Recursive: the bone came along.
    EXPECT_NE(m_pScene->FindObject("Deer_Bip01_a"), nullptr);
}

TEST_F(SceneScriptFixture, LookupsCacheOneBindingPerNameAndReplaceGlobals)
{
    CLogCapture log;
    // Repeated lookups of one name return the same userdata, which is also stored in the global of
    // that name. A GeomObject lookup for a name a plain Object shares replaces that global with a
    // different binding, and the warning is logged twice in this script.
    ASSERT_TRUE(Run("S = Proxy:GetScene()\n"
                    "A = S:GetObject('Tree') B = S:GetObject('Tree') Same = rawequal(A, B)\n"
                    "Global = rawequal(A, Tree)\n"
                    "G = S:GetGeomObject('Tree') Replaced = rawequal(G, Tree) and not rawequal(G, A)\n"
                    "G2 = S:GetGeomObject('Tree') SameGeom = rawequal(G, G2)\n"
                    "Has, HasNot = S:HasObject('Tree01'), S:HasObject('Nothing')\n"));
    EXPECT_TRUE(GlobalBool("Same"));
    EXPECT_TRUE(GlobalBool("Global"));
    EXPECT_TRUE(GlobalBool("Replaced"));
    EXPECT_TRUE(GlobalBool("SameGeom"));
    EXPECT_TRUE(GlobalBool("Has"));
    EXPECT_FALSE(GlobalBool("HasNot"));
    EXPECT_EQ(log.CountLines("Warning. There is object and GeomObject in scene with name \"Tree\""), 2u)
        << log.GetText();
    ASSERT_NE(m_pProxy->GetLuaScene(), nullptr);
    // The cache holds two entries after these calls: the Object and the GeomObject binding for
    // "Tree". HasObject adds none.
    EXPECT_EQ(m_pProxy->GetLuaScene()->GetLuaObjectCount(), 2);
}

// Globals dropped and collected: the cache still holds live bindings, and
// each is deleted exactly once, by its owner.
TEST_F(SceneScriptFixture, CollectedGlobalsLeaveNoDanglingBindings)
{
    // Three bindings are cached (Tree as Object, Tree as GeomObject, Tree01). Their globals are
    // then dropped and collected, yet the cache must still count and reach all three.
    ASSERT_TRUE(Run("S = Proxy:GetScene()\n"
                    "S:GetObject('Tree') S:GetGeomObject('Tree') S:GetObject('Tree01')\n"
                    "Tree, Tree01 = nil, nil\n"
                    "collectgarbage('collect')\n"));
    lua_Scene* pScene = m_pProxy->GetLuaScene();
    ASSERT_NE(pScene, nullptr);
    ASSERT_EQ(pScene->GetLuaObjectCount(), 3);
    for (int i = 0; i < pScene->GetLuaObjectCount(); ++i)
    {
        ASSERT_NE(pScene->GetLuaObject(i), nullptr);
        pScene->GetLuaObject(i)->SetOutputDebugInfo(true);
    }
    // The debug views still draw each frame.
    for (int i = 0; i < 3; ++i)
        RenderFrame();
    // A cache hit answers what the global holds now.
    ASSERT_TRUE(Run("Tree01 = 'mine' T = S:GetObject('Tree01')"));
    EXPECT_EQ(GlobalString("T"), "mine");

    CLogCapture log;
    // The scene is deleted, Lua collects, and the state is closed. Each binding's deletion line
    // must appear exactly once, and each indent depth of the "Tree" object line is counted
    // separately.
    m_pProxy->DeleteScene();
    ASSERT_TRUE(Run("collectgarbage('collect')"));
    lua_close(L);
    // L is cleared after lua_close so nothing later uses the closed state.
    L = nullptr;
    EXPECT_EQ(log.CountLines("\tLuaObject \"Tree\" deleted."), 1u) << log.GetText();
    EXPECT_EQ(log.CountLines("\tLuaGeomObject \"Tree\" deleted."), 1u) << log.GetText();
    EXPECT_EQ(log.CountLines("\t\tLuaObject \"Tree\" deleted."), 1u) << log.GetText();
    EXPECT_EQ(log.CountLines("\tLuaObject \"Tree01\" deleted."), 1u) << log.GetText();
    EXPECT_EQ(log.CountLines("Lua proxy deleted."), 1u) << log.GetText();
}

TEST_F(SceneScriptFixture, FillTableMatchesWholeNamesInNameOrder)
{
    // Patterns must match the whole name, so 'Tree' finds only Tree and not Tree01. Names fill the
    // table from index 1 in name order and overwrite 'a' to 'c', while 'd' at index 4 stays. The
    // count of names written is returned.
    ASSERT_TRUE(Run("S = Proxy:GetScene()\n"
                    "T = {'a', 'b', 'c', 'd', 'e'}\n"
                    "N = S:FillTableWithObjectNames(T, 'Tree.*')\n"
                    "One = S:FillTableWithObjectNames({}, 'Tree')\n"
                    "G = {} NG = S:FillTableWithGeomObjectNames(G, 'Deer.*')\n"
                    "NP = S:FillTableWithGeomObjectNames({}, 'Pla.*')\n"
                    "T1, T2, T3, T4 = T[1], T[2], T[3], T[4]\n"));
    EXPECT_DOUBLE_EQ(GlobalNumber("N"), 3.0);
    EXPECT_EQ(GlobalString("T1"), "Tree");
    EXPECT_EQ(GlobalString("T2"), "Tree01");
    EXPECT_EQ(GlobalString("T3"), "Tree02");
    EXPECT_EQ(GlobalString("T4"), "d");
    EXPECT_DOUBLE_EQ(GlobalNumber("One"), 1.0);
    // Deer, DeerBody, Deer_Bip01 are geometry; Deer_Root is not.
    EXPECT_DOUBLE_EQ(GlobalNumber("NG"), 3.0);
    EXPECT_DOUBLE_EQ(GlobalNumber("NP"), 0.0);
}

TEST_F(SceneScriptFixture, FillTableBadInput)
{
    struct Case
    {
        const char* script;
        const char* line;
    };
    const Case cases[] = {
        {"R = S:FillTableWithObjectNames({}, {})",
         "Error at function CUnit::FillTableWithObjects bad parameter 1, expected string."},
        {"R = S:FillTableWithObjectNames({}, 1, 'Tree')",
         "Error at function CUnit::FillTableWithObjects invalid parameter count."},
        {"R = S:FillTableWithGeomObjectNames({}, 'Tree', 'x')",
         "Error at function Scene::FillTableWithGeomObjectNames invalid parameter count."},
        {"R = S:FillTableWithObjectNames({}, 'Tree[')", "Error at function CUnit::FillTableWithObjects invalid pattern \"Tree[\"."},
        {"R = S:FillTableWithGeomObjectNames({}, '(')",
         "Error at function Scene::FillTableWithGeomObjectNames invalid pattern \"(\"."},
    };
    ASSERT_TRUE(Run("S = Proxy:GetScene()"));
    for (const Case& c : cases)
    {
        ASSERT_TRUE(Run("R = 'untouched'"));
        CLogCapture log;
        EXPECT_TRUE(Run(c.script)) << c.script;
        EXPECT_TRUE(log.HasLine(c.line)) << c.script << "\n" << log.GetText();
        EXPECT_EQ(GlobalString("R"), "<none>") << c.script;
    }
    // Long hostile patterns are refused before the regex compiler sees them.
    for (const char* pattern : {"string.rep('(', 100000) .. string.rep(')', 100000)", "string.rep('a', 300000)"})
    {
        ASSERT_TRUE(Run("R = 'untouched'"));
        CLogCapture log;
        EXPECT_TRUE(Run(std::string("R = S:FillTableWithObjectNames({}, ") + pattern + ")")) << pattern;
        EXPECT_GE(log.FindLineStarting("Error at function CUnit::FillTableWithObjects invalid pattern \""), 0) << pattern;
        EXPECT_EQ(GlobalString("R"), "<none>") << pattern;
    }
    // A table whose metamethod raises: the error reaches the script's call.
    CLogCapture log;
    // A __newindex that raises makes the fill fail inside the script, so Run returns false and the
    // raised message reaches the log.
    EXPECT_FALSE(Run("local t = setmetatable({}, {__newindex = function() error('no entries') end})\n"
                     "S:FillTableWithObjectNames(t, 'Tree.*')"));
    EXPECT_NE(log.GetText().find("no entries"), std::string::npos) << log.GetText();
}

TEST_F(SceneScriptFixture, CloneUnitObjectRenamesBonesAfterTheSuffix)
{
    // The suffix goes straight after the unit's name, even inside a bone name: Deer_Bip01 becomes
    // Deer_2_Bip01, while DeerBody becomes DeerBody_2, and the new name is returned.
    ASSERT_TRUE(Run("R = Proxy:GetScene():CloneUnitObject('Deer', '_2')"));
    EXPECT_EQ(GlobalString("R"), "Deer_2");
    Object* pDeer = m_pScene->FindObject("Deer_2");
    Object* pBone = m_pScene->FindObject("Deer_2_Bip01");
    ASSERT_NE(pDeer, nullptr);
    ASSERT_NE(pBone, nullptr);
    ASSERT_NE(m_pScene->FindObject("DeerBody_2"), nullptr);
    EXPECT_EQ(pBone->GetParent(), pDeer);
    // The geometry hangs under the source dummy (not cloned: not geometry).
    EXPECT_EQ(pDeer->GetParent(), m_pScene->FindObject("Deer_Root"));

    CLogCapture log;
    ASSERT_TRUE(Run("R = Proxy:GetScene():CloneUnitObject('Nobody', '_3', false)"));
    EXPECT_TRUE(log.HasLine("Error at function Scene::CloneUnitObject. Failed to find unit object Nobody in scene."));
    // The number 3 is refused as a suffix, unlike the number name that GetObject accepts.
    ASSERT_TRUE(Run("R = Proxy:GetScene():CloneUnitObject('Deer', 3, {})"));
    EXPECT_TRUE(log.HasLine("Error at function Scene::CloneUnitObject bad parameter 2, expected string."));
}

TEST_F(SceneScriptFixture, AnObjectNamedProxyReplacesTheGlobalButTheHostRendersOn)
{
    // The Render entry is defined on the proxy global, but GetObject('Proxy') then replaces that
    // global with an object binding, and the collection checks that the proxy survives losing the
    // global.
    ASSERT_TRUE(Run("Frames = 0\n"
                    "function Proxy:Render() Frames = Frames + 1 end\n"
                    "Proxy:GetScene():GetObject('Proxy')\n"
                    "collectgarbage('collect')\n"));
    // The global now holds the object binding: the proxy lives on, and
    // Render looks the entry up on what the global holds.
    CLogCapture log;
    // Render looks its entry up on what the global now holds, so it logs a "LUA: " line. The host
    // proxy keeps its state and the stack stays empty.
    m_pProxy->Render(L);
    EXPECT_EQ(m_pProxy->GetLuaState(), L);
    EXPECT_GE(log.FindLineStarting("LUA: "), 0) << log.GetText();
    EXPECT_EQ(lua_gettop(L), 0);
}
