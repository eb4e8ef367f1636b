// The frame's sound and music: whether DirectSound and the music player start,
// the sounds the product loads through it, their common volume, the listener
// that follows the current camera, and the clean-up.
#include <d3dx9.h>

#include "D3DApplication/ScreensaverApp.h"
#include "Engine/Camera.h"
#include "Sound/DirectSound.h"
#include "Sound/MusicPlayer.h"
#include "Utils/Log.h"

namespace
{
// The two markers one metre apart in the woodland pack.
const char* const MeterMarkerA = "Dummy_meter01";
const char* const MeterMarkerB = "Dummy_meter02";

// WAVE for a name longer than ".wav" that ends in ".wav" or ".WAV", else OGG.
int SoundFormatOf(const std::string& name)
{
    if (name.size() > 4)
    {
        const std::string end = name.substr(name.size() - 4);
        if (end == ".wav" || end == ".WAV")
            return SoundObject::FormatWave;
    }
    return SoundObject::FormatOgg;
}
}  // namespace

void CScreensaverApp::InitSounds()
{
    if (m_bSoundsWanted)
    {
        m_bSoundsWanted = 0;
        const int disabled = m_Settings.GetValue("DisableSound").GetInt();
        const bool on = disabled == 0 && InitDirectSound(m_hWnd) >= 0;
        if (on)
        {
            m_bSoundsReady = 1;
            Object* pMarkerA = m_pMainScene ? m_pMainScene->FindObject(MeterMarkerA) : nullptr;
            Object* pMarkerB = m_pMainScene ? m_pMainScene->FindObject(MeterMarkerB) : nullptr;
            if (pMarkerA && pMarkerB)
            {
                const D3DXVECTOR3 between = *pMarkerB->GetWorldPosition() - *pMarkerA->GetWorldPosition();
                const float factor = 1.0f / D3DXVec3Length(&between);
                if (SetDistanceFactor(factor) < 0)
                    CLog::Printf(&g_Log, "Error in %s, line %u\n", __FILE__, static_cast<unsigned>(__LINE__));
                else
                    CLog::Printf(&g_Log, " SetDistanceFactor: %f\n", factor);
            }
        }
        else if (disabled == 0)
        {
            // The start failed rather than being switched off: the rest of
            // the run behaves as if the user had switched it off.
            CLog::Printf(&g_Log, "Warning: DirectSound init failed!\n");
            m_Settings.GetValue("DisableSound") = Node::Value(1);
        }
    }

    if (m_bMusicWanted)
    {
        m_bMusicWanted = 0;
        m_pMusicPlayer = new CMusicPlayer;
        if (m_Settings.GetValue("DisableMusic").GetInt() != 0)
            return;
        if (!m_bSoundsReady && InitDirectSound(m_hWnd) < 0)
        {
            CLog::Printf(&g_Log, "Warning: DirectSound init failed!\n");
            m_Settings.GetValue("DisableMusic") = Node::Value(1);
            return;
        }
        m_bMusicReady = 1;
    }
}

SoundObject* CScreensaverApp::LoadSound(const std::string& name, bool b3D, bool bFrequencyControl)
{
    return CreateSoundObject(name.c_str(), b3D, bFrequencyControl);
}

SoundObject* CScreensaverApp::CreateSoundObject(const char* pName, bool b3D, bool bFrequencyControl)
{
    SoundObject* pSound = new SoundObject;
    const std::string name = pName ? pName : "";
    if (m_bSoundsReady)
    {
        CLog::Printf(&g_Log, "Loading sound %s\n", name.c_str());
        if (FAILED(pSound->Create(0, name.c_str(), SoundFormatOf(name), b3D, bFrequencyControl)))
            CLog::Printf(&g_Log, "Error in %s, line %u\n", __FILE__, static_cast<unsigned>(__LINE__));
        else if (FAILED(pSound->SetVolume(m_Settings.GetValue("SoundsVolumePercentage").GetInt())))
            CLog::Printf(&g_Log, "Error in %s, line %u\n", __FILE__, static_cast<unsigned>(__LINE__));
    }
    if (m_Sounds.empty())
    {
        // One silent start, so that the first sound heard starts at once.
        const int volume = pSound->GetVolume();
        pSound->SetVolume(0);
        pSound->PlayBuffer(false);
        pSound->Stop();
        if (IDirectSoundBuffer* pBuffer = pSound->GetBuffer())
            pBuffer->SetCurrentPosition(0);
        pSound->SetVolume(volume);
    }
    m_Sounds.push_back(pSound);
    return pSound;
}

void CScreensaverApp::SetSoundsVolume(int percent, bool only3D)
{
    const int volume = m_Settings.GetValue("SoundsVolumePercentage").GetInt();
    for (SoundObject* pSound : m_Sounds)
    {
        if (!pSound || (only3D && !pSound->Is3D()))
            continue;
        pSound->SetVolume(static_cast<int>(percent / 100.0f * volume));
    }
}

void CScreensaverApp::DeleteSounds()
{
    for (SoundObject*& pSound : m_Sounds)
    {
        if (!pSound)
            continue;
        pSound->Stop();
        delete pSound;
        pSound = nullptr;
    }
    if (m_pMusicPlayer)
    {
        m_pMusicPlayer->Stop(false);
        delete m_pMusicPlayer;
        m_pMusicPlayer = nullptr;
    }
}

void CScreensaverApp::UpdateSoundListener()
{
    SoundObject::UpdateAll();
    Camera* pCamera = m_pMainScene ? m_pMainScene->GetActiveCamera() : nullptr;
    if (!pCamera)
        return;
    // The front is the view's third column, the view brought up to date first.
    D3DXVECTOR3 front;
    pCamera->GetLookDirection(front);
    const D3DXVECTOR3 position = *pCamera->GetWorldPosition();
    const D3DXVECTOR3 up = pCamera->GetUp();
    const D3DVECTOR still = {0.0f, 0.0f, 0.0f};
    SetListenerProperties(position, still, front, up, 0.0f);
}
