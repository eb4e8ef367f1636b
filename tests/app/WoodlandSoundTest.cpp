// The woodland's sounds on Wine's DirectSound, heard in the test program's own
// sink: the frame's start of sound and music, its sound objects and listener,
// the random call families on the debug clock, the side a call is heard from,
// the fade-in of the first frames and the music the woodland sets up.
#include <windows.h>

#include <d3dx9.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Engine/Camera.h"
#include "Engine/GeomObject.h"
#include "Engine/Scene.h"
#include "Sound/DirectSound.h"
#include "Sound/MusicPlayer.h"
#include "SoundTestSupport.h"
#include "Tarnholm.h"
#include "TestSupport/GTest.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/RegistryFixture.h"
#include "Utils/Random.h"
#include "Utils/Timer.h"

using namespace SoundTest;

namespace
{
// The groups' chains run on the fixed-step clock: on before anything takes
// the global timer.
const int s_DebugClock = (EnableDebugTimer(), 0);
HWND s_hWnd = nullptr;

CTimer* Clock()
{
    return GetGlobalTimer();
}

// Moves the global clock on by whole seconds (and a step).
void Advance(double seconds)
{
    Clock()->SetTime(static_cast<float>(Clock()->GetTime() + seconds));
}

// The product with a scene of its own (no device) and the test's window; the
// frame's release of sounds and DirectSound when it goes.
class CSoundApp : public CTarnholm
{
public:
    CSoundApp() : CTarnholm("")
    {
        m_hWnd = s_hWnd;
        m_pMainScene = new Scene(nullptr);
        m_Settings.GetValue("SoundsVolumePercentage") = Node::Value(100);
        m_Settings.GetValue("MusicVolumePercentage") = Node::Value(100);
    }
    ~CSoundApp() override
    {
        DeleteSounds();
        delete m_pMainScene;
        m_pMainScene = nullptr;
        ReleaseDirectSound();
    }
    void Set(const char* name, int value) { m_Settings.GetValue(name) = Node::Value(value); }
    GeomObject* AddMarker(const std::string& name, const D3DXVECTOR3& at)
    {
        GeomObject* pObject = new GeomObject(name);
        D3DXMATRIX world;
        D3DXMatrixTranslation(&world, at.x, at.y, at.z);
        pObject->SetWorldMatrix(world);
        m_pMainScene->AddObject(pObject);
        return pObject;
    }
    // A camera at the eye looking at the point, up the world's Z.
    Camera* AddCamera(const D3DXVECTOR3& eye, const D3DXVECTOR3& at)
    {
        Camera* pCamera = new Camera("Camera" + std::to_string(++m_nCameras));
        Aim(pCamera, eye, at);
        m_pMainScene->AddObject(pCamera);
        m_pMainScene->SetActiveCamera(pCamera);
        return pCamera;
    }
    // As the packs' cameras are made: a proper rotation of the node, whose
    // -Z looks at the point, +Y up and +X to the right.
    static void Aim(Camera* pCamera, const D3DXVECTOR3& eye, const D3DXVECTOR3& at)
    {
        const D3DXVECTOR3 worldUp(0.0f, 0.0f, 1.0f);
        D3DXVECTOR3 back = eye - at, right, up;
        D3DXVec3Normalize(&back, &back);
        D3DXVec3Cross(&right, &worldUp, &back);
        D3DXVec3Normalize(&right, &right);
        D3DXVec3Cross(&up, &back, &right);
        const D3DXMATRIX world(right.x, right.y, right.z, 0.0f, up.x, up.y, up.z, 0.0f, back.x, back.y, back.z, 0.0f,
                               eye.x, eye.y, eye.z, 1.0f);
        pCamera->SetWorldMatrix(world);
    }
    int m_nCameras = 0;
};

class WoodlandSound : public testing::Test
{
public:
    static void SetUpTestSuite()
    {
        (void)s_DebugClock;
        s_hWnd = MakeSoundWindow();
    }
    static void TearDownTestSuite() { DestroyWindow(s_hWnd); }

protected:
    void SetUp() override
    {
        ASSERT_EQ(IsDebugTimerEnabled(), 1);
        SeedRandom(1234);
    }
};

// What the tuning panel does: the value into the tree, then the change reported.
void PanelChange(CTarnholm& app, const std::string& key, float value)
{
    *app.m_Tuning.GetValuePtr(key) = value;
    app.m_Tuning.ApplyPanelChange(value, key);
}

bool HasLinePrefix(const CLogCapture& log, const std::string& prefix)
{
    return log.FindLineStarting(prefix) >= 0;
}
}  // namespace

// ---------------------------------------------------------------------------
// The frame's start

TEST_F(WoodlandSound, SoundAndMusicStartAsTheSettingsAllow)
{
    struct TCase
    {
        int disableSound;
        int disableMusic;
        bool soundsReady;
        bool musicReady;
        bool directSound;
    } const cases[] = {
        {0, 0, true, true, true},
        // DirectSound still starts for the music alone.
        {1, 0, false, true, true},
        {0, 1, true, false, true},
        {1, 1, false, false, false},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "DisableSound " << c.disableSound << ", DisableMusic " << c.disableMusic);
        CLogCapture log;
        CSoundApp app;
        app.Set("DisableSound", c.disableSound);
        app.Set("DisableMusic", c.disableMusic);
        app.InitSounds();
        EXPECT_EQ(app.m_bSoundsReady != 0, c.soundsReady);
        EXPECT_EQ(app.m_bMusicReady != 0, c.musicReady);
        EXPECT_EQ(g_pDS != nullptr, c.directSound);
        // The player exists whenever music was wanted, even switched off.
        EXPECT_NE(app.m_pMusicPlayer, nullptr);
        EXPECT_FALSE(app.m_bSoundsWanted || app.m_bMusicWanted);
        // Switched off is not a failure: no warning, the settings unchanged.
        EXPECT_FALSE(log.HasLine("Warning: DirectSound init failed!"));
        EXPECT_EQ(app.m_Settings.GetValue("DisableSound").GetInt(), c.disableSound);
        EXPECT_EQ(app.m_Settings.GetValue("DisableMusic").GetInt(), c.disableMusic);
        // The woodland's own sounds only when sound is on.
        EXPECT_EQ(app.m_Sounds.size(), c.soundsReady ? 21u : 0u);
        EXPECT_EQ(app.m_pAmbientSound != nullptr, c.soundsReady);
        EXPECT_EQ(app.m_pMusicPlayer->GetTrackCount(), c.musicReady ? 1 : 0);

        // A second start does nothing.
        CMusicPlayer* pPlayer = app.m_pMusicPlayer;
        app.InitSounds();
        EXPECT_EQ(app.m_pMusicPlayer, pPlayer);
        EXPECT_EQ(app.m_Sounds.size(), c.soundsReady ? 21u : 0u);
    }
}

TEST_F(WoodlandSound, TheMeterMarkersGiveTheDistanceFactor)
{
    {
        CLogCapture log;
        CSoundApp app;
        app.AddMarker("Dummy_meter01", D3DXVECTOR3(10.0f, 20.0f, 30.0f));
        app.AddMarker("Dummy_meter02", D3DXVECTOR3(10.0f, 120.0f, 30.0f));
        app.CScreensaverApp::InitSounds();
        ASSERT_TRUE(app.m_bSoundsReady);
        EXPECT_TRUE(log.HasLine(" SetDistanceFactor: 0.010000"));
        EXPECT_NEAR(GetDistanceFactor(), 0.01f, 1e-6f);
        EXPECT_FALSE(HasLinePrefix(log, "Error in"));
    }
    {
        CLogCapture log;
        CSoundApp app;
        app.AddMarker("Dummy_meter01", D3DXVECTOR3(10.0f, 20.0f, 30.0f));
        app.CScreensaverApp::InitSounds();
        ASSERT_TRUE(app.m_bSoundsReady);
        EXPECT_FALSE(HasLinePrefix(log, " SetDistanceFactor"));
        EXPECT_FALSE(HasLinePrefix(log, "Error in"));
        EXPECT_NEAR(GetDistanceFactor(), 1.0f, 1e-6f);
    }
}

TEST_F(WoodlandSound, SoundObjectsAreAlwaysMadeAndAppended)
{
    // The same WAVE bytes under two names: only the longer one is read as WAVE.
    const std::string wave = MakeWave(Sine(440.0, 0.5, 22050, 0.5), 1, 22050);
    for (const char* name : {"tone.WAV", ".wav"})
    {
        HANDLE hFile = CreateFileA(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(hFile, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        WriteFile(hFile, wave.data(), static_cast<DWORD>(wave.size()), &written, nullptr);
        CloseHandle(hFile);
    }

    {
        CSoundApp app;
        app.Set("SoundsVolumePercentage", 50);
        app.CScreensaverApp::InitSounds();
        ASSERT_TRUE(app.m_bSoundsReady);
        CLogCapture log;
        SoundObject* pWave = app.CreateSoundObject("tone.WAV", true, false);
        ASSERT_NE(pWave->GetBuffer(), nullptr);
        EXPECT_NEAR(pWave->GetVolume(), 50, 1);
        // The silent start of the first sound left it stopped at its start.
        EXPECT_FALSE(pWave->IsPlaying());
        DWORD position = 1;
        pWave->GetBuffer()->GetCurrentPosition(&position, nullptr);
        EXPECT_EQ(position, 0u);

        SoundObject* pShort = app.LoadSound(".wav", true, false);
        EXPECT_EQ(pShort->GetBuffer(), nullptr);
        EXPECT_FALSE(pShort->IsPlaying());
        ASSERT_EQ(app.m_Sounds.size(), 2u);
        EXPECT_EQ(app.m_Sounds[0], pWave);
        EXPECT_EQ(app.m_Sounds[1], pShort);
        EXPECT_TRUE(log.HasLine("Loading sound tone.WAV"));
        EXPECT_TRUE(log.HasLine("Loading sound .wav"));
        // The WAVE bytes do not decode as OGG: one line, and the object stays.
        EXPECT_TRUE(HasLinePrefix(log, "Error in"));

        // The common volume: a share of the user's, 2D sounds left out on request.
        SoundObject* pFlat = app.CreateSoundObject("tone.WAV", false, false);
        app.SetSoundsVolume(40, true);
        EXPECT_NEAR(pWave->GetVolume(), 20, 1);
        EXPECT_NEAR(pFlat->GetVolume(), 50, 1);
        app.SetSoundsVolume(40, false);
        EXPECT_NEAR(pFlat->GetVolume(), 20, 1);
    }
    {
        // Sound off: still an object, appended, nothing loaded or logged.
        CLogCapture log;
        CSoundApp app;
        app.Set("DisableSound", 1);
        app.Set("DisableMusic", 1);
        app.CScreensaverApp::InitSounds();
        SoundObject* pSound = app.LoadSound("tone.WAV", true, false);
        ASSERT_NE(pSound, nullptr);
        EXPECT_EQ(pSound->GetBuffer(), nullptr);
        ASSERT_EQ(app.m_Sounds.size(), 1u);
        EXPECT_FALSE(HasLinePrefix(log, "Loading sound"));
    }
    DeleteFileA("tone.WAV");
    DeleteFileA(".wav");
}

TEST_F(WoodlandSound, TheListenerFollowsTheCurrentCamera)
{
    CSoundApp app;
    app.CScreensaverApp::InitSounds();
    ASSERT_TRUE(app.m_bSoundsReady);
    const D3DXVECTOR3 eye(100.0f, -200.0f, 50.0f);
    Camera* pCamera = app.AddCamera(eye, D3DXVECTOR3(400.0f, 100.0f, 20.0f));
    app.UpdateSoundListener();

    D3DXVECTOR3 look;
    pCamera->GetLookDirection(look);
    const DS3DLISTENER& listener = GetListenerRecord();
    // DirectSound's axes: Y and Z exchanged.
    EXPECT_NEAR(listener.vOrientFront.x, look.x, 1e-5f);
    EXPECT_NEAR(listener.vOrientFront.y, look.z, 1e-5f);
    EXPECT_NEAR(listener.vOrientFront.z, look.y, 1e-5f);
    const D3DXVECTOR3 up = pCamera->GetUp();
    EXPECT_NEAR(listener.vOrientTop.x, up.x, 1e-5f);
    EXPECT_NEAR(listener.vOrientTop.y, up.z, 1e-5f);
    EXPECT_NEAR(listener.vOrientTop.z, up.y, 1e-5f);
    EXPECT_NEAR(listener.vPosition.x, eye.x, 1e-3f);
    EXPECT_NEAR(listener.vPosition.y, eye.z, 1e-3f);
    EXPECT_NEAR(listener.vPosition.z, eye.y, 1e-3f);
    EXPECT_EQ(listener.vVelocity.x, 0.0f);
    EXPECT_EQ(listener.vVelocity.y, 0.0f);
    EXPECT_EQ(listener.vVelocity.z, 0.0f);
    EXPECT_EQ(listener.flDopplerFactor, 0.0f);
}

// ---------------------------------------------------------------------------
// The side a call comes from

namespace
{
// The call through a one-sound group: levels of the left and right channel
// over the loud part of what the sink took.
void HearOneCall(CSoundApp& app, CRandomSoundGroup& group, double* pLeftDb, double* pRightDb)
{
    app.UpdateSoundListener();
    // Forget the previous call (its chain waits at 0 and does not fire).
    group.Update();
    ASSERT_TRUE(CSink::WaitForQuiet(10000));
    const uint64_t mark = CSink::Mark();
    Advance(0.5);
    group.Update();
    ASSERT_EQ(group.m_Active.size(), 1u);
    SoundObject* pSound = group.m_Active[0].first;
    const DWORD waitMs = static_cast<DWORD>(pSound->GetDuration() * 1000.0f) + 500;
    Sleep(waitMs);
    for (int i = 0; i < 100 && pSound->IsPlaying(); ++i)
        Sleep(100);
    std::vector<float> left, right;
    CSink::Read(mark, &left, &right);
    const std::vector<Segment> loud = FindSegments(left, right, 0.001f, 4800);
    ASSERT_FALSE(loud.empty());
    *pLeftDb = RmsDb(left, loud.front().start, loud.back().end);
    *pRightDb = RmsDb(right, loud.front().start, loud.back().end);
}
}  // namespace

TEST_F(WoodlandSound, ACallIsHeardFromItsMarkersSide)
{
    ASSERT_TRUE(CSink::IsConfigured());
    CSoundApp app;
    app.CScreensaverApp::InitSounds();
    ASSERT_TRUE(app.m_bSoundsReady);
    SoundObject* pBird = app.CreateSoundObject("bird_1.ogg", true, false);
    ASSERT_NE(pBird->GetBuffer(), nullptr);
    pBird->SetObjectProperties(250.0f, 1000000.0f);

    const D3DXVECTOR3 eye(0.0f, 0.0f, 0.0f);
    const D3DXVECTOR3 ahead(1000.0f, 0.0f, 0.0f);
    Camera* pCamera = app.AddCamera(eye, ahead);
    D3DXVECTOR3 look, right;
    pCamera->GetLookDirection(look);
    pCamera->GetRightVector(right);
    // 500 units away, a quarter turn to the camera's left.
    const D3DXVECTOR3 marker = eye - right * 500.0f;
    app.AddMarker("Dummy_sound_birds01", marker);

    CRandomSoundGroup group;
    group.AddSound(pBird);
    group.AddPosition(app.m_pMainScene->FindObject("Dummy_sound_birds01"));
    group.SetDelayRange(0.0f, 1000.0f);
    group.SetNumSimultaneous(1);

    double leftDb = 0.0, rightDb = 0.0;
    HearOneCall(app, group, &leftDb, &rightDb);
    std::printf("facing: left %.1f dB, right %.1f dB\n", leftDb, rightDb);
    EXPECT_GT(leftDb, rightDb + 3.0);

    // Turned round, the same marker lies on the right.
    CSoundApp::Aim(pCamera, eye, -ahead);
    group.SetNumSimultaneous(1);
    HearOneCall(app, group, &leftDb, &rightDb);
    std::printf("turned: left %.1f dB, right %.1f dB\n", leftDb, rightDb);
    EXPECT_GT(rightDb, leftDb + 3.0);
}

// ---------------------------------------------------------------------------
// The call families on the debug clock

namespace
{
// Sounds and markers of a group built by hand.
struct CGroupBench
{
    CSoundApp app;
    std::vector<SoundObject*> sounds;
    std::vector<GeomObject*> markers;

    explicit CGroupBench(int soundCount, int markerCount)
    {
        app.CScreensaverApp::InitSounds();
        for (int i = 0; i < soundCount; ++i)
            sounds.push_back(app.CreateSoundObject(("bird_" + std::to_string(i % 8 + 1) + ".ogg").c_str(), true, false));
        for (int i = 0; i < markerCount; ++i)
            markers.push_back(app.AddMarker("Dummy_sound_birds0" + std::to_string(i + 1),
                                            D3DXVECTOR3(100.0f * i, 50.0f, 10.0f)));
    }
    void Fill(CRandomSoundGroup& group)
    {
        for (SoundObject* p : sounds)
            group.AddSound(p);
        for (GeomObject* p : markers)
            group.AddPosition(p);
    }
};
}  // namespace

TEST_F(WoodlandSound, TwoChainsFiringTogetherPickDifferentSoundsAndPlaces)
{
    CGroupBench bench(8, 12);
    ASSERT_TRUE(bench.app.m_bSoundsReady);
    CRandomSoundGroup group;
    bench.Fill(group);
    group.SetDelayRange(10.0f, 30.0f);
    group.SetMaxRepeat(6);
    group.SetNumSimultaneous(2);
    for (CLocalTimer& timer : group.m_Timers)
        timer.SetTime(0.5f);
    group.Update();
    ASSERT_EQ(group.m_Active.size(), 2u);
    EXPECT_NE(group.m_Active[0].first, group.m_Active[1].first);
    EXPECT_NE(group.m_Active[0].second, group.m_Active[1].second);
    for (const auto& entry : group.m_Active)
    {
        const D3DVECTOR at = entry.first->GetPosition();
        const D3DXVECTOR3* pMarker = entry.second->GetWorldPosition();
        EXPECT_NEAR(at.x, pMarker->x, 1e-3f);
        EXPECT_NEAR(at.y, pMarker->y, 1e-3f);
        EXPECT_NEAR(at.z, pMarker->z, 1e-3f);
        EXPECT_TRUE(entry.first->IsPlaying());
        EXPECT_GE(entry.first->GetPlaysLeft(), 1);
        EXPECT_LE(entry.first->GetPlaysLeft(), 6);
    }
}

TEST_F(WoodlandSound, PausesLieBetweenTheDelaysAndTheFirstWithinTheShortest)
{
    CGroupBench bench(2, 2);
    CRandomSoundGroup group;
    bench.Fill(group);
    group.SetDelayRange(10.0f, 30.0f);
    float firstLongest = 0.0f, pauseShortest = 1e9f, pauseLongest = 0.0f;
    for (int round = 0; round < 200; ++round)
    {
        group.SetNumSimultaneous(2);
        for (CLocalTimer& timer : group.m_Timers)
        {
            const double wait = -timer.GetTime();
            ASSERT_GE(wait, 0.0);
            ASSERT_LE(wait, 10.0);
            firstLongest = std::max(firstLongest, static_cast<float>(wait));
            timer.SetTime(0.001f);
        }
        group.Update();
        for (CLocalTimer& timer : group.m_Timers)
        {
            const double wait = -timer.GetTime();
            ASSERT_GE(wait, 10.0 - 1e-4);
            ASSERT_LE(wait, 30.0 + 1e-4);
            pauseShortest = std::min(pauseShortest, static_cast<float>(wait));
            pauseLongest = std::max(pauseLongest, static_cast<float>(wait));
        }
    }
    // The draws spread over the ranges.
    EXPECT_GT(firstLongest, 9.0f);
    EXPECT_LT(pauseShortest, 11.0f);
    EXPECT_GT(pauseLongest, 29.0f);
    // Waiting chains do not fire.
    const size_t active = group.m_Active.size();
    Advance(5.0);
    group.Update();
    EXPECT_LE(group.m_Active.size(), active);
}

TEST_F(WoodlandSound, RepeatCountsFollowTheLoopRange)
{
    struct TCase
    {
        int maxLoopRange;
        int fewest;
        int most;
    } const cases[] = {
        {10, 1, 10},
        {1, 1, 1},
        // An empty range plays once instead of dividing by zero.
        {0, 1, 1},
        {-3, 1, 1},
    };
    CGroupBench bench(1, 2);
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.maxLoopRange);
        CRandomSoundGroup group;
        bench.Fill(group);
        group.SetDelayRange(50.0f, 210.0f);
        group.SetMaxRepeat(c.maxLoopRange);
        group.SetNumSimultaneous(1);
        std::set<int> seen;
        for (int i = 0; i < 300; ++i)
        {
            group.m_Timers[0].SetTime(0.5f);
            group.Update();
            seen.insert(bench.sounds[0]->GetPlaysLeft());
        }
        EXPECT_EQ(*seen.begin(), c.fewest);
        EXPECT_EQ(*seen.rbegin(), c.most);
        EXPECT_EQ(seen.size(), static_cast<size_t>(c.most - c.fewest + 1));
        bench.sounds[0]->Stop();
    }
}

TEST_F(WoodlandSound, AGroupWithoutPlacesOrSoundsNeverPlays)
{
    CGroupBench bench(2, 1);
    CRandomSoundGroup noPlaces, noSounds;
    for (SoundObject* p : bench.sounds)
        noPlaces.AddSound(p);
    noSounds.AddPosition(bench.markers[0]);
    for (CRandomSoundGroup* pGroup : {&noPlaces, &noSounds})
    {
        pGroup->SetDelayRange(1.0f, 2.0f);
        pGroup->SetNumSimultaneous(1);
        pGroup->m_Timers[0].SetTime(0.5f);
        pGroup->Update();
        EXPECT_TRUE(pGroup->m_Active.empty());
        // Untouched: no new wait drawn.
        EXPECT_GT(pGroup->m_Timers[0].GetTime(), 0.0);
    }
    for (SoundObject* p : bench.sounds)
        EXPECT_FALSE(p->IsPlaying());
    // Below 0 chains counts as none.
    noPlaces.SetNumSimultaneous(-1);
    EXPECT_EQ(noPlaces.m_nTimers, 0);
    EXPECT_TRUE(noPlaces.m_Timers.empty());
}

TEST_F(WoodlandSound, PlayingSoundsFollowTheirMarkersAndLeaveWhenDone)
{
    CGroupBench bench(1, 1);
    CRandomSoundGroup group;
    bench.Fill(group);
    group.SetDelayRange(100.0f, 200.0f);
    group.SetNumSimultaneous(2);
    // Both chains pick the one sound: it is restarted and listed twice.
    for (CLocalTimer& timer : group.m_Timers)
        timer.SetTime(0.5f);
    group.Update();
    ASSERT_EQ(group.m_Active.size(), 2u);
    EXPECT_EQ(group.m_Active[0].first, group.m_Active[1].first);

    D3DXMATRIX moved;
    D3DXMatrixTranslation(&moved, -300.0f, 40.0f, 7.0f);
    bench.markers[0]->SetWorldMatrix(moved);
    group.Update();
    ASSERT_EQ(group.m_Active.size(), 2u);
    const D3DVECTOR at = bench.sounds[0]->GetPosition();
    EXPECT_NEAR(at.x, -300.0f, 1e-3f);
    EXPECT_NEAR(at.y, 40.0f, 1e-3f);
    EXPECT_NEAR(at.z, 7.0f, 1e-3f);

    bench.sounds[0]->Stop();
    group.Update();
    EXPECT_TRUE(group.m_Active.empty());

    // An item that does not decode: a silent object that leaves at once.
    SoundObject* pBroken = bench.app.CreateSoundObject("no_such_sound.ogg", true, false);
    ASSERT_EQ(pBroken->GetBuffer(), nullptr);
    CRandomSoundGroup brokenGroup;
    brokenGroup.AddSound(pBroken);
    brokenGroup.AddPosition(bench.markers[0]);
    brokenGroup.SetNumSimultaneous(1);
    brokenGroup.m_Timers[0].SetTime(0.5f);
    brokenGroup.Update();
    EXPECT_TRUE(brokenGroup.m_Active.empty());
}

// ---------------------------------------------------------------------------
// The woodland's set-up, tuning and frames

namespace
{
// The woodland's markers: two of each family.
void AddWoodlandMarkers(CSoundApp& app)
{
    for (const char* name : {"Dummy_sound_woodpecker01", "Dummy_sound_woodpecker02", "Dummy_sound_birds01",
                             "Dummy_sound_birds02", "Dummy_sound_crickets01", "Dummy_sound_crickets02",
                             "Dummy_sound_birds1", "Dummy_sound_crickets123"})
        app.AddMarker(name, D3DXVECTOR3(10.0f, 20.0f, 0.0f));
}
}  // namespace

TEST_F(WoodlandSound, TheWoodlandSetsUpItsFamiliesFromTheTuning)
{
    CLogCapture log;
    CSoundApp app;
    ASSERT_TRUE(app.m_Tuning.LoadFromResource());
    app.m_Tuning.SetChangeHandler(&app);
    AddWoodlandMarkers(app);
    app.InitSounds();
    ASSERT_TRUE(app.m_bSoundsReady);

    std::vector<std::string> loaded;
    for (const std::string& line : log.GetLines())
        if (line.compare(0, 14, "Loading sound ") == 0)
            loaded.push_back(line.substr(14));
    // The woodland's order: the loops, then woodpecker, cuckoo, birds, crickets.
    std::vector<std::string> expected;
    for (const Shipped& sound : ShippedSounds())
        expected.push_back(sound.name);
    EXPECT_EQ(loaded, expected);
    EXPECT_FALSE(HasLinePrefix(log, "Error in"));

    EXPECT_EQ(app.m_Woodpecker.m_Positions.GetCount(), 2u);
    EXPECT_EQ(app.m_Cuckoo.m_Positions.GetCount(), 2u);
    EXPECT_EQ(app.m_Birds.m_Positions.GetCount(), 2u);
    EXPECT_EQ(app.m_Crickets.m_Positions.GetCount(), 2u);
    EXPECT_EQ(app.m_Woodpecker.GetSoundCount(), 4);
    EXPECT_EQ(app.m_Cuckoo.GetSoundCount(), 1);
    EXPECT_EQ(app.m_Birds.GetSoundCount(), 8);
    EXPECT_EQ(app.m_Crickets.GetSoundCount(), 6);

    // The tuning text's values.
    EXPECT_EQ(app.m_Woodpecker.m_nTimers, 1);
    EXPECT_EQ(app.m_Woodpecker.m_nRepeatMax, 1);
    EXPECT_EQ(app.m_Cuckoo.m_nRepeatMax, 10);
    EXPECT_EQ(app.m_Birds.m_nTimers, 2);
    EXPECT_EQ(app.m_Birds.m_nRepeatMax, 6);
    EXPECT_EQ(app.m_Birds.m_fMinDelay, 10.0f);
    EXPECT_EQ(app.m_Birds.m_fMaxDelay, 30.0f);
    EXPECT_EQ(app.m_Crickets.m_nRepeatMax, 3);
    EXPECT_EQ(app.m_Crickets.m_fMaxDelay, 210.0f);
    float minimum = 0.0f, maximum = 0.0f;
    app.m_pRiverSound->GetDistances(&minimum, &maximum);
    EXPECT_EQ(minimum, 60.0f);
    EXPECT_EQ(maximum, 1000000.0f);
    app.m_Cuckoo.GetSound(0)->GetDistances(&minimum, &maximum);
    EXPECT_EQ(minimum, 250.0f);
    app.m_Woodpecker.GetSound(3)->GetDistances(&minimum, &maximum);
    EXPECT_EQ(minimum, 200.0f);
    // The ambience at half the user's volume.
    EXPECT_NEAR(app.m_pAmbientSound->GetVolume(), 50, 1);

    // Every "Sounds." change restarts the chains of all four families.
    for (CRandomSoundGroup* pGroup : {&app.m_Woodpecker, &app.m_Cuckoo, &app.m_Birds, &app.m_Crickets})
        for (CLocalTimer& timer : pGroup->m_Timers)
            timer.SetTime(-1000.0f);
    PanelChange(app, "Sounds.Cuckoo.MaxTime", 5.0f);
    for (CRandomSoundGroup* pGroup : {&app.m_Woodpecker, &app.m_Cuckoo, &app.m_Birds, &app.m_Crickets})
    {
        for (CLocalTimer& timer : pGroup->m_Timers)
        {
            EXPECT_LE(timer.GetTime(), 0.0);
            EXPECT_GE(timer.GetTime(), -pGroup->m_fMinDelay);
        }
    }
    EXPECT_EQ(app.m_Cuckoo.m_fMaxDelay, 5.0f);

    // Hostile values through the panel: nothing ends the program.
    struct TChange
    {
        const char* key;
        float value;
    } const changes[] = {
        {"Sounds.Birds.MaxLoopRange", 0.0f},  {"Sounds.Birds.MaxLoopRange", -3.0f},
        {"Sounds.Birds.NumSimultaneousSounds", 0.0f}, {"Sounds.Birds.NumSimultaneousSounds", -1.0f},
        {"Sounds.Birds.MinTime", 50.0f},
    };
    for (const TChange& c : changes)
    {
        PanelChange(app, c.key, c.value);
        for (int frame = 0; frame < 5; ++frame)
        {
            Advance(20.0);
            app.UpdateSounds();
        }
    }
    EXPECT_EQ(app.m_Birds.m_nTimers, 0);
    EXPECT_EQ(app.m_Birds.m_nRepeatMax, -3);
    // MinTime above MaxTime: the next pause is drawn between the two, still ahead.
    PanelChange(app, "Sounds.Birds.NumSimultaneousSounds", 1.0f);
    app.m_Birds.m_Timers[0].SetTime(0.5f);
    app.UpdateSounds();
    EXPECT_LE(app.m_Birds.m_Timers[0].GetTime(), -30.0);
    EXPECT_GE(app.m_Birds.m_Timers[0].GetTime(), -50.0);
}

TEST_F(WoodlandSound, ChangesWithSoundsDisabledOrBeforeLoadingTouchNothingMissing)
{
    CSoundApp app;
    ASSERT_TRUE(app.m_Tuning.LoadFromResource());
    app.m_Tuning.SetChangeHandler(&app);
    // Before anything was set up.
    for (const char* key : {"Sounds.Ambient.MaxVolume", "Sounds.River.MinDistance", "Debug.DrawLabels",
                            "CameraSelector.BlackTime", "Grass.Generation.Quality4.X"})
        PanelChange(app, key, 1.0f);
    EXPECT_EQ(app.m_pAmbientSound, nullptr);
    EXPECT_EQ(app.m_pRiverSound, nullptr);

    app.Set("DisableSound", 1);
    app.Set("DisableMusic", 1);
    AddWoodlandMarkers(app);
    app.InitSounds();
    EXPECT_FALSE(app.m_bSoundsReady);
    PanelChange(app, "Sounds.Ambient.MaxVolume", 80.0f);
    PanelChange(app, "Sounds.River.MinDistance", 80.0f);
    EXPECT_EQ(app.m_pAmbientSound, nullptr);
    EXPECT_TRUE(app.m_Sounds.empty());
    app.UpdateSounds();
    app.UpdateFrame();
}

TEST_F(WoodlandSound, TheFirstThreeSecondsRaiseSoundsAndMusic)
{
    CSoundApp app;
    ASSERT_TRUE(app.m_Tuning.LoadFromResource());
    app.Set("SoundsVolumePercentage", 80);
    app.Set("MusicVolumePercentage", 90);
    AddWoodlandMarkers(app);
    app.InitSounds();
    ASSERT_TRUE(app.m_bSoundsReady && app.m_bMusicReady);
    SoundObject* pBird = app.m_Birds.GetSound(0);
    CMusicPlayer* pPlayer = app.m_pMusicPlayer;
    ASSERT_EQ(pPlayer->GetTrackCount(), 1);
    EXPECT_EQ(pPlayer->GetTrack(0)->m_nVolumeMax, 20);
    EXPECT_NE(pPlayer->GetTrack(0)->m_pOggStream, nullptr);

    struct TCase
    {
        float seconds;
        float controlled;
        int birdVolume;   // -1: the tour's fade decides; -2: left where it was
        int musicVolume;  // the player's volume; -1: left where it was
    } const cases[] = {
        // The first frame sets the volume, then starts the music from silence.
        {0.0f, 0.0f, 0, 0},
        {1.5f, 0.0f, 40, 63},
        {2.999f, 0.0f, 79, 89},
        {3.0f, 0.0f, -1, -1},
        {1.5f, 1.0f, 40, 63},
        {3.0f, 1.0f, -2, -1},
    };
    int lastMusic = -1;
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.seconds << " s, controlled camera " << c.controlled);
        *app.m_Tuning.GetValuePtr("ControlledCamera.Enable") = c.controlled;
        app.SetSoundsVolume(30, false);
        const int before = pBird->GetVolume();
        app.m_FrameClock.SetTime(c.seconds);
        EXPECT_EQ(app.UpdateFrame(), S_OK);
        if (c.birdVolume >= 0)
        {
            EXPECT_NEAR(pBird->GetVolume(), c.birdVolume, 1);
        }
        else if (c.birdVolume == -1)
        {
            const int fade = static_cast<int>(app.m_CameraSelector.GetFade() * 100.0f);
            EXPECT_NEAR(pBird->GetVolume(), static_cast<int>(fade / 100.0f * 80), 1);
        }
        else
        {
            EXPECT_EQ(pBird->GetVolume(), before);
        }
        if (c.musicVolume >= 0)
        {
            EXPECT_EQ(pPlayer->GetPlayerVolume(), c.musicVolume);
        }
        else
        {
            EXPECT_EQ(pPlayer->GetPlayerVolume(), lastMusic);
        }
        lastMusic = pPlayer->GetPlayerVolume();
        // Started once, looped, on the first frame.
        EXPECT_FALSE(app.m_bMusicStartPending);
        EXPECT_EQ(pPlayer->GetPlayingTrack(), 0);
    }
    // The loops run from the first frame on.
    EXPECT_TRUE(app.m_pAmbientSound->IsPlaying());
    EXPECT_TRUE(app.m_pRiverSound->IsPlaying());
}

// ---------------------------------------------------------------------------
// The music

namespace
{
const char ProductKey[] = "Software\\Velmora\\Tarnholm 3D Screensaver";

// A resource item of this program written out as a file of the test's folder;
// its full path.
std::string WriteItem(const char* resource, const std::string& name)
{
    const std::string bytes = ResourceBytes(resource);
    const std::string path = WorkPath(name);
    HANDLE hFile = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hFile == INVALID_HANDLE_VALUE)
        return std::string();
    DWORD written = 0;
    WriteFile(hFile, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(hFile);
    return written == bytes.size() && !bytes.empty() ? path : std::string();
}

// The louder channel's level of what the sink took after the mark, from the
// first sound on, over `frames`.
double HeardLevel(uint64_t mark, size_t frames)
{
    std::vector<float> left, right;
    CSink::Read(mark, &left, &right);
    // Silence a starved mixer wrote is no part of the music.
    RemoveZeroRuns(&left, &right, 48000 / 2000);
    size_t first = 0;
    while (first < left.size() && left[first] == 0.0f && right[first] == 0.0f)
        ++first;
    return std::max(RmsDb(left, first, first + frames), RmsDb(right, first, first + frames));
}
}  // namespace

TEST_F(WoodlandSound, TheBuiltInMusicLoopsAtAFifthOfTheMusicVolume)
{
    ASSERT_TRUE(CSink::IsConfigured());
    CRegistryValue usePlaylist(HKEY_LOCAL_MACHINE, ProductKey, "UsePlaylist");
    usePlaylist.SetText("2: 0");
    const size_t frames = 48000 * 2;
    CSoundApp app;
    app.Set("DisableSound", 1);
    app.InitSounds();
    ASSERT_TRUE(app.m_bMusicReady);
    CMusicPlayer* pPlayer = app.m_pMusicPlayer;
    ASSERT_EQ(pPlayer->GetTrackCount(), 1);
    CMusicTrack* pTrack = pPlayer->GetTrack(0);
    EXPECT_NE(pTrack->m_pOggStream, nullptr);
    EXPECT_EQ(pTrack->m_nVolumeMin, 0);
    EXPECT_EQ(pTrack->m_nVolumeMax, 20);

    // As the woodland plays it: started by the first frame, looped. The
    // quiet play goes first: what a busy mixer still holds of a play when
    // the next is marked must not be the loud one.
    ASSERT_TRUE(CSink::WaitForQuiet(10000));
    uint64_t mark = CSink::Mark();
    app.m_FrameClock.SetTime(0.0f);
    app.UpdateFrame();
    pPlayer->SetVolume(100);
    Sleep(2500);
    const double woodland = HeardLevel(mark, frames);
    EXPECT_EQ(pPlayer->GetPlayingTrack(), 0);
    pTrack->Stop();
    Sleep(1000);

    // The track at its full level, straight from the stream.
    ASSERT_TRUE(CSink::WaitForQuiet(10000));
    mark = CSink::Mark();
    pTrack->SetVolumeRange(0, 100);
    pTrack->Play(false);
    pTrack->SetVolume(100);
    Sleep(2500);
    pTrack->Stop();
    const double full = HeardLevel(mark, frames);
    std::printf("music: full %.1f dB, in the woodland %.1f dB\n", full, woodland);
    EXPECT_NEAR(full - woodland, 35.0, 2.0);
}

TEST_F(WoodlandSound, APlaylistPlaysEachEntryOnceInTurn)
{
    ASSERT_TRUE(CSink::IsConfigured());
    const std::string stream = WriteItem("STREAM_2S.OGG", "first.ogg");
    const std::string wave = WriteItem("TONE_MONO.WAV", "second.mp3");
    const std::string upper = WriteItem("STREAM_2S.OGG", "third.OGG");
    ASSERT_FALSE(stream.empty() || wave.empty() || upper.empty());
    CRegistryValue usePlaylist(HKEY_LOCAL_MACHINE, ProductKey, "UsePlaylist");
    CRegistryValue playList(HKEY_LOCAL_MACHINE, ProductKey, "PlayList");
    usePlaylist.SetText("2: 1");
    playList.SetText(stream + "\n" + wave + "\r\n# a comment\n\n" + upper + "\n" + WorkPath("missing.ogg") + "\n");

    CSoundApp app;
    app.Set("DisableSound", 1);
    app.Set("UsePlaylist", 1);
    app.InitSounds();
    CMusicPlayer* pPlayer = app.m_pMusicPlayer;
    ASSERT_EQ(pPlayer->GetTrackCount(), 3);
    // Streamed exactly when the name ends in lower-case "ogg".
    EXPECT_NE(pPlayer->GetTrack(0)->m_pOggStream, nullptr);
    EXPECT_NE(pPlayer->GetTrack(1)->m_pDirectShow, nullptr);
    EXPECT_NE(pPlayer->GetTrack(2)->m_pDirectShow, nullptr);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(pPlayer->GetTrack(i)->m_nVolumeMax, 100);

    // Once each, in turn.
    app.m_FrameClock.SetTime(0.0f);
    app.UpdateFrame();
    std::vector<int> order;
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < 60000)
    {
        pPlayer->Update();
        const int playing = pPlayer->GetPlayingTrack();
        if (playing >= 0 && (order.empty() || order.back() != playing))
            order.push_back(playing);
        if (order.size() == 3 && !pPlayer->GetTrack(2)->IsPlaying())
            break;
        Sleep(20);
    }
    // Each once, none looped (the player then starts the list again).
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

TEST_F(WoodlandSound, UnusablePlaylistsGiveNoTracks)
{
    const std::string stream = WriteItem("STREAM_2S.OGG", "entry.ogg");
    ASSERT_FALSE(stream.empty());
    CRegistryValue usePlaylist(HKEY_LOCAL_MACHINE, ProductKey, "UsePlaylist");
    CRegistryValue playList(HKEY_LOCAL_MACHINE, ProductKey, "PlayList");
    usePlaylist.SetText("2: 1");
    std::string many;
    while (many.size() < (1u << 20))
        many += WorkPath("nothing_here.ogg") + "\n";
    struct TCase
    {
        const char* name;
        DWORD type;   // 0: no value
        std::string bytes;
        int tracks;
    } const cases[] = {
        {"missing", 0, "", 0},
        {"a number", REG_DWORD, std::string("\x01\x00\x00\x00", 4), 0},
        {"binary", REG_BINARY, stream, 0},
        {"empty", REG_SZ, std::string(1, '\0'), 0},
        {"comments only", REG_SZ, "# one\n#two\n" + std::string(1, '\0'), 0},
        {"a NUL inside", REG_SZ, stream + std::string(1, '\0') + "\n" + stream + "\n", 1},
        {"a 3000-character line", REG_SZ, std::string(3000, 'x') + "\n" + stream + "\n" + std::string(1, '\0'), 1},
        {"a megabyte of missing files", REG_SZ, many + std::string(1, '\0'), 0},
        {"CR LF", REG_SZ, stream + "\r\n" + stream + "\r\n" + std::string(1, '\0'), 2},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        if (c.type == 0)
            RegDeleteKeyValueA(HKEY_LOCAL_MACHINE, ProductKey, "PlayList");
        else
            playList.Set(c.type, c.bytes);
        CSoundApp app;
        app.Set("DisableSound", 1);
        app.Set("UsePlaylist", 1);
        app.InitSounds();
        ASSERT_NE(app.m_pMusicPlayer, nullptr);
        EXPECT_EQ(app.m_pMusicPlayer->GetTrackCount(), c.tracks);
        // Nothing to play: the first frame starts nothing.
        app.m_FrameClock.SetTime(0.0f);
        app.UpdateFrame();
        if (c.tracks == 0)
        {
            EXPECT_EQ(app.m_pMusicPlayer->GetPlayingTrack(), -1);
        }
    }
}

TEST_F(WoodlandSound, SettingsThatAreNoIntegersReadAsZeroAndVolumesClamp)
{
    struct TCase
    {
        const char* text;
        int value;
        int heard;  // the sounds' volume
    } const cases[] = {{"3: yes", 0, 0}, {"1: 1.000000", 0, 0}, {"2: 500", 500, 100}, {"2: -5", -5, 0}};
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.text);
        CRegistryValue disable(HKEY_LOCAL_MACHINE, ProductKey, "DisableSound");
        CRegistryValue music(HKEY_LOCAL_MACHINE, ProductKey, "DisableMusic");
        CRegistryValue volume(HKEY_LOCAL_MACHINE, ProductKey, "SoundsVolumePercentage");
        disable.SetText("3: yes");
        music.SetText("3: yes");
        volume.SetText(c.text);
        CSoundApp app;
        app.ReadSettings();
        EXPECT_EQ(app.m_Settings.GetValue("SoundsVolumePercentage").GetInt(), c.value);
        app.InitSounds();
        ASSERT_TRUE(app.m_bSoundsReady && app.m_bMusicReady);
        EXPECT_EQ(app.m_Birds.GetSound(0)->GetVolume(), c.heard);
    }
}
