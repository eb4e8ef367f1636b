// Figures of the scene: loading the woodland against parsing its bytes and
// creating every image of the pack as a texture, and a frame of the woodland
// from two tour cameras at 1280x720 (draw calls against the passes of the
// visible parts, state calls reaching the device, the render queue's sort
// against std::sort, Scene::Update and the presented frame).
#include <windows.h>

#include <d3d9.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "BenchSupport/Bench.h"
#include "BenchSupport/BenchDevice.h"
#include "BenchSupport/PackBaseline.h"
#include "Effects/NormalizationCubeMap.h"
#include "Engine/Camera.h"
#include "Engine/EffectManager.h"
#include "Engine/GeomObject.h"
#include "Engine/Material.h"
#include "Engine/Scene.h"
#include "Graphics/BufferManager.h"
#include "Graphics/StateManager.h"
#include "TestSupport/D3DCountingDevice.h"

namespace
{
// One pack name serves both the bare parse-and-textures timing and the full scene load, so the two
// are measured on the same bytes.
const char* const PackName = "tarnholm.SSS";

// ParseSceneFile runs before Load on the same name, and the caller owns the returned scene.
std::unique_ptr<Scene> LoadWoodland(IDirect3DDevice9* pDevice)
{
    std::unique_ptr<Scene> pScene(new Scene(pDevice));
    pScene->ParseSceneFile(PackName);
    pScene->Load(PackName, nullptr);
    return pScene;
}

// Counts the passes a frame should draw: parts without a mesh, with a hidden owner, or with a
// cull-tested mesh outside the frustum are skipped, and a mesh without a material counts as one
// pass.
uint32_t VisiblePasses(Scene& scene)
{
    uint32_t passes = 0;
    RenderQueue& queue = scene.GetRenderQueue();
    for (size_t i = 0; i < queue.GetPartCount(); ++i)
    {
        // The cast takes every queued part to be a GeomObjectPart.
        GeomObjectPart* pPart = static_cast<GeomObjectPart*>(queue.GetPart(i));
        Mesh* pMesh = pPart->GetMesh();
        if (!pMesh || !pPart->GetOwner()->IsVisible() || (pMesh->GetCullTest() && !pMesh->IsInFrustum(false)))
            continue;
        passes += pMesh->GetMaterial() ? pMesh->GetMaterial()->GetPassCount() : 1;
    }
    return passes;
}

void FrameFigures(Scene& scene, IDirect3DDevice9* pDevice, CD3DCountingDevice* pCounting, const char* cameraName)
{
    Object* pObject = scene.FindObject(cameraName);
    // A name that is missing or not a camera gives no figures for it, and nothing is printed.
    if (!pObject || pObject->GetType() != OBJECT_TYPE_CAMERA)
        return;
    Camera* pCamera = static_cast<Camera*>(pObject);
    // 16:9 matches the 1280x720 device made in main.
    pCamera->SetAspectRatio(16.0f / 9.0f);
    scene.SetActiveCamera(pCamera);
    const std::string at = std::string(" from ") + cameraName;

    // A first frame takes the vertex-buffer groups and uploads the buffers.
    pDevice->BeginScene();
    scene.Update();
    pDevice->EndScene();
    pDevice->Present(nullptr, nullptr, nullptr, nullptr);

    // Counts are reset after the warm-up frame, so the counted frame holds only steady-state
    // calls.
    pCounting->ResetCounts();
    pDevice->BeginScene();
    const double start = Bench::Now();
    scene.Update();
    // Update time stops before EndScene; the frame time below also takes in EndScene and Present.
    const double update = Bench::Now() - start;
    pDevice->EndScene();
    pDevice->Present(nullptr, nullptr, nullptr, nullptr);
    const double frame = Bench::Now() - start;

    const unsigned draws = pCounting->GetCount(ED3DCall::DrawIndexedPrimitive);
    const uint32_t passes = VisiblePasses(scene);
    Bench::PrintFigure("Draw calls" + at, draws, "");
    if (passes > 0)
        Bench::PrintRatio("Draw calls vs passes of the visible parts" + at, draws, passes, "= 1.00");
    const unsigned states = pCounting->GetStateSetCount();
    Bench::PrintFigure("Render, texture-stage and sampler state calls per frame" + at, states, "");
    if (draws > 0)
    {
        Bench::PrintFigure("State calls per draw" + at, double(states) / draws, "");
        const unsigned other = pCounting->GetCount(ED3DCall::SetStreamSource) +
                               pCounting->GetCount(ED3DCall::SetIndices) + pCounting->GetCount(ED3DCall::SetFVF) +
                               pCounting->GetCount(ED3DCall::SetVertexShader) +
                               pCounting->GetCount(ED3DCall::SetPixelShader) +
                               pCounting->GetCount(ED3DCall::SetTexture) + pCounting->GetCount(ED3DCall::SetTransform);
        Bench::PrintFigure("Streams, indices, FVF, shaders, textures and transforms per draw" + at,
                           double(other) / draws, "");
    }
    Bench::PrintFigure("Scene::Update" + at, update * 1000.0, "ms");
    Bench::PrintFigure("Frame (update and present)" + at, frame * 1000.0, "ms");

    // The queue's key update and sort against std::sort of as many keys.
    RenderQueue& queue = scene.GetRenderQueue();
    const size_t count = queue.GetPartCount();
    // Each run refreshes every part's sort key, then sorts part pointers by the int key and, on
    // equal ints, the float key.
    const double keys = Bench::BestOf(20, [&] {
        for (size_t i = 0; i < count; ++i)
            queue.GetPart(i)->UpdateSortKey();
        std::vector<RenderQueueObjectPart*> parts;
        parts.reserve(count);
        for (size_t i = 0; i < count; ++i)
            parts.push_back(queue.GetPart(i));
        std::sort(parts.begin(), parts.end(), [](const RenderQueueObjectPart* a, const RenderQueueObjectPart* b) {
            return a->GetSortKey() != b->GetSortKey() ? a->GetSortKey() < b->GetSortKey()
                                                      : a->GetSortKeyFloat() < b->GetSortKeyFloat();
        });
    });
    // The keys are copied once, after the timed runs have refreshed them.
    std::vector<std::pair<int, float>> plain(count);
    for (size_t i = 0; i < count; ++i)
        plain[i] = {queue.GetPart(i)->GetSortKey(), queue.GetPart(i)->GetSortKeyFloat()};
    const double baseline = Bench::BestOf(20, [&] {
        // Each run sorts a reversed copy of the queue-order keys; std::pair compares the int first
        // and then the float, the same order as the queue's comparison.
        std::vector<std::pair<int, float>> copy(plain.rbegin(), plain.rend());
        std::sort(copy.begin(), copy.end());
    });
    Bench::PrintFigure("Render queue key update and sort, " + std::to_string(count) + " parts" + at, keys * 1e6,
                       "us");
    Bench::PrintRatio("Render queue key update and sort vs std::sort of (int, float) keys" + at, keys, baseline,
                      "<= 3");
}
}  // namespace

int main()
{
    IDirect3DDevice9* pDevice = Bench::CreateDevice(1280, 720);
    if (!pDevice)
    {
        std::printf("SceneLoadBench: no Direct3D device, no figures\n");
        return 0;
    }
    // The real device goes into the state manager for the bare timing and the load; counting
    // starts only for the frames.
    CStateManager::Instance()->SetDevice(pDevice);

    const double bare = Bench::TimeParseAndCreateTextures(pDevice, PackName);
    const double start = Bench::Now();
    std::unique_ptr<Scene> pScene = LoadWoodland(pDevice);
    const double load = Bench::Now() - start;
    Bench::PrintFigure("Woodland parse and load", load * 1000.0, "ms");
    Bench::PrintFigure("Parsing the bytes and creating every image as a texture", bare * 1000.0, "ms");
    if (bare > 0.0)
        Bench::PrintRatio("Woodland load vs parse and textures", load, bare, "<= 2.0");

    CD3DCountingDevice* pCounting = new CD3DCountingDevice(pDevice);
    CStateManager::Instance()->SetDevice(pCounting);
    // The counting wrapper is passed as both the device and the counter, so BeginScene, EndScene
    // and Present go through it as well.
    FrameFigures(*pScene, pCounting, pCounting, "Camera02_30_04");
    FrameFigures(*pScene, pCounting, pCounting, "Camera02_30_10");
    // The scene goes first, then the effect library, the cube map and the buffer managers, all
    // before the state manager gets the real device back, the wrapper is released and the device
    // goes last.
    pScene.reset();
    // The library's shaders and the cube map go before the device.
    EffectManager::DestroyInstance();
    ReleaseNormalizationCubeMap();
    CVertexBufferManager::Release();
    CIndexBufferManager::Release();
    CStateManager::Instance()->SetDevice(pDevice);
    pCounting->Release();
    Bench::ReleaseDevice();
    return 0;
}
