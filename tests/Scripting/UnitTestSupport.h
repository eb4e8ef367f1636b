// The units' tests: a scene without a device, a manager over it, units on
// plain dummies with box meshes, the debug clock stepped by hand (1/30 s a
// frame) and a seeded generator. Grounds come from the grid's tests.
#pragma once

#include <windows.h>

#include <d3dx9.h>

#include <memory>
#include <string>

#include "../Scene/ObjectTestSupport.h"
#include "Engine/GeomObject.h"
#include "Engine/Object.h"
#include "Engine/Scene.h"
#include "Ground/GroundTestSupport.h"
#include "Ground/Surface.h"
#include "Scripting/Unit.h"
#include "Scripting/UnitManager.h"
#include "Scripting/UnitMath.h"
#include "TestSupport/GTest.h"
#include "Utils/Random.h"
#include "Utils/Timer.h"

namespace UnitTest
{
const float Pi = 3.14159265f;
const float Step = 1.0f / 30.0f;

// The debug clock at 0 stepping 1/30 s, the generator seeded, the switch off.
inline void StartUnitClock()
{
    ObjectTest::SetClock(0.0);
    GetGlobalTimer()->SetSpeed(Step);
    SeedRandom(7);
    ManagerResolvedCollisions = false;
}

// 16 x 16 cells of side 1 at height 0 named "Ground"; the island (cells 10
// and 11 both ways) is cut off by a moat two cells wide. False when the
// surface cannot be made.
inline bool MakeIslandGround(Scene& scene, Surface& surface)
{
    GroundTest::TCells holes;
    for (int r = 8; r <= 13; ++r)
        for (int c = 8; c <= 13; ++c)
            if (r < 10 || r > 11 || c < 10 || c > 11)
                holes.insert(std::make_pair(r, c));
    GeomObject* pGround = GroundTest::AddGround(scene, "Ground", 0, 0, 16, 1.0f, [](float, float) { return 0.0f; }, holes);
    return surface.Generate(pGround, 16, 16);
}

class UnitFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        StartUnitClock();
        m_pScene.reset(new Scene(nullptr));
        m_pManager.reset(new UnitManager(nullptr));
        m_pManager->SetScene(m_pScene.get());
    }
    void TearDown() override
    {
        // Units (and their controllers) go before the scene.
        m_pManager.reset();
        m_pScene.reset();
        ManagerResolvedCollisions = false;
        GetGlobalTimer()->SetSpeed(0.01f);
    }

    // A unit on the dummy "<name>Dummy" with a box of half side `radius`
    // below it ("<name>Mesh"), placed at `at` facing +X, not on the ground.
    CUnit* AddUnit(const std::string& name, const D3DXVECTOR3& at, float radius = 1.0f)
    {
        Object* pDummy = new Object(name + "Dummy");
        m_pScene->AddObject(pDummy);
        GeomObject* pMesh = GroundTest::AddBox(*m_pScene, name + "Mesh", D3DXVECTOR3(-radius, -radius, 0),
                                               D3DXVECTOR3(radius, radius, 2 * radius));
        pDummy->AddChild(pMesh);
        CUnit* pUnit = m_pManager->AddUnit(name + "Dummy", name + "Mesh", name);
        EXPECT_NE(pUnit, nullptr) << name;
        if (!pUnit)
            return nullptr;
        pUnit->SetGetPositionFromSurface(false);
        pUnit->SetDirection(D3DXVECTOR3(1, 0, 0));
        pUnit->SetPosition(at);
        pUnit->UpdateTransform(at.z);
        return pUnit;
    }
    // One frame of the debug clock.
    static void Frame() { GetGlobalTimer()->Update(); }

    std::unique_ptr<Scene> m_pScene;
    std::unique_ptr<UnitManager> m_pManager;
};

inline D3DXVECTOR3 Translation(const Object* pObject)
{
    const D3DXMATRIX& m = pObject->GetLocalMatrix();
    return D3DXVECTOR3(m._41, m._42, m._43);
}

inline bool IsFiniteMatrix(const D3DXMATRIX& m)
{
    for (int i = 0; i < 16; ++i)
        if (!std::isfinite(m[i]))
            return false;
    return true;
}
}  // namespace UnitTest
