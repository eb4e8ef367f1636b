// Figures of the scripted units: 100 units on a small flat ground (24 x 24
// cells), each walking back and forth between its place and the mirror of
// it through the centre, so that their paths cross and they crowd and
// collide there; one FollowPathStep per unit per frame of 1/30 s, with
// head-on avoiding off and on. The baseline, per unit and frame, is one
// CPath::GetPositionAt on the unit's path and the planar distance to every
// other unit: the least a step that moves and looks at its neighbours does.
#include <windows.h>

#include <d3dx9math.h>

#include <algorithm>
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

    // Frames run untimed, counting the steps that built a new path (its
    // length changed).
    double BuildsPerFrame(int frames)
    {
        int builds = 0;
        std::vector<float> lengths;
        for (CUnit* pUnit : units)
            lengths.push_back(pUnit->GetPath().GetLength());
        for (int f = 0; f < frames; ++f)
        {
            Frame();
            for (size_t i = 0; i < units.size(); ++i)
            {
                const float length = units[i]->GetPath().GetLength();
                builds += length != lengths[i] ? 1 : 0;
                lengths[i] = length;
            }
        }
        return static_cast<double>(builds) / frames;
    }

    int CountResolving() const
    {
        int n = 0;
        for (CUnit* pUnit : units)
            n += pUnit->GetState() != UnitState::Moving || pUnit->WasCollisionDetected() ? 1 : 0;
        return n;
    }
};

// The seconds of each of `frames` frames of a fresh world after `warm`
// frames into the crowd, kept per frame as the lowest of the rounds: the
// same seed makes every world walk alike, so each frame's work repeats and
// its lowest time is the one the rest of the machine left alone.
void TimeWorld(bool avoiding, bool baseline, int warm, std::vector<double>& best)
{
    SeedRandom(47);
    TWorld world(avoiding);
    for (int i = 0; i < warm; ++i)
        world.Frame();
    for (double& frameBest : best)
    {
        const double start = Bench::Now();
        if (baseline)
            world.Baseline();
        else
            world.Frame();
        frameBest = std::min(frameBest, Bench::Now() - start);
    }
}

double Sum(const std::vector<double>& values)
{
    double sum = 0.0;
    for (double value : values)
        sum += value;
    return sum;
}
}  // namespace

int main()
{
    EnableDebugTimer();
    GetGlobalTimer()->SetTime(0.0f);
    GetGlobalTimer()->SetSpeed(1.0f / 30.0f);

    const int warm = 60, frames = 150;
    std::vector<double> offFrames(frames, 1e9), onFrames(frames, 1e9), baseFrames(frames, 1e9);
    for (int round = 0; round < 7; ++round)
    {
        TimeWorld(false, false, warm, offFrames);
        TimeWorld(true, false, warm, onFrames);
        TimeWorld(false, true, warm, baseFrames);
    }
    const double off = Sum(offFrames), on = Sum(onFrames), base = Sum(baseFrames);

    SeedRandom(47);
    TWorld offWorld(false), onWorld(true);
    int busyOff = 0, busyOn = 0;
    for (int i = 0; i < warm + frames; ++i)
    {
        offWorld.Frame();
        onWorld.Frame();
        if (i >= warm)
        {
            busyOff += offWorld.CountResolving();
            busyOn += onWorld.CountResolving();
        }
    }
    // What one search over this ground costs, from corner to corner: two
    // starts in turn, as the same build again keeps the path it has.
    CPath search;
    search.SetSurface(&offWorld.surface);
    const D3DXVECTOR3 corners[2] = {D3DXVECTOR3(1.5f, 1.5f, 0.0f), D3DXVECTOR3(1.5f, 2.5f, 0.0f)};
    const float farCorner[2] = {Cells - 1.5f, Cells - 1.5f};
    const double build = Bench::BestOf(5, [&] {
        for (int i = 0; i < 100; ++i)
            search.Build(&corners[i % 2], farCorner);
    });
    printf("units resolving, touching or avoiding, on average per frame: %.1f (off), %.1f (on)\n",
           static_cast<double>(busyOff) / frames, static_cast<double>(busyOn) / frames);
    printf("path builds per frame of 100 units: %.1f (off), %.1f (on)\n", offWorld.BuildsPerFrame(60),
           onWorld.BuildsPerFrame(60));
    Bench::PrintFigure("Net path build, corner to corner", build / 100 * 1e6, "us");
    const double perUnit = 1e6 / (static_cast<double>(frames) * UnitCount);
    Bench::PrintFigure("Unit step, avoiding off", off * perUnit, "us per unit");
    Bench::PrintFigure("Unit step, avoiding on", on * perUnit, "us per unit");
    Bench::PrintFigure("Baseline (lookup + distances)", base * perUnit, "us per unit");
    Bench::PrintRatio("Units frame, avoiding off", off, base, "<= 5");
    Bench::PrintRatio("Units frame, avoiding on", on, base, "<= 8");
    return 0;
}
