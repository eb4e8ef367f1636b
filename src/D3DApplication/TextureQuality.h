// The screensaver frame's share in texture loading, kept here until the frame
// exists to carry it: the size modifier it makes process-wide before any
// scene loads (textures at half size unless high-quality textures are on),
// and the mip-level count it hands the texture maps when it reads its
// settings. The woodland sets the maps' own settings around its sky box.
#pragma once

#include "Graphics/TexMap.h"

class Node;
class TuningControl;

class CTextureQuality : public Map::CTextureSizeModifier
{
public:
    // High-quality textures: `GraphicsQuality` of 2 or more when the settings
    // hold it as an integer, else the integer `HighQualityTextures`.
    void ReadSettings(Node& settings);
    bool IsHighQuality() const { return m_bHighQualityTextures; }
    void SetHighQuality(bool bHighQuality) { m_bHighQualityTextures = bHighQuality; }

    // Halves both sizes unless high-quality textures are on.
    void ModifyTextureSize(const char* textureName, unsigned* pWidth, unsigned* pHeight);
    void modify(const char* textureName, unsigned* pWidth, unsigned* pHeight) override
    {
        ModifyTextureSize(textureName, pWidth, pHeight);
    }
    // Makes this the texture maps' size modifier.
    void Install() { Map::SetTextureSizeModifier(this); }

    // The diffuse, light, diffuse-alpha and alpha mip-level settings all
    // become the tuning value `MipMapNumber`, truncated.
    static void ApplyMipMapNumber(TuningControl& tuning);

private:
    bool m_bHighQualityTextures = false;
};
