#include "Engine/Material.h"

Material::Material() = default;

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
