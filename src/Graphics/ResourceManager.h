// The texture-resource manager's running total of texture memory, which the
// device layer feeds for the textures it creates and loads.
#pragma once

#include <windows.h>

#include <d3d9.h>

class CResourceManager
{
public:
    // The single manager, made on first use; never null.
    static CResourceManager* GetInstance();

    // Adds the texture's size to the total (2D and cube textures; any other
    // kind is logged and not counted). The name is a label only; no reference
    // is taken and nothing is ever subtracted.
    void AddTexture(const char* name, IDirect3DBaseTexture9* pTexture);

    unsigned GetTextureMemory() const { return m_dwTextureMemory; }

private:
    CResourceManager() = default;

    unsigned m_dwTextureMemory = 0;
};
