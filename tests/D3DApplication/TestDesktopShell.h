// Desktop composition and the Windows build as a test wants them, with every
// switch of composition recorded.
#pragma once

#include <windows.h>

#include <vector>

#include "D3DApplication/DesktopShell.h"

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

    bool m_bComposition = true;
    DWORD m_dwBuild = 7601;
    std::vector<bool> m_Switches;
};
