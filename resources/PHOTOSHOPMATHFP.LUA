-- HLSL blending modes for the effects that mix the material's diffuse colour
-- into the diffuse texture. BlendingModesPS gives the functions (printed once,
-- before the pixel shader's main); PhotoshopBlend gives the expression that
-- blends the material colour onto the texture colour held by the HLSL
-- variable DiffuseVar. MatDiffMixType: 1 multiply, 2 overlay, 3 add,
-- 4 colour, 5 screen; any other value multiplies.

function BlendingModesPS()
  return [[
float3 BlendMultiply(float3 base, float3 layer)
{
    return base * layer;
}

float3 BlendOverlay(float3 base, float3 layer)
{
    float3 darker = 2.0 * base * layer;
    float3 lighter = 1.0 - 2.0 * (1.0 - base) * (1.0 - layer);
    return lerp(darker, lighter, step(0.5, base));
}

float3 BlendAdd(float3 base, float3 layer)
{
    return min(base + layer, 1.0);
}

float3 BlendColor(float3 base, float3 layer)
{
    float3 weights = float3(0.3, 0.59, 0.11);
    float shift = dot(base, weights) - dot(layer, weights);
    return max(min(layer + shift, 1.0), 0.0);
}

float3 BlendScreen(float3 base, float3 layer)
{
    return 1.0 - (1.0 - base) * (1.0 - layer);
}
]]
end

function PhotoshopBlend(DiffuseVar, MatDiffMixType)
  local names = { "BlendMultiply", "BlendOverlay", "BlendAdd", "BlendColor", "BlendScreen" }
  local name = names[math.floor(tonumber(MatDiffMixType) or 1)] or names[1]
  return string.format("%s(%s.rgb, MaterialDiffuse.rgb)", name, DiffuseVar)
end
