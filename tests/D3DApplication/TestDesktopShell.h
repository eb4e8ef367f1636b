// Desktop composition and the Windows build as a test wants them, with every
// switch of composition, every desktop refresh and every icon record recorded.
#pragma once

#include <windows.h>

#include <vector>

#include "D3DApplication/DesktopShell.h"
#include "D3DApplication/d3dapp.h"

class CTestDesktopShell : public IDesktopShell
{
public:
    bool IsCompositionEnabled() override { return m_bComposition; }
    HRESULT EnableComposition(bool bOn) override
    {
        m_Switches.push_back(bOn);
        m_bComposition = bOn;
        return S_OK;
    }
    bool GetWindowsBuild(DWORD* pBuild) override
    {
        *pBuild = m_dwBuild;
        return true;
    }

    // Counted, and sent as the real one sends it (a stand-in desktop sees it).
    void RefreshDesktopWindow() override
    {
        ++m_nRefreshes;
        ::RefreshDesktopWindow();
    }
    BOOL Shell_NotifyIconA(DWORD message, NOTIFYICONDATAA* pData) override
    {
        m_IconCalls.push_back(IconCall{message, *pData});
        return m_bIconResult;
    }

    struct IconCall
    {
        DWORD message;
        NOTIFYICONDATAA data;
    };

    bool m_bComposition = true;
    int m_nRefreshes = 0;
    std::vector<IconCall> m_IconCalls;
    BOOL m_bIconResult = TRUE;
    DWORD m_dwBuild = 7601;
    std::vector<bool> m_Switches;
};
