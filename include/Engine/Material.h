// What the effect runtime needs of a material: the technique it currently
// draws with, reached through GetTechnique, which first brings the material
// up to date when something marked it dirty. The materials work keeps these
// operations and adds the effect choice, the maps and the drawing.
#pragma once

#include <memory>

#include "Engine/Technique.h"

class Material
{
public:
    // Dirty, without a technique.
    Material();
    ~Material();
    Material(const Material&) = delete;
    Material& operator=(const Material&) = delete;

    // Brings the material's effect up to date and clears the dirty flag.
    void UpdateEffect();
    bool IsDirty() const { return m_bDirty; }
    void MarkDirty() { m_bDirty = true; }

    // Brings the material up to date when it is dirty; then the technique it
    // draws with, or null when it has none.
    Technique* GetTechnique();
    // The material draws with its own copy of `technique` from now on; the
    // material is dirty afterwards.
    void SetTechnique(const Technique& technique);

private:
    std::unique_ptr<Technique> m_pTechnique;
    bool m_bDirty = true;
};
