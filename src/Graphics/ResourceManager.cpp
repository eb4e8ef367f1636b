/*
 * Keeps one running total of texture bytes for the whole program: AddTexture reads the texture's
 * resource type and adds the size that CStateManager computes for a 2D or cube texture.
 */
#include "Graphics/ResourceManager.h"

#include "Graphics/StateManager.h"
#include "Utils/Log.h"

CResourceManager* CResourceManager::GetInstance()
{
    // A function-local static, built on the first call and destroyed at program exit.
    static CResourceManager s_Manager;
    return &s_Manager;
}

void CResourceManager::AddTexture(const char* /*name*/, IDirect3DBaseTexture9* pTexture)
{
    if (!pTexture)
        return;
    const D3DRESOURCETYPE type = pTexture->GetType();
    if (type == D3DRTYPE_TEXTURE)
        m_dwTextureMemory += CStateManager::GetTextureMemorySize(static_cast<IDirect3DTexture9*>(pTexture));
    else if (type == D3DRTYPE_CUBETEXTURE)
        m_dwTextureMemory += CStateManager::GetCubeTextureMemorySize(static_cast<IDirect3DCubeTexture9*>(pTexture));
    else
        CLog::Printf(&g_Log, "CResourceManager: unknown texture type: %u\n", static_cast<unsigned>(type));
}
