// The woodland's sound figures: loading its 21 sounds through the frame
// against decoding the same items to new memory with vorbisfile alone, and the
// frame's sound work of one frame (listener, common volume, the four call
// families, the music player) against as many bare DirectSound volume,
// position and listener calls on the same buffers.
#include <windows.h>

#include <d3dx9.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "BenchSupport/Bench.h"
#include "Engine/Camera.h"
#include "Engine/GeomObject.h"
#include "Engine/Scene.h"
#include "Sound/DirectSound.h"
#include "Sound/MusicPlayer.h"
#include "Sound/OggSoundRead.h"
#include "Sound/SoundTestSupport.h"
#include "Sound/VorbisDecode.h"
#include "Tarnholm.h"

namespace
{
using SoundTest::Shipped;

// The woodland with a scene of markers and one camera, without a device.
class CBenchApp : public CTarnholm
{
public:
    explicit CBenchApp(HWND hWnd) : CTarnholm("")
    {
        m_hWnd = hWnd;
        m_pMainScene = new Scene(nullptr);
        m_Settings.GetValue("SoundsVolumePercentage") = Node::Value(100);
        m_Settings.GetValue("MusicVolumePercentage") = Node::Value(100);
        m_Tuning.LoadFromResource();
        const char* const families[] = {"woodpecker", "birds", "crickets"};
        const int counts[] = {4, 12, 8};
        for (int f = 0; f < 3; ++f)
        {
            for (int i = 1; i <= counts[f]; ++i)
            {
                char name[64];
                snprintf(name, sizeof name, "Dummy_sound_%s%02d", families[f], i);
                GeomObject* pObject = new GeomObject(name);
                D3DXMATRIX world;
                D3DXMatrixTranslation(&world, 300.0f * i, 200.0f * f, 0.0f);
                pObject->SetWorldMatrix(world);
                m_pMainScene->AddObject(pObject);
            }
        }
        Camera* pCamera = new Camera("Camera01");
        m_pMainScene->AddObject(pCamera);
        m_pMainScene->SetActiveCamera(pCamera);
    }
    ~CBenchApp() override
    {
        DeleteSounds();
        delete m_pMainScene;
        m_pMainScene = nullptr;
    }
    // The frame's sound work of one frame.
    void SoundFrame()
    {
        UpdateSoundListener();
        SetSoundsVolume(100, false);
        UpdateSounds();
        m_pMusicPlayer->Update();
    }
};

}  // namespace

int main()
{
    const std::vector<Shipped> sounds = SoundTest::ShippedSounds();
    std::vector<std::string> items;
    for (const Shipped& s : sounds)
    {
        std::string upper = s.name;
        for (char& c : upper)
            c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
        items.push_back(SoundTest::ResourceBytes(upper.c_str()));
    }

    HWND hWnd = SoundTest::MakeSoundWindow();
    CBenchApp app(hWnd);
    app.CScreensaverApp::InitSounds();
    if (!app.m_bSoundsReady)
    {
        printf("FAILED: no DirectSound; no figures\n");
        return 1;
    }

    // Loading: the 21 sounds through the frame, the first with its silent
    // start, against the bare decode; alternated, the best of each. Every
    // load decodes into new DirectSound buffers, memory the process touches
    // for the first time, which costs about half the decode again on a busy
    // machine; so the bare decode writes to new memory of the same size each
    // round, not into memory warmed by an earlier round. Both are printed,
    // and the buffers refilled in place (touched memory, the same decoding
    // path) against the warm decode: the loader's own work beyond the memory.
    const size_t pcmBytes = DecodeWithVorbisfile(items);
    std::vector<char> warm;
    warm.reserve(pcmBytes);
    double bare = 1e30, bareWarm = 1e30, load = 1e30, refill = 1e30;
    int failures = 0;
    for (int round = 0; round < 7; ++round)
    {
        std::vector<char> fresh;
        bare = std::min(bare, Bench::BestOf(1, [&] {
                            fresh.reserve(pcmBytes);
                            DecodeWithVorbisfile(items, &fresh);
                        }));
        bareWarm = std::min(bareWarm, Bench::BestOf(1, [&] {
                                warm.clear();
                                DecodeWithVorbisfile(items, &warm);
                            }));
        std::vector<SoundObject*> loaded;
        load = std::min(load, Bench::BestOf(1, [&] {
                            for (const Shipped& s : sounds)
                                loaded.push_back(app.CreateSoundObject(s.name.c_str(), s.is3D, false));
                        }));
        for (SoundObject* p : loaded)
            if (!p->GetBuffer())
                ++failures;
        refill = std::min(refill, Bench::BestOf(1, [&] {
                              for (SoundObject* p : loaded)
                                  p->FillBuffer();
                          }));
        app.DeleteSounds();
        app.m_Sounds.clear();
        app.m_pMusicPlayer = nullptr;
    }
    if (failures)
        printf("FAILED: %d sounds were not created\n", failures);
    Bench::PrintFigure("decoding the 21 sounds with vorbisfile", bare, "s");
    Bench::PrintRatio("loading the 21 sounds through CreateSoundObject", load, bare, "<= 1.25");
    Bench::PrintFigure("the same decode into memory touched before", bareWarm, "s");
    Bench::PrintRatio("loading the 21 sounds vs that decode", load, bareWarm, "");
    Bench::PrintRatio("refilling the 21 loaded buffers vs that decode", refill, bareWarm, "");

    // The woodland as it runs: its sounds, families and music, started by a
    // first frame.
    app.m_bSoundsWanted = 1;
    app.m_bMusicWanted = 1;
    app.m_bSoundsReady = 0;
    app.m_bMusicReady = 0;
    app.InitSounds();
    app.m_FrameClock.SetTime(0.0f);
    app.UpdateFrame();

    const int frames = 2000;
    std::vector<IDirectSoundBuffer*> buffers;
    std::vector<IDirectSound3DBuffer*> buffers3D;
    for (SoundObject* p : app.m_Sounds)
    {
        if (p && p->GetBuffer())
            buffers.push_back(p->GetBuffer());
        if (p && p->Get3DBuffer())
            buffers3D.push_back(p->Get3DBuffer());
    }
    const DS3DLISTENER listener = GetListenerRecord();
    double work = 1e30, calls = 1e30;
    for (int round = 0; round < 5; ++round)
    {
        work = std::min(work, Bench::BestOf(1, [&] {
                            for (int f = 0; f < frames; ++f)
                                app.SoundFrame();
                        }));
        calls = std::min(calls, Bench::BestOf(1, [&] {
                             for (int f = 0; f < frames; ++f)
                             {
                                 g_pDSListener->SetAllParameters(&listener, DS3D_IMMEDIATE);
                                 for (IDirectSoundBuffer* p : buffers)
                                     p->SetVolume(-100 * (f & 1));
                                 for (IDirectSound3DBuffer* p : buffers3D)
                                     p->SetPosition(static_cast<float>(f & 7), 0.0f, 0.0f, DS3D_IMMEDIATE);
                             }
                         }));
    }
    Bench::PrintRatio("the frame's sound work per frame", work, calls, "<= 1.5");
    Bench::PrintFigure("the frame's sound work per frame", work / frames * 1e6, "us (target <= 300)");
    app.DeleteSounds();
    ReleaseDirectSound();
    DestroyWindow(hWnd);
    return failures ? 1 : 0;
}
