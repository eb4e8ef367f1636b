/*
 * Decodes the flag bits of an FVF code into which parts are present, how wide each texture set is
 * and the byte offset of each part within one vertex.
 */
#include "Scripting/FvfLayout.h"

#include <d3dx9.h>

FvfLayout::FvfLayout(const void* data, DWORD code)
    : pData(static_cast<const uint8_t*>(data)),
      fvf(code),
      vertexSize(D3DXGetFVFVertexSize(code)),
      hasPosition((code & 0x002) != 0),
      hasNormal((code & 0x010) != 0),
      hasDiffuse((code & 0x040) != 0),
      hasSpecular((code & 0x080) != 0),
      texSetCount((code >> 8) & 0xF)
{
    // Two format bits per set: 0 two floats, 1 three, 2 four, 3 one.
    static const uint32_t s_Floats[4] = {2, 3, 4, 1};
    if (texSetCount > MaxTexSets)
        texSetCount = MaxTexSets;
    for (int k = 0; k < MaxTexSets; ++k)
        texSetFloats[k] = s_Floats[(code >> (16 + 2 * k)) & 3];

    // Parts follow in FVF order: position 12 bytes, normal 12, diffuse and specular 4 each, then
    // the texture sets, and all eight set offsets are filled even past texSetCount. For example,
    // XYZ, a normal and one two-float set put the normal at 12 and set 0 at 24.
    normalOffset = hasPosition ? 12 : 0;
    diffuseOffset = normalOffset + (hasNormal ? 12 : 0);
    specularOffset = diffuseOffset + (hasDiffuse ? 4 : 0);
    uint32_t offset = specularOffset + (hasSpecular ? 4 : 0);
    for (int k = 0; k < MaxTexSets; ++k)
    {
        texSetOffsets[k] = offset;
        offset += 4 * texSetFloats[k];
    }
}
