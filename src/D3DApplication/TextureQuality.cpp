/*
 * Reads whether textures load at full size, halves requested texture sizes when they do not, and
 * copies one tuning value into all four mip-level settings of the texture maps.
 */
#include "D3DApplication/TextureQuality.h"

#include "Utils/SettingsNode.h"
#include "Utils/TuningControl.h"

void CTextureQuality::ReadSettings(Node& settings)
{
    // GraphicsQuality takes precedence; only without it is HighQualityTextures consulted, and
    // neither present means low quality.
    if (settings.HasValue("GraphicsQuality", Node::TypeInt))
        m_bHighQualityTextures = settings.GetValue("GraphicsQuality").GetInt() >= 2;
    else
        m_bHighQualityTextures = settings.HasValue("HighQualityTextures", Node::TypeInt) &&
                                 settings.GetValue("HighQualityTextures").GetInt() != 0;
}

void CTextureQuality::ModifyTextureSize(const char* /*textureName*/, unsigned* pWidth, unsigned* pHeight)
{
    if (m_bHighQualityTextures)
        return;
    *pWidth >>= 1;
    *pHeight >>= 1;
}

void CTextureQuality::ApplyMipMapNumber(TuningControl& tuning)
{
    const int levels = static_cast<int>(*tuning.GetValuePtr("MipMapNumber"));
    MipLevelSettings& settings = Map::GetMipLevelSettings();
    settings.nDiffuse = levels;
    settings.nLight = levels;
    settings.nDiffuseAlpha = levels;
    settings.nAlpha = levels;
}
