// The product's application class: the woodland screensaver on the frame.
// It names the product, chooses its defaults by the graphics hardware, loads
// the woodland and its sky box, and draws them every frame inside the frame's
// Render; the frame and the application base do the rest.
//
// Loading (LoadScene, once, from the frame's device set-up):
//   ApplyGraphicsQuality, the two scenes, the progress total, bump maps off,
//   "tarnholm.SSS", InitCameras, InitSounds, InitSkybox, InitLeaves (from
//   quality 2), InitGrass, InitSunRays or the rays hidden, the clear colour
//   and the scene's tuning.
// A frame (RenderScene), in this order:
//   debug overlay emptied, mip LOD bias, ambient, the camera, fog, sun rays,
//   the sky box in a state frame of its own with its own projection, the
//   scene, grass, leaves, and last the product's own render queue.
//
// The leaves, the grass and the woodland's sounds fill the hooks marked
// below; until they do, the woodland draws without them. Window thread only.
#pragma once

#include <d3dx9.h>

#include <functional>
#include <string>
#include <vector>

#include "CameraSelector.h"
#include "D3DApplication/ScreensaverApp.h"
#include "Engine/RenderQueue.h"
#include "FogParams.h"
#include "RandomSoundGroup.h"
#include "SunRays.h"
#include "LeavesSection.h"

class GeomObject;
class GrassController;
class Leaves;
class LeavesSet;
class Scene;

class CTarnholm : public CScreensaverApp
{
public:
    explicit CTarnholm(const std::string& commandLine);

    // ---- Overrides, in the frame's table order -------------------------------

    // The fade-in of the first three seconds (sounds linear, music along the
    // sine, the music started once), then the sounds follow the tour's fade;
    // the woodland's sounds and the music player every frame.
    HRESULT UpdateFrame() override;
    ~CTarnholm() override;
    // The two loops started once, then the four call families.
    void UpdateSounds() override;
    void LoadScene() override;
    // The frame's start, then the loops, the four families with their
    // markers, their tuning and the music: the built-in track or the
    // user's playlist.
    void InitSounds() override;
    // The frame's defaults, then the hardware's.
    void SetDefaultSettings() override;
    // The leaves and their vertex programs, before the frame deletes the
    // main scene and the device goes; the sky box scene goes with the
    // application object.
    void DeleteSceneObjects() override;
    void RenderScene() override;
    void OnChange(const std::string& path, float& value) override { OnTuningChanged(path, &value); }

    // A tuning key changed: the branches "Debug", "CameraSelector",
    // "Grass.Generation" and "Sounds" read again what they need (the value
    // itself is not used). Parts not made yet are skipped.
    void OnTuningChanged(const std::string& path, float* pValue);
    // Every "Sounds." key: the loops' volume and distances, each family's
    // distances, delays, chains (restarted) and repeat counts.
    void ReadSoundParameters();
    // The grass made again at the quality (its generation keys changed);
    // nothing while m_pGrass is null.
    void RegenerateGrass(int quality);

    // ---- Loading ---------------------------------------------------------------

    // GraphicsQuality (an integer; anything else counts as 0) switches full-size
    // textures, leaves, sun rays and the 2048-pixel sky box.
    void ApplyGraphicsQuality();
    // The progress steps the woodland's sounds report while they load: none
    // when DisableSound is an integer other than 0.
    unsigned GetSoundLoadingSteps();
    // Every scene camera gets the application's aspect ratio and the clip
    // planes "ControlledCamera.NearPlane" and "FarPlane"; those named by the
    // tour's rule join the tour, which then takes its start group.
    void InitCameras();
    // "CameraSelector.InitialCameraGroup": the group the next switch goes to.
    void ReadCameraSelectorParameters();
    // The sky box pack into m_pSkyboxScene: one mip level, full size; its
    // "Skybox01" writes no depth and is never culled.
    void InitSkybox();
    // The swaying leaves: from quality 2 they replace the crowns' plain
    // meshes. Makes m_pLeaves, reads "Leaves.txt" into m_LeavesSections,
    // adds and binds one Leaves per object and binds the leaves' fog.
    void InitLeaves();
    // The keys "Leaves." + section + ... of one Leaves (an object of that
    // section).
    void BindLeavesTuning(Leaves* pLeaves, const std::string& section);
    // The grass over the ground surfaces at the graphics quality; sets m_pGrass.
    void InitGrass();
    // The ray billboards move to m_RenderQueue and become m_SunRays' rays,
    // bound to the "SunRays." tuning keys.
    void InitSunRays();
    // Without sun rays: hides every "bb_Ray.*" billboard with its children
    // and takes it out of the main scene's queue.
    void HideSunRays();
    // The clear colour from the tuning values BackgroundColor.R, .G and .B.
    void SetBackgroundColour(float r, float g, float b);

    // ---- Frame -------------------------------------------------------------------

    // The sky box object's meshes, shown for this pass only.
    void RenderSkybox(IDirect3DDevice9* pDevice);
    // Fogs the grass with m_FrameValues.grassFog, updates its fields with the
    // camera's position, sorts them far to near and draws them; nothing
    // while m_pGrass is null.
    void RenderGrass();
    // The leaves, farthest first, in a blended state frame; no leaf program
    // stays bound afterwards.
    void RenderLeaves();
    // A texture in a screen rectangle placed by the tuning values prefix +
    // "Enable", "X", "Y", "Width", "Height", "Alpha". Nothing calls it.
    void DrawOverlayPicture(IDirect3DTexture9* pTexture, const std::string& prefix);

    // The sky box's projection: the camera's, with depth held just short of
    // the far end (_33 = 0, _43 = 0.99999899) wherever the sky lies.
    static D3DXMATRIX MakeSkyboxProjection(const D3DXMATRIX& cameraProjection);

    // Values a frame reads once, on its first call, and keeps for the run.
    struct FrameValues
    {
        bool bRead = false;
        float fLodBias = 0.0f;
        D3DCOLOR dwAmbient = 0;
        FogParams sceneFog = {};
        FogParams grassFog = {};
        GeomObject* pSkybox = nullptr;
    };
    void ReadFrameValues();

    // ---- Members, in declaration order -------------------------------------

    // The camera tour: the camera and the fade of every frame.
    CCameraSelector m_CameraSelector;
    // The second scene: the sky box pack alone. Never updated or drawn as a
    // scene; deleted with the application, after the device.
    Scene* m_pSkyboxScene;
    bool m_bLeaves;
    bool m_bSkybox2048;
    bool m_bSunRays;
    // Made by InitGrass; lives until the process ends (its device resources
    // go with every device reset).
    GrassController* m_pGrass;
    // The parsed "Leaves.txt".
    std::vector<LeavesSection> m_LeavesSections;
    // Made by InitLeaves; deleted by DeleteSceneObjects.
    LeavesSet* m_pLeaves;
    CRandomSoundGroup m_Woodpecker;
    CRandomSoundGroup m_Cuckoo;
    CRandomSoundGroup m_Birds;
    CRandomSoundGroup m_Crickets;
    // The endless loops, owned by the frame's sound list; null until the
    // sounds are set up (and for good when they are disabled).
    SoundObject* m_pAmbientSound;
    SoundObject* m_pRiverSound;
    // Updated every frame while m_bSunRays is on.
    CSunRays m_SunRays;
    // Drawn last in every frame: the sun-ray billboards.
    RenderQueue m_RenderQueue;

    FrameValues m_FrameValues;
    // Once per process each: the music's start, the two loops' starts.
    bool m_bMusicStartPending;
    bool m_bAmbientStartPending;
    bool m_bRiverStartPending;
    bool m_bNoCameraLogged;
    // The video memory in bytes (0: not known); the device layer's query
    // unless a test replaces it.
    std::function<DWORD()> m_QueryVideoMemory;
};

// The whole run of the screensaver program: the application object on this
// function's stack, Create, Run, and the release of the device and window.
// The exit code of the process.
int RunScreensaverApp(HINSTANCE hInstance, const char* commandLine);
