// The woodland's sounds: the two loops, the four call families with the
// markers they call from, their tuning, and the music (the built-in track or
// the user's playlist); and the reactions to tuning changes.
#include <cstring>
#include <string>

#include "D3DApplication/ScreensaverSettings.h"
#include "Engine/GeomObject.h"
#include "Engine/Scene.h"
#include "Sound/MusicPlayer.h"
#include "Sound/Playlist.h"
#include "Tarnholm.h"
#include "Utils/TuningControl.h"
#include "Utils/WindowsHelpers.h"

namespace
{
// A far end no woodland distance reaches.
const float FarDistance = 1000000.0f;
// The built-in music plays at a fifth of the music volume.
const int BuiltInMusicMaxVolume = 20;

// One call family: a member pointer to one of CTarnholm's random sound groups, a pattern naming
// the scene objects whose places the group plays from, and the group's sound files.
struct TFamily
{
    CRandomSoundGroup CTarnholm::*pGroup;
    const char* pPositions;
    std::vector<const char*> sounds;
};

// The table is built on the first call and kept as a function-local static. Cuckoo and Birds share
// one marker pattern, so both groups get the same positions.
const std::vector<TFamily>& Families()
{
    static const std::vector<TFamily> families = {
        {&CTarnholm::m_Woodpecker,
         "Dummy_sound_woodpecker[0-9]{2}",
         {"woodpecker01.ogg", "woodpecker02.ogg", "woodpecker03.ogg", "woodpecker04.ogg"}},
        {&CTarnholm::m_Cuckoo, "Dummy_sound_birds[0-9]{2}", {"cuckoo01.ogg"}},
        {&CTarnholm::m_Birds,
         "Dummy_sound_birds[0-9]{2}",
         {"bird_1.ogg", "bird_2.ogg", "bird_3.ogg", "bird_4.ogg", "bird_5.ogg", "bird_6.ogg", "bird_7.ogg",
          "bird_8.ogg"}},
        {&CTarnholm::m_Crickets,
         "Dummy_sound_crickets[0-9]{2}",
         {"cricket_1.ogg", "cricket_2.ogg", "cricket_3.ogg", "cricket_4.ogg", "cricket_5.ogg", "cricket_6.ogg"}},
    };
    return families;
}

// Compares only the first strlen(pPrefix) characters, so "Debugging" also matches "Debug". A path
// shorter than the prefix never matches.
bool StartsWith(const std::string& path, const char* pPrefix)
{
    return path.compare(0, std::strlen(pPrefix), pPrefix) == 0;
}

// Looks at the last three characters only, case-sensitively and without a dot, so "a.OGG" is not
// taken as Ogg.
bool EndsWithOgg(const std::string& entry)
{
    return entry.size() >= 3 && entry.compare(entry.size() - 3, 3, "ogg") == 0;
}
}  // namespace

// Runs the base first; its ready flags gate each part. The loops and groups are filled only while
// no ambient loop exists yet, and tracks are added only to an empty player, so a second call does
// not add positions, sounds or tracks twice.
void CTarnholm::InitSounds()
{
    CScreensaverApp::InitSounds();

    if (m_bSoundsReady && !m_pAmbientSound)
    {
        m_pAmbientSound = LoadSound("ambient01.ogg", false, false);
        m_pRiverSound = LoadSound("river_flow_mono.ogg", true, false);
        for (const TFamily& family : Families())
        {
            // Selects the CTarnholm member this family describes through its member pointer.
            CRandomSoundGroup& group = this->*family.pGroup;
            if (m_pMainScene)
            {
                // Every object whose name matches the family's pattern becomes one position of the
                // group.
                for (Scene::ObjectIterator<Object> it(m_pMainScene->GetRegistry(), family.pPositions); !it.IsEnd();
                     ++it)
                    group.AddPosition(*it);
            }
            for (const char* pName : family.sounds)
                group.AddSound(CreateSoundObject(pName, true, false));
        }
        // Read after the sounds are added, because it sets the distances of the sounds already in
        // each group.
        ReadSoundParameters();
    }

    if (m_bMusicReady && m_pMusicPlayer && m_pMusicPlayer->GetTrackCount() == 0)
    {
        if (m_Settings.GetValue("UsePlaylist").GetInt() == 0)
        {
            // Volume range 0 to BuiltInMusicMaxVolume, the fifth of the music volume described at
            // the top.
            m_pMusicPlayer->AddTrack("music01.ogg", 0, MusicTrackOgg, 0, 100);
            if (CMusicTrack* pTrack = m_pMusicPlayer->GetTrack(0))
                pTrack->SetVolumeRange(0, BuiltInMusicMaxVolume);
        }
        else
        {
            std::string text;
            ReadRegistryString(HKEY_LOCAL_MACHINE, GetProductKey(m_strTitle), "PlayList", &text, true);
            // No Windows file name ends in CR: a list saved with CR LF line
            // ends keeps its entries.
            std::string lines;
            lines.reserve(text.size());
            // Drops a CR only when an LF follows it: "a\r\nb" becomes "a\nb", while a lone CR or a
            // CR at the very end stays.
            for (size_t i = 0; i < text.size(); ++i)
                if (text[i] != '\r' || i + 1 >= text.size() || text[i + 1] != '\n')
                    lines += text[i];
            CPlaylist playlist;
            playlist.Parse(lines, "");
            for (size_t i = 0; i < playlist.GetCount(); ++i)
            {
                const std::string entry = playlist.GetEntry(i);
                // Entries ending in "ogg" play as Ogg tracks; any other entry goes to DirectShow.
                m_pMusicPlayer->AddTrack(entry.c_str(), 0, EndsWithOgg(entry) ? MusicTrackOgg : MusicTrackDirectShow,
                                         0, 100);
            }
        }
    }
}

// Called once from InitSounds and again whenever a "Sounds" tuning value changes, so every setting
// here must be safe to reapply.
void CTarnholm::ReadSoundParameters()
{
    // The loops do not exist while the sounds are disabled.
    if (m_pAmbientSound)
        m_pAmbientSound->SetMaxVolume(static_cast<int>(*m_Tuning.GetValue("Sounds.Ambient.MaxVolume", 100.0f)));
    if (m_pRiverSound)
        m_pRiverSound->SetObjectProperties(*m_Tuning.GetValuePtr("Sounds.River.MinDistance"), FarDistance);

    // The woodpecker is the only group without a repeat limit, so no MaxLoopRange key is read for
    // it.
    struct TKeys
    {
        CRandomSoundGroup CTarnholm::*pGroup;
        const char* pPrefix;
        bool bRepeats;
    } const keys[] = {
        {&CTarnholm::m_Woodpecker, "Sounds.Woodpecker.", false},
        {&CTarnholm::m_Cuckoo, "Sounds.Cuckoo.", true},
        {&CTarnholm::m_Birds, "Sounds.Birds.", true},
        {&CTarnholm::m_Crickets, "Sounds.Crickets.", true},
    };
    for (const TKeys& k : keys)
    {
        CRandomSoundGroup& group = this->*k.pGroup;
        const std::string prefix = k.pPrefix;
        const float minDistance = *m_Tuning.GetValuePtr(prefix + "MinDistance");
        // A group still empty before InitSounds has filled it gets no distances, only its timing.
        for (int i = 0; i < group.GetSoundCount(); ++i)
        {
            if (SoundObject* pSound = group.GetSound(i))
                pSound->SetObjectProperties(minDistance, FarDistance);
        }
        const float minTime = *m_Tuning.GetValuePtr(prefix + "MinTime");
        const float maxTime = *m_Tuning.GetValuePtr(prefix + "MaxTime");
        group.SetDelayRange(minTime, maxTime);
        // The cast truncates toward zero: a tuning value of 2.9 allows 2 sounds at once.
        group.SetNumSimultaneous(static_cast<int>(*m_Tuning.GetValuePtr(prefix + "NumSimultaneousSounds")));
        if (k.bRepeats)
            group.SetMaxRepeat(static_cast<int>(*m_Tuning.GetValuePtr(prefix + "MaxLoopRange")));
    }
}

// Each pending flag is cleared as its loop starts, so one request plays the loop once. A loop that
// has not been loaded leaves its flag pending until it exists.
void CTarnholm::UpdateSounds()
{
    if (!m_bSoundsReady)
        return;
    if (m_bAmbientStartPending && m_pAmbientSound)
    {
        m_bAmbientStartPending = false;
        m_pAmbientSound->PlayBuffer(true);
    }
    if (m_bRiverStartPending && m_pRiverSound)
    {
        m_bRiverStartPending = false;
        m_pRiverSound->PlayBuffer(true);
    }
    m_Woodpecker.Update();
    m_Cuckoo.Update();
    m_Birds.Update();
    m_Crickets.Update();
}

// Dispatches on the first matching prefix. Every "Debug" key re-applies the label state from
// Debug.DrawLabels to all GeomObjects, whichever key changed.
void CTarnholm::OnTuningChanged(const std::string& path, float* pValue)
{
    (void)pValue;
    if (StartsWith(path, "Debug"))
    {
        // A value above 0 turns on both the axes and the labels; 0 or below clears both.
        const bool on = *m_Tuning.GetValuePtr("Debug.DrawLabels") > 0.0f;
        if (!m_pMainScene)
            return;
        for (Scene::ObjectIterator<GeomObject> it(m_pMainScene->GetRegistry(), ".*"); !it.IsEnd(); ++it)
        {
            if (on)
                it->AddDebugFlags(DebugAxes | DebugLabel);
            else
                it->ClearDebugFlags(DebugAxes | DebugLabel);
        }
    }
    else if (StartsWith(path, "CameraSelector"))
    {
        ReadCameraSelectorParameters();
    }
    else if (StartsWith(path, "Grass"))
    {
        // Only "Grass.Generation" keys rebuild the grass, using the current GraphicsQuality
        // setting; other Grass keys do nothing here.
        if (StartsWith(path, "Grass.Generation") && m_pGrass)
            RegenerateGrass(m_Settings.GetValue("GraphicsQuality").GetInt());
    }
    else if (StartsWith(path, "Sounds"))
    {
        ReadSoundParameters();
    }
}
