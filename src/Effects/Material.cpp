#include "Engine/Material.h"

#include "Scene/Scene.pb.h"

Material::Material() = default;

Material::Material(const std::string& name) : m_Name(name) {}

Material::Material(const ScenePack::Material& message, const TextureImageTable& /*images*/, Scene* /*pScene*/)
    : m_Name(message.name())
{
}

Material::Material(const Material& source, const std::string& name)
    : m_Name(name), m_bDirty(true), m_bOmniMode(source.m_bOmniMode)
{
    if (source.m_pTechnique)
        m_pTechnique.reset(new Technique(*source.m_pTechnique));
}

Material::~Material() = default;

void Material::UpdateEffect()
{
    m_bDirty = false;
}

Technique* Material::GetTechnique()
{
    if (m_bDirty)
        UpdateEffect();
    return m_pTechnique.get();
}

void Material::SetTechnique(const Technique& technique)
{
    m_pTechnique.reset(new Technique(technique));
    m_bDirty = true;
}

uint32_t Material::GetPassCount()
{
    Technique* pTechnique = GetTechnique();
    return pTechnique ? pTechnique->GetPassCount() : 0;
}

bool Material::BeginPass(IDirect3DDevice9* /*pDevice*/, uint32_t pass)
{
    Technique* pTechnique = GetTechnique();
    if (!pTechnique)
        return false;
    pTechnique->ApplyPass(static_cast<int32_t>(pass));
    return pass < pTechnique->GetPassCount();
}

bool Material::NeedsTangents()
{
    Technique* pTechnique = GetTechnique();
    return pTechnique && pTechnique->UsesTangents();
}

Map* Material::GetMap(int kind) const
{
    return kind >= 0 && kind < MAP_UNKNOWN ? m_pMaps[kind].get() : nullptr;
}

void Material::SetMap(int kind, std::unique_ptr<Map> pMap)
{
    if (kind >= 0 && kind < MAP_UNKNOWN)
    {
        m_pMaps[kind] = std::move(pMap);
        m_bDirty = true;
    }
}

void Material::UseFirstSetForLightMap()
{
    if (Map* pLight = GetMap(MAP_LIGHT))
        pLight->SetTexCoordChannel(0);
}

DWORD Material::GetBumpTexCoordIndex() const
{
    const Map* pBump = GetMap(MAP_BUMP);
    return pBump ? pBump->GetTexCoordIndex() : 0;
}
