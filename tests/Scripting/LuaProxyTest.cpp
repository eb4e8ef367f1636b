// The proxy's entry points run as a host runs them, its methods, control
// values, and the close of states in several orders.
#include "SceneScriptTestSupport.h"

#include "Ground/GroundTestSupport.h"

using namespace SceneScriptTest;

// Init runs once through RunProxyInit and Render once per RenderFrame call, so five frames give
// Renders 5 and Inits stays 1. GetScene called twice and the MainScene global must be the very
// same userdata, which shows the scene binding is made once and reused. SendMessage must reach the
// fixture's listener as exactly one message.
TEST_F(SceneScriptFixture, InitRunsOnceAndRenderEveryFrame)
{
    // The script counts its calls in globals and keeps the scene values and the last GetTime
    // result so the C++ side can read them afterwards.
    ASSERT_TRUE(Run("Inits, Renders = 0, 0\n"
                    "function Proxy:Init()\n"
                    "  Inits = Inits + 1\n"
                    "  Scene1 = self:GetScene() Scene2 = self:GetScene()\n"
                    "  self:SendMessage('ready')\n"
                    "end\n"
                    "function Proxy:Render() Renders = Renders + 1 Time = self:GetTime() end\n"));
    ASSERT_TRUE(RunProxyInit(L));
    // A successful Init must leave nothing on the Lua stack.
    EXPECT_EQ(lua_gettop(L), 0);
    for (int i = 0; i < 5; ++i)
        RenderFrame();
    EXPECT_DOUBLE_EQ(GlobalNumber("Inits"), 1.0);
    EXPECT_DOUBLE_EQ(GlobalNumber("Renders"), 5.0);
    // After five frames the proxy's time has to be above zero.
    EXPECT_GT(GlobalNumber("Time"), 0.0);
    // rawequal compares identity and skips any __eq metamethod, so this checks that the same
    // binding comes back, not merely an equal one.
    ASSERT_TRUE(Run("Same = rawequal(Scene1, Scene2) and rawequal(Scene1, MainScene)"));
    EXPECT_TRUE(GlobalBool("Same"));
    ASSERT_EQ(m_Listener.messages.size(), 1u);
    EXPECT_EQ(m_Listener.messages[0], "ready");
}

// Each case breaks one entry point in its own way. A failed Init must return false and leave its
// error on the stack. A failing Render must log its line on each frame, never raise, and never
// leave anything on the stack. The last case removes the coroutine library from inside Render.
TEST_F(SceneScriptFixture, EntryPointFailures)
{
    struct Case
    {
        const char* script;
        bool initOk;
        const char* renderLine;  // logged by every Render, or null
    };
    // Init raising, Init not a function, Render raising, Render a string, and Render wiping the
    // coroutine global. Only the first two make RunProxyInit fail.
    const Case cases[] = {
        {"function Proxy:Init() error('init broke') end function Proxy:Render() end", false, nullptr},
        {"Proxy.Init = 5 function Proxy:Render() end", false, nullptr},
        {"function Proxy:Init() end function Proxy:Render() error('render broke') end", true,
         "Proxy:Render() failed : "},
        {"function Proxy:Init() end Proxy.Render = 'text'", true, "LUA: "},
        {"function Proxy:Init() end function Proxy:Render() coroutine = nil end", true, nullptr},
    };
    for (const Case& c : cases)
    {
        // Both entry points are cleared first so a function from the previous case cannot run in
        // this one.
        ASSERT_TRUE(Run("Proxy.Init, Proxy.Render = nil, nil"));
        ASSERT_TRUE(Run(c.script)) << c.script;
        // The capture starts before Init so it holds both the Init and the Render output of this
        // case.
        CLogCapture log;
        EXPECT_EQ(RunProxyInit(L), c.initOk) << c.script;
        if (!c.initOk)
        {
            // The error text stays on the stack for the host.
            EXPECT_EQ(lua_gettop(L), 1) << c.script;
            EXPECT_GE(log.FindLineStarting("LUA: "), 0) << c.script;
        }
        // Dropping the error text that a failed Init left means every case starts its renders from
        // an empty stack.
        lua_settop(L, 0);
        // Three renders show the failure is handled again on each frame, not only the first time.
        for (int i = 0; i < 3; ++i)
            m_pProxy->Render(L);
        if (c.renderLine)
        {
            // The whole log is printed on failure so the actual wording can be compared.
            EXPECT_GE(log.FindLineStarting(c.renderLine), 0) << c.script << "\n" << log.GetText();
        }
        // Even after three failing renders nothing may stay on the stack.
        EXPECT_EQ(lua_gettop(L), 0) << c.script;
        // This puts back the coroutine library the fifth case removed. When it is still present,
        // the or keeps it unchanged.
        ASSERT_TRUE(Run("coroutine = coroutine or require('coroutine')"));
    }
    // A missing Render: two lines a frame and nothing else.
    ASSERT_TRUE(Run("Proxy.Render = nil"));
    CLogCapture log;
    // With Render nil, one frame is expected to write exactly two log lines.
    m_pProxy->Render(L);
    EXPECT_EQ(log.GetLines().size(), 2u) << log.GetText();
}

// Render yields after its first statement. Four frames give Starts 4 and Finished stays false, so
// every frame starts a new run and never resumes the one left suspended. The thread of that run is
// kept in the global Proxy_Coroutine.
TEST_F(SceneScriptFixture, AYieldingRenderStartsAfreshEachFrame)
{
    ASSERT_TRUE(Run("Starts, Finished = 0, false\n"
                    "function Proxy:Render() Starts = Starts + 1 coroutine.yield() Finished = true end\n"));
    for (int i = 0; i < 4; ++i)
        m_pProxy->Render(L);
    EXPECT_DOUBLE_EQ(GlobalNumber("Starts"), 4.0);
    EXPECT_FALSE(GlobalBool("Finished"));
    // Reading the type from Lua checks that the global holds a coroutine, not a stale value.
    ASSERT_TRUE(Run("IsThread = type(Proxy_Coroutine) == 'thread'"));
    EXPECT_TRUE(GlobalBool("IsThread"));
}

// Without a CameraChanged function, OnCameraChanged must log nothing at all. Once it is defined,
// each call runs it, so two calls give 2. When it raises, the error is logged with the "LUA: "
// prefix and the stack stays empty.
TEST_F(SceneScriptFixture, CameraChangedRunsWhenDefined)
{
    CLogCapture log;
    m_pProxy->OnCameraChanged(L);
    EXPECT_TRUE(log.GetLines().empty()) << log.GetText();
    ASSERT_TRUE(Run("Changes = 0 function Proxy:CameraChanged() Changes = Changes + 1 end"));
    m_pProxy->OnCameraChanged(L);
    m_pProxy->OnCameraChanged(L);
    EXPECT_DOUBLE_EQ(GlobalNumber("Changes"), 2.0);
    ASSERT_TRUE(Run("function Proxy:CameraChanged() error('camera broke') end"));
    // The raising version replaces the counting one, so Changes stays at 2.
    m_pProxy->OnCameraChanged(L);
    EXPECT_GE(log.FindLineStarting("LUA: "), 0);
    EXPECT_EQ(lua_gettop(L), 0);
}

// The stack height before the five renders is 0, 0, 1, 1, 2. It changes twice, at the third and
// fifth call, so the change message must appear exactly twice. The "Stack size error" text must
// never appear.
TEST_F(SceneScriptFixture, TheStackMessageComesEachTimeTheHeightChanges)
{
    ASSERT_TRUE(Run("function Proxy:Render() end"));
    CLogCapture log;
    m_pProxy->Render(L);
    m_pProxy->Render(L);
    lua_pushnumber(L, 1);
    m_pProxy->Render(L);
    m_pProxy->Render(L);
    lua_pushnumber(L, 2);
    m_pProxy->Render(L);
    // This clears the two numbers pushed by the test so the stack is empty again.
    lua_settop(L, 0);
    EXPECT_EQ(log.GetText().find("Stack size error"), std::string::npos);
    // Searching again from one past each hit counts every occurrence in the captured text.
    size_t count = 0;
    for (size_t at = log.GetText().find("ERROR stack size is changing."); at != std::string::npos;
         at = log.GetText().find("ERROR stack size is changing.", at + 1))
        ++count;
    EXPECT_EQ(count, 2u) << log.GetText();
}

// RegisterInCtrl reads "LuaVariables.Unit.Speed" when given 'Unit.Speed'. At once it sets the
// global Speed to 3 and calls OnSpeed with that value. Later changes reach OnSpeed as soon as the
// callbacks fire. ValueChanged reports true only in the next Render, and false again in the one
// after.
TEST_F(SceneScriptFixture, ControlValuesAreSetAtOnceAndChangesSeenInTheNextRenderOnly)
{
    *m_Tuning.GetValuePtr("LuaVariables.Unit.Speed") = 3.0f;
    // OnSpeed yields after storing its argument, so it has to run inside a coroutine. GetCtrlValue
    // on a path that does not exist must still return to the script.
    ASSERT_TRUE(Run("Seen = {}\n"
                    "function OnSpeed(v) SpeedArgument = v coroutine.yield() end\n"
                    "Proxy:RegisterInCtrl('Speed', 'Unit.Speed', true, 'OnSpeed')\n"
                    "function Proxy:Render() Seen[#Seen + 1] = tostring(self:ValueChanged('Speed')) .. ':' .. Speed end\n"
                    "Default = Proxy:GetCtrlValue('LuaVariables.Missing.Leaf')\n"));
    EXPECT_DOUBLE_EQ(GlobalNumber("Speed"), 3.0);
    EXPECT_DOUBLE_EQ(GlobalNumber("SpeedArgument"), 3.0);
    // Asking for a missing control value creates it in the tuning tree.
    EXPECT_TRUE(m_Tuning.Exists("LuaVariables.Missing.Leaf"));
    // The handler's thread is kept in a global named after the handler with "_coroutine" added.
    lua_getglobal(L, "OnSpeed_coroutine");
    EXPECT_EQ(lua_type(L, -1), LUA_TTHREAD);
    lua_pop(L, 1);

    // The first Render records "false:3": registering a value does not by itself count as a
    // change.
    m_pProxy->Render(L);
    *m_Tuning.GetValuePtr("LuaVariables.Unit.Speed") = 7.0f;
    m_Tuning.FireCallbacks("LuaVariables.Unit.Speed");
    // The handler has already run with the new value 7 before any Render happens.
    EXPECT_DOUBLE_EQ(GlobalNumber("SpeedArgument"), 7.0);
    // The second Render sees the change as "true:7". The third sees "false:7", so the changed list
    // is emptied once a Render has used it.
    m_pProxy->Render(L);
    m_pProxy->Render(L);
    ASSERT_TRUE(Run("S1, S2, S3 = Seen[1], Seen[2], Seen[3]"));
    EXPECT_EQ(GlobalString("S1"), "false:3");
    EXPECT_EQ(GlobalString("S2"), "true:7");
    EXPECT_EQ(GlobalString("S3"), "false:7");
}

// Each call passes one bad argument. The method must log a line naming the argument's position
// (counted after self) and the C++ function, and then return to the script without raising, so Run
// succeeds. Note that GetCtrlValue's check reports itself as lua_Proxy::GetLuaString, and the two
// RegisterInCtrl lines end without a period.
TEST_F(SceneScriptFixture, ProxyMethodBadInput)
{
    struct Case
    {
        const char* script;
        const char* line;
    };
    const Case cases[] = {
        {"R = Proxy:GetCtrlValue({})", "Error: Bad parameter(1) at function lua_Proxy::GetLuaString expected string."},
        {"R = Proxy:ValueChanged()", "Error: Bad parameter(1) at function lua_Proxy::ValueChanged expected string."},
        {"R = Proxy:GetSceneByName()", "Error: Bad parameter(1) at function lua_Proxy::GetSceneByName expected string."},
        {"Proxy:SendMessage({})", "Error: Bad parameter(1) at function lua_Proxy::SendMessage expected string."},
        {"Proxy:RegisterInCtrl('A', 'B', true, {})",
         "Error: Bad parameter(4) at function lua_Proxy::RegisterInCtrl expected string"},
        {"Proxy:RegisterInCtrl('A', 'B', 1, 'F')",
         "Error: Bad parameter(3) at function lua_Proxy::RegisterInCtrl expected boolean"},
    };
    for (const Case& c : cases)
    {
        // R is reset before each case so a value left by an earlier case cannot satisfy the check.
        ASSERT_TRUE(Run("R = nil"));
        CLogCapture log;
        EXPECT_TRUE(Run(c.script)) << c.script;
        EXPECT_TRUE(log.HasLine(c.line)) << c.script << "\n" << log.GetText();
        // R must not have received a string from the failed call.
        EXPECT_EQ(GlobalString("R"), "<none>");
    }
    // Without a tuning tree: the tuning text and nil, even for a listed name.
    m_pProxy->SetTuningControl(nullptr);
    // Speed is put on the changed list so that the only reason left for the nil answer is the
    // missing tuning tree.
    m_pProxy->AddChangedValue("Speed");
    CLogCapture log;
    ASSERT_TRUE(Run("R = Proxy:ValueChanged('Speed')"));
    EXPECT_TRUE(log.HasLine("Error at function lua_Proxy::ValueChanged TunningControl is not set."));
    EXPECT_EQ(GlobalString("R"), "<none>");
}

// 150 names are added. The first 100 are all "early" and fill the list, which shows that duplicate
// names are kept as separate entries. The 50 "late" ones are all dropped. One Render empties the
// list, and after that "late" is accepted again.
TEST_F(SceneScriptFixture, ChangedNamesAreCappedAtAHundredPerFrame)
{
    for (int i = 0; i < 150; ++i)
        m_pProxy->AddChangedValue(i < 100 ? "early" : "late");
    EXPECT_EQ(m_pProxy->GetChangedValueCount(), 100);
    EXPECT_FALSE(m_pProxy->IsValueChanged("late"));
    m_pProxy->Render(L);
    EXPECT_EQ(m_pProxy->GetChangedValueCount(), 0);
    m_pProxy->AddChangedValue("late");
    EXPECT_TRUE(m_pProxy->IsValueChanged("late"));
}

// AddScene makes the second scene reachable by name and as the global Other. Lookups by name
// return one cached binding, an unknown name gives nil, and none of it may log a stack-size
// message. After DeleteScene, GetScene binds the new scene afresh, and the old binding raises when
// used.
TEST_F(SceneScriptFixture, ScenesByNameAndAfterDeleteScene)
{
    Scene other(nullptr);
    // The box named Rock gives the other scene an object the script can look up by name.
    GroundTest::AddBox(other, "Rock", D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 1, 1));
    m_pProxy->AddScene(&other, "Other");
    CLogCapture log;
    ASSERT_TRUE(Run("O1 = Proxy:GetSceneByName('Other') O2 = Proxy:GetSceneByName('Other')\n"
                    "Same = rawequal(O1, O2) and rawequal(O1, Other)\n"
                    "Rock = O1:GetGeomObject('Rock'):GetName()\n"
                    "None = Proxy:GetSceneByName('Nothing') == nil\n"
                    "Old = Proxy:GetScene()\n"));
    EXPECT_TRUE(GlobalBool("Same"));
    EXPECT_TRUE(GlobalBool("None"));
    EXPECT_EQ(GlobalString("Rock"), "Rock");
    EXPECT_EQ(log.GetText().find("Stack size"), std::string::npos) << log.GetText();
    // After DeleteScene the old binding is inert and GetScene binds anew.
    m_pProxy->DeleteScene();
    m_pProxy->SetScene(&other);
    // Fresh shows the binding is new. HasRock shows it points at the scene set just before.
    ASSERT_TRUE(Run("New = Proxy:GetScene() Fresh = not rawequal(New, Old) HasRock = New:HasObject('Rock')"));
    EXPECT_TRUE(GlobalBool("Fresh"));
    EXPECT_TRUE(GlobalBool("HasRock"));
    // Using the binding made before DeleteScene must raise, so Run fails.
    EXPECT_FALSE(Run("Old:HasObject('Rock')"));
    // The state goes before the other scene.
    lua_close(L);
    // The state is closed while other still exists, so the bindings go before the scene they point
    // into. L is then null so the closed state is not used again.
    L = nullptr;
}

// The class global made to answer an instance bound in another scene: the
// second scene refuses it, and deleting the first leaves nothing dangling.
TEST_F(SceneScriptFixture, AnInstanceBoundInOneSceneIsRefusedByAnother)
{
    Scene other(nullptr);
    GroundTest::AddBox(other, "Rock", D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 1, 1));
    m_pProxy->AddScene(&other, "Other");
    CLogCapture log;
    // T is a binding of Tree from the main scene. While lua_Object is replaced by a function that
    // returns T, the other scene's GetObject is handed a binding that is already in use. It must
    // refuse it and log the error. The saved class is put back before Refused is read.
    ASSERT_TRUE(Run("S = Proxy:GetScene() T = S:GetObject('Tree')\n"
                    "local mk = lua_Object lua_Object = function() return T end\n"
                    "B = Proxy:GetSceneByName('Other') R = B:GetObject('Rock')\n"
                    "lua_Object = mk Refused = R == nil"));
    EXPECT_TRUE(GlobalBool("Refused"));
    EXPECT_TRUE(log.HasLine("Error in function Scene:GetObject() the object \"Rock\" was given a binding already in use."))
        << log.GetText();
    m_pProxy->DeleteScene();
    // After the main scene is deleted, the other scene must still work. A lookup of a missing name
    // is made first, and the Rock lookup must then succeed.
    ASSERT_TRUE(Run("X = B:GetObject('X') Rock = B:GetObject('Rock'):GetName()"));
    EXPECT_EQ(GlobalString("Rock"), "Rock");
    lua_close(L);
    L = nullptr;
}

// Deleted bindings and scenes release their field tables.
TEST_F(SceneScriptFixture, DeleteSceneLeavesNoRegistryReferencesBehind)
{
    // Walks the registry with lua_next and counts the entries whose value is a table. Each value
    // is popped and its key kept for the next step. When the walk ends, lua_next leaves the stack
    // as it found it.
    const auto registryTables = [this] {
        int count = 0;
        lua_pushnil(L);
        while (lua_next(L, LUA_REGISTRYINDEX))
        {
            count += lua_istable(L, -1) ? 1 : 0;
            lua_pop(L, 1);
        }
        return count;
    };
    // Setting a field on the scene binding and on an object binding gives each of them a field
    // table.
    const char cycle[] = "local s = Proxy:GetScene() s.Field = 1 local t = s:GetObject('Tree') t.Field = 2";
    ASSERT_TRUE(Run(cycle));
    m_pProxy->DeleteScene();
    m_pProxy->SetScene(m_pScene.get());
    // The baseline is taken after one full cycle, so anything made only once is already counted in
    // first.
    const int first = registryTables();
    for (int i = 0; i < 20; ++i)
    {
        ASSERT_TRUE(Run(cycle));
        m_pProxy->DeleteScene();
        m_pProxy->SetScene(m_pScene.get());
    }
    // Twenty more cycles must leave the same number of tables, so each DeleteScene releases the
    // field tables of the bindings it drops.
    EXPECT_EQ(registryTables(), first);
}

// Bindings, scene bindings and the proxy made in several orders, globals
// dropped: at lua_close every bound object is deleted exactly once.
TEST_F(SceneScriptFixture, CloseDeletesEveryBindingOnceInAnyOrder)
{
    // The same three bindings are made in six ways: plain; with the scene globals dropped and
    // collected; with Proxy and Tree dropped; with the proxy also asked for as an object; with an
    // extra lua_Scene and Tree bound a second time as a geometry object; and with every global
    // wiped except _G and collectgarbage.
    const char* scripts[] = {
        "S = Proxy:GetScene() S:GetObject('Tree') S:GetGeomObject('Tree01')",
        "S = Proxy:GetScene() S:GetObject('Tree') S:GetGeomObject('Tree01') MainScene = nil S = nil "
        "collectgarbage('collect')",
        "S = Proxy:GetScene() S:GetObject('Tree') S:GetGeomObject('Tree01') Proxy = nil Tree = nil "
        "collectgarbage('collect')",
        "S = Proxy:GetScene() S:GetObject('Tree') S:GetGeomObject('Tree01') S:GetObject('Proxy') "
        "collectgarbage('collect')",
        "Mine = lua_Scene() S = Proxy:GetScene() S:GetObject('Tree') S:GetGeomObject('Tree01') "
        "S:GetGeomObject('Tree') Tree, Tree01, MainScene, S = nil collectgarbage('collect')",
        "S = Proxy:GetScene() S:GetObject('Tree') S:GetGeomObject('Tree01') "
        "for k in pairs(_G) do if k ~= '_G' and k ~= 'collectgarbage' then _G[k] = nil end end "
        "collectgarbage('collect')",
    };
    for (const char* script : scripts)
    {
        // Each script gets its own new state and proxy, so deletions from one script cannot be
        // counted against another.
        lua_close(L);
        L = InitLuaState();
        ASSERT_NE(L, nullptr);
        m_pProxy = CreateLuaProxy(L);
        ASSERT_NE(m_pProxy, nullptr);
        m_pProxy->SetScene(m_pScene.get());
        ASSERT_TRUE(Run(script)) << script;
        lua_Scene* pScene = m_pProxy->GetLuaScene();
        ASSERT_NE(pScene, nullptr) << script;
        // Debug output is turned on for every binding of the scene so that each deletion writes a
        // log line.
        for (int i = 0; i < pScene->GetLuaObjectCount(); ++i)
            if (lua_Object* pBinding = pScene->GetLuaObject(i))
                pBinding->SetOutputDebugInfo(true);
        CLogCapture log;
        lua_close(L);
        L = nullptr;
        // Each bound object and the proxy must be reported deleted exactly once. None may be
        // missed and none freed twice.
        EXPECT_EQ(log.CountLines("\tLuaObject \"Tree\" deleted."), 1u) << script << "\n" << log.GetText();
        EXPECT_EQ(log.CountLines("\tLuaGeomObject \"Tree01\" deleted."), 1u) << script << "\n" << log.GetText();
        EXPECT_EQ(log.CountLines("Lua proxy deleted."), 1u) << script;
        // A new state is made for the next script and for the fixture once the loop ends.
        L = InitLuaState();
        ASSERT_NE(L, nullptr);
        m_pProxy = CreateLuaProxy(L);
    }
}

// Init adds a unit through the Units global. Over 60 frames, Render records its x position. That
// gives 60 samples, the first within 0.2 of 2.5, the last more than 1 beyond the first, and no
// sample more than 1e-4 below the one before it.
TEST_F(SceneScriptFixture, AUnitAddedByInitWalksWhileRenderReadsIt)
{
    ASSERT_TRUE(Run("GoalX, GoalY = 6.5, 2.5 Xs = {}\n"
                    "function Proxy:Init()\n"
                    "  Walker = Units:AddUnit('Deer_Root', 'DeerBody', 'Walker', 'Walk')\n"
                    "  Walker:SetSpeed(3) Walker:SetGetPositionFromSurface(false)\n"
                    "end\n"
                    "function Proxy:Render() Xs[#Xs + 1] = Walker:GetPosition()[1] end\n"));
    ASSERT_TRUE(RunProxyInit(L));
    ASSERT_NE(m_pManager->FindUnit("Walker"), nullptr);
    for (int i = 0; i < 60; ++i)
        RenderFrame();
    // The 1e-4 allowance lets small float jitter pass while a real step backwards still fails.
    ASSERT_TRUE(Run("N = #Xs First, Last = Xs[1], Xs[#Xs]\n"
                    "Rising = true for i = 2, #Xs do if Xs[i] < Xs[i - 1] - 1e-4 then Rising = false end end"));
    EXPECT_DOUBLE_EQ(GlobalNumber("N"), 60.0);
    EXPECT_NEAR(GlobalNumber("First"), 2.5, 0.2);
    EXPECT_GT(GlobalNumber("Last"), GlobalNumber("First") + 1.0);
    EXPECT_TRUE(GlobalBool("Rising"));
}

// Bindings made inside an entry point's coroutine outlive its thread.
TEST_F(SceneScriptFixture, BindingsMadeInACoroutineOutliveIt)
{
    // The Tree binding and a new lua_Scene are both made inside Init's coroutine. Tree has debug
    // output on so its deletion can be counted.
    ASSERT_TRUE(Run("function Proxy:Init() local s = self:GetScene() s:GetObject('Tree'):OutputDebugInfo(true)\n"
                    "  Other = lua_Scene() end\n"
                    "function Proxy:Render() end"));
    ASSERT_TRUE(RunProxyInit(L));
    // Dropping the coroutine and collecting twice lets the thread be collected. The frames that
    // follow must still work with bindings made inside it.
    ASSERT_TRUE(Run("Proxy_Coroutine = nil collectgarbage('collect') collectgarbage('collect')"));
    for (int i = 0; i < 3; ++i)
        RenderFrame();
    CLogCapture log;
    ASSERT_TRUE(Run("Other = nil collectgarbage('collect')"));
    m_pProxy->DeleteScene();
    // Tree is deleted exactly once, when the scene goes, and not when its thread was collected.
    EXPECT_EQ(log.CountLines("\tLuaObject \"Tree\" deleted."), 1u) << log.GetText();
}

// Globals whose metamethods raise, a yielding Init, replaced classes: each
// error reaches a protected call and is logged; the host carries on.
TEST_F(SceneScriptFixture, HostileGlobalsAndEntryPoints)
{
    // Init yields, so RunProxyInit must still report success even though the rest of Init never
    // runs.
    ASSERT_TRUE(Run("function Proxy:Init() Yielded = true coroutine.yield() Resumed = true end\n"
                    "function Proxy:Render() Frames = (Frames or 0) + 1 end"));
    EXPECT_TRUE(RunProxyInit(L));
    EXPECT_TRUE(GlobalBool("Yielded"));
    EXPECT_FALSE(GlobalBool("Resumed"));

    CLogCapture log;
    // A binding class replaced: the lookup's check raises into the script.
    EXPECT_FALSE(Run("local S = Proxy:GetScene() lua_Object = function() return 5 end S:GetObject('Tree')"));
    // Frames is given a value here so that, under the raising _G metatable set next, Render's read
    // and write of Frames touch an existing global and trigger neither metamethod.
    ASSERT_TRUE(Run("lua_Object = nil Frames = 0"));
    // New globals refused by a raising __newindex, missing ones by __index.
    ASSERT_TRUE(Run("setmetatable(_G, {__newindex = function(t, k) error('no new global ' .. k) end,\n"
                    "                  __index = function(t, k) error('no global ' .. k) end})"));
    // With the raising metatable in place, this lookup must raise into the script and fail.
    EXPECT_FALSE(Run("Proxy:GetScene():GetGeomObject('Tree01')"));
    // Control values run protected: the failure is logged, not raised.
    EXPECT_TRUE(Run("Proxy:RegisterInCtrl('Fresh', 'Fresh', true, 'NoSuchFunction')"));
    EXPECT_NE(log.GetText().find("no new global Fresh"), std::string::npos) << log.GetText();
    for (int i = 0; i < 3; ++i)
        m_pProxy->Render(L);
    // Renders and a camera change under the hostile _G must leave the stack empty, and at least
    // one "LUA: " line must be logged.
    m_pProxy->OnCameraChanged(L);
    EXPECT_EQ(lua_gettop(L), 0);
    EXPECT_GE(log.FindLineStarting("LUA: "), 0) << log.GetText();
    ASSERT_TRUE(Run("setmetatable(_G, nil)"));
    // Render still ran on each of the three frames.
    EXPECT_DOUBLE_EQ(GlobalNumber("Frames"), 3.0);
}
