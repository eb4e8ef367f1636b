// Figures of the camera tour and the sun rays on the woodland pack, on the
// debug clock at 25 frames a second, each against a baseline of the same run:
// - a frame's tour and ray work (CCameraSelector::Update, GetFade and
//   CSunRays::Update over the 93 rays) against a bare loop doing the same
//   per-ray vector arithmetic, also in microseconds;
// - heap allocations per frame by the tour and the rays after the first
//   frame (over two minutes of frames, four switches among them);
// - frames per second at 1280x720 with the rays shining against the same
//   frames with the rays hidden.
#include <windows.h>

#include <d3d9.h>
#include <d3dx9.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "BenchSupport/AllocationCount.h"
#include "BenchSupport/Bench.h"
#include "BenchSupport/BenchDevice.h"
#include "CameraSelector.h"
#include "Effects/NormalizationCubeMap.h"
#include "Engine/Camera.h"
#include "Engine/EffectManager.h"
#include "Engine/GeomObject.h"
#include "Engine/Scene.h"
#include "Graphics/BufferManager.h"
#include "Graphics/StateManager.h"
#include "SunRays.h"
#include "Utils/Random.h"
#include "Utils/Timer.h"
#include "Utils/TuningControl.h"

namespace
{
const float FrameStep = 0.04f;
// Two minutes: four switches of 30-second cameras.
const int TourFrames = 3000;
const int DrawnFrames = 16;
const UINT Width = 1280;
const UINT Height = 720;

double g_dClock = 0.0;

void NextFrame()
{
    g_dClock += FrameStep;
    GetGlobalTimer()->SetTime(static_cast<float>(g_dClock));
}

// What a frame must do for every ray at the least: the distance of the eye
// from the ray's axis, the opacity from it, one byte written.
struct TBareRay
{
    D3DXMATRIX world;
    BYTE alpha;
};

void BareRays(std::vector<TBareRay>& rays, const D3DXVECTOR3& eye)
{
    for (TBareRay& ray : rays)
    {
        D3DXVECTOR3 axis(ray.world._31, ray.world._32, ray.world._33);
        D3DXVec3Normalize(&axis, &axis);
        const D3DXVECTOR3 offset = eye - D3DXVECTOR3(ray.world._41, ray.world._42, ray.world._43);
        const float length = static_cast<float>(std::sqrt(static_cast<double>(D3DXVec3Dot(&offset, &offset))));
        float d = 0.0f;
        if (length > 0.0f)
        {
            const float cosine = D3DXVec3Dot(&offset, &axis) / length;
            const float sineSquared = 1.0f - cosine * cosine;
            if (sineSquared > 0.0f)
                d = static_cast<float>(std::sqrt(static_cast<double>(sineSquared))) * length;
        }
        const float f = std::min(1.0f, std::max(0.0f, (d - 1000.0f) / 3000.0f));
        ray.alpha = static_cast<BYTE>(static_cast<int>(f * 102.25f) & 0xFF);
    }
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// One frame of the woodland and the product's queue, presented.
void DrawFrame(IDirect3DDevice9* pDevice, Scene& scene, RenderQueue& queue)
{
    pDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, D3DCOLOR_XRGB(101, 124, 152), 1.0f, 0);
    pDevice->BeginScene();
    scene.Update();
    queue.Render();
    pDevice->EndScene();
    pDevice->Present(nullptr, nullptr, nullptr, nullptr);
}

void Figures(IDirect3DDevice9* pDevice)
{
    EnableDebugTimer();
    GetGlobalTimer()->SetTime(0.0f);
    Scene scene(pDevice);
    scene.Load("tarnholm.SSS", nullptr);
    TuningControl tuning;
    if (!scene.GetGeomObject("Tree001") || !tuning.LoadFromResource())
    {
        std::printf("CameraTourBench: no woodland pack or tuning text, no figures\n");
        return;
    }

    CCameraSelector selector;
    for (Scene::ObjectIterator<Camera> it(scene.GetRegistry(), ".*"); !it.IsEnd(); ++it)
    {
        it->SetAspectRatio(static_cast<float>(Width) / static_cast<float>(Height));
        TCameraInfo info;
        if (CCameraSelector::MakeCameraInfo(*it, &info))
            selector.AddCamera(info);
    }
    selector.SetInitialGroup(*tuning.GetValuePtr("CameraSelector.InitialCameraGroup"));
    selector.m_fBlackTime = *tuning.GetValuePtr("CameraSelector.BlackTime");
    RenderQueue queue;
    CSunRays rays;
    rays.CollectRays(scene, queue);
    rays.BindTuning(tuning);
    SeedRandom(GetTickCount());

    // The first frame: the first camera, the burst, the rays' places.
    Camera* pCamera = selector.Update();
    if (!pCamera || rays.m_Rays.empty())
    {
        std::printf("CameraTourBench: no tour camera or no rays, no figures\n");
        return;
    }
    scene.SetActiveCamera(pCamera);
    selector.GetFade();
    rays.Update(pCamera);
    DrawFrame(pDevice, scene, queue);

    // ---- Allocations after the first frame --------------------------------
    const long long before = Bench::AllocationCount();
    for (int frame = 0; frame < TourFrames; ++frame)
    {
        NextFrame();
        Camera* pShown = selector.Update();
        selector.GetFade();
        rays.Update(pShown);
    }
    const long long allocations = Bench::AllocationCount() - before;
    Bench::PrintFigure("Tour switches in the allocation run", selector.m_iNumChanges - 1, "");
    Bench::PrintFigure("Heap allocations by tour and rays after frame 1", double(allocations), "(target 0)");
    Bench::PrintFigure("Heap allocations per frame by tour and rays", double(allocations) / TourFrames, "");

    // ---- The frame's work against the bare arithmetic ---------------------
    std::vector<TBareRay> bare;
    for (const TSunRay& ray : rays.m_Rays)
        bare.push_back(TBareRay{ray.m_pObject->GetWorldMatrix(), 0});
    const int measured = 500;
    const double tour = Bench::BestOf(7, [&] {
        for (int frame = 0; frame < measured; ++frame)
        {
            NextFrame();
            Camera* pShown = selector.Update();
            selector.GetFade();
            rays.Update(pShown);
        }
    });
    const D3DXVECTOR3 eye = *pCamera->GetWorldPosition();
    const double baseline = Bench::BestOf(7, [&] {
        for (int frame = 0; frame < measured; ++frame)
            BareRays(bare, eye);
    });
    Bench::PrintFigure("Active rays", rays.m_iActiveRays, "");
    Bench::PrintFigure("Tour and rays per frame (93 rays)", tour / measured * 1e6, "us");
    Bench::PrintFigure("Bare per-ray arithmetic per frame", baseline / measured * 1e6, "us");
    Bench::PrintRatio("Tour and rays per frame vs bare per-ray arithmetic", tour, baseline, "<= 2.0");

    // ---- Frames with the rays shining against the rays hidden ------------
    // A camera of the woodland's clearing, held where it stands; shining and
    // hidden frames alternate, so the machine's load falls on both alike.
    Object* pView = scene.FindObject("Camera02_30_04");
    if (pView && pView->GetType() == OBJECT_TYPE_CAMERA)
        pCamera = static_cast<Camera*>(pView);
    pCamera->SetAnimationSpeed(0.0f);
    scene.SetActiveCamera(pCamera);
    rays.Update(pCamera);
    DrawFrame(pDevice, scene, queue);
    std::vector<double> shining, hidden;
    int visible = 0;
    for (int frame = 0; frame < DrawnFrames; ++frame)
    {
        rays.Update(pCamera);
        double start = Bench::Now();
        DrawFrame(pDevice, scene, queue);
        shining.push_back(Bench::Now() - start);
        visible = 0;
        for (const TSunRay& ray : rays.m_Rays)
            visible += ray.m_pObject->IsVisible() ? 1 : 0;
        for (TSunRay& ray : rays.m_Rays)
            ray.m_pObject->SetVisible(false, true);
        start = Bench::Now();
        DrawFrame(pDevice, scene, queue);
        hidden.push_back(Bench::Now() - start);
    }
    const double shiningFrame = Median(shining), hiddenFrame = Median(hidden);
    Bench::PrintFigure("Rays shown in the drawn frames", visible, "");
    Bench::PrintFigure("Frames per second at 1280x720, rays shining", shiningFrame > 0 ? 1.0 / shiningFrame : 0.0,
                       "fps");
    Bench::PrintFigure("Frames per second at 1280x720, rays hidden", hiddenFrame > 0 ? 1.0 / hiddenFrame : 0.0,
                       "fps");
    // Frames per second: the hidden frame's time over the shining one's.
    Bench::PrintRatio("Frames per second with rays vs without", hiddenFrame, shiningFrame, ">= 0.8");
}
}  // namespace

int main()
{
    IDirect3DDevice9* pDevice = Bench::CreateDevice(Width, Height);
    if (!pDevice)
    {
        std::printf("CameraTourBench: no Direct3D device, no figures\n");
        return 0;
    }
    CStateManager::Instance()->SetDevice(pDevice);
    Figures(pDevice);
    // The library's shaders and the cube map go before the device.
    EffectManager::DestroyInstance();
    ReleaseNormalizationCubeMap();
    CVertexBufferManager::Release();
    CIndexBufferManager::Release();
    Bench::ReleaseDevice();
    return 0;
}
