// Figures of the scripted units: 100 units on a small flat ground (24 x 24
// cells), each walking back and forth between its place and the mirror of
// it through the centre, so that their paths cross and they crowd and
// collide there; one FollowPathStep per unit per frame of 1/30 s, with
// head-on avoiding off and on. The baseline, per unit and frame, is one
// CPath::GetPositionAt on the unit's path and the planar distance to every
// other unit: the least a step that moves and looks at its neighbours does.
#include <windows.h>

#include <d3dx9math.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "BenchSupport/Bench.h"
#include "Engine/GeomObject.h"
#include "Engine/Object.h"
#include "Engine/Scene.h"
#include "Ground/GroundTestSupport.h"
#include "Ground/Surface.h"
#include "Scripting/Unit.h"
#include "Scripting/UnitManager.h"
#include "Utils/Random.h"
#include "Utils/Timer.h"

namespace
{
volatile float g_fSink = 0.0f;
const int UnitCount = 100;
const int Cells = 24;
const int FramesPerRun = 30;

struct TWorld
{
    std::unique_ptr<Scene> pScene;
    Surface surface;
    std::unique_ptr<UnitManager> pManager;
    std::vector<CUnit*> units;
    std::vector<D3DXVECTOR3> homes, goals;
    size_t steps = 0;

    explicit TWorld(bool avoiding)
    {
        pScene.reset(new Scene(nullptr));
        GeomObject* pGround = GroundTest::AddGround(*pScene, "Ground", 0, 0, Cells, 1.0f,
                                                   [](float, float) { return 0.0f; });
        surface.Generate(pGround, Cells, Cells);
        pManager.reset(new UnitManager(nullptr));
        pManager->SetScene(pScene.get());
        pManager->SetSurface(&surface);
        for (int i = 0; i < UnitCount; ++i)
        {
            const std::string name = "U" + std::to_string(i);
            Object* pDummy = new Object(name + "Dummy");
            pScene->AddObject(pDummy);
            GeomObject* pMesh = GroundTest::AddBox(*pScene, name + "Mesh", D3DXVECTOR3(-0.3f, -0.3f, 0),
                                                   D3DXVECTOR3(0.3f, 0.3f, 0.6f));
            pDummy->AddChild(pMesh);
            CUnit* pUnit = pManager->AddUnit(name + "Dummy", name + "Mesh", name);
            // A 10 x 10 block around the centre, every unit bound for its
            // mirror image through the centre.
            const D3DXVECTOR3 home(2.5f + 2.0f * (i % 10), 2.5f + 2.0f * (i / 10), 0.0f);
            pUnit->SetPositionForced(home);
            pUnit->SetSpeed(3.0f);
            pUnit->SetAllowAvoidingCollisions(avoiding);
            units.push_back(pUnit);
            homes.push_back(home);
            goals.push_back(D3DXVECTOR3(Cells - home.x, Cells - home.y, 0.0f));
        }
    }
    ~TWorld()
    {
        pManager.reset();
        pScene.reset();
    }

    void Frame()
    {
        GetGlobalTimer()->Update();
        for (size_t i = 0; i < units.size(); ++i)
        {
            CUnit* pUnit = units[i];
            pUnit->FollowPathStep(goals[i]);
            ++steps;
            if (pUnit->IsOnPosition())
            {
                // Back the other way.
                const D3DXVECTOR3 mirror(Cells - goals[i].x, Cells - goals[i].y, 0.0f);
                goals[i] = mirror;
            }
        }
    }

    // Per unit one lookup on its path and the distance to every other unit.
    void Baseline()
    {
        GetGlobalTimer()->Update();
        float sum = 0.0f;
        for (CUnit* pUnit : units)
        {
            float d = pUnit->GetPathPosition() + 0.1f;
            D3DXVECTOR3 p;
            pUnit->GetPath().GetPositionAt(d, &p);
            sum += p.x;
            for (CUnit* pOther : units)
            {
                const float dx = pOther->GetPosition().x - p.x, dy = pOther->GetPosition().y - p.y;
                sum += std::sqrt(dx * dx + dy * dy);
            }
        }
        g_fSink = sum;
    }

    int CountResolving() const
    {
        int n = 0;
        for (CUnit* pUnit : units)
            n += pUnit->GetState() != UnitState::Moving || pUnit->WasCollisionDetected() ? 1 : 0;
        return n;
    }
};
}  // namespace

int main()
{
    EnableDebugTimer();
    GetGlobalTimer()->SetTime(0.0f);
    GetGlobalTimer()->SetSpeed(1.0f / 30.0f);
    SeedRandom(47);

    TWorld off(false), on(true);
    // Into the crowd before measuring.
    for (int i = 0; i < 60; ++i)
    {
        off.Frame();
        on.Frame();
    }
    int busyOff = 0, busyOn = 0;
    const std::vector<double> best = Bench::BestOfEach(
        5, {[&] {
                for (int i = 0; i < FramesPerRun; ++i)
                {
                    off.Frame();
                    busyOff += off.CountResolving() > 0 ? 1 : 0;
                }
            },
            [&] {
                for (int i = 0; i < FramesPerRun; ++i)
                {
                    on.Frame();
                    busyOn += on.CountResolving() > 0 ? 1 : 0;
                }
            },
            [&] {
                for (int i = 0; i < FramesPerRun; ++i)
                    off.Baseline();
            }});
    const double perUnit = 1e6 / (FramesPerRun * UnitCount);
    printf("frames with units resolving, touching or avoiding: %d of %d (off), %d of %d (on)\n", busyOff,
           5 * FramesPerRun, busyOn, 5 * FramesPerRun);
    Bench::PrintFigure("Unit step, avoiding off", best[0] * perUnit, "us per unit");
    Bench::PrintFigure("Unit step, avoiding on", best[1] * perUnit, "us per unit");
    Bench::PrintFigure("Baseline (lookup + distances)", best[2] * perUnit, "us per unit");
    Bench::PrintRatio("Units frame, avoiding off", best[0], best[2], "<= 5");
    Bench::PrintRatio("Units frame, avoiding on", best[1], best[2], "<= 8");
    return 0;
}
