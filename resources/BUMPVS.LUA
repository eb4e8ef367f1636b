-- Vertex shader of the bump-mapped omni-light effects (shader assembly).
-- Input registers: v0 position, v1 normal, v2 tangent, v3 binormal and
-- v4 onwards the texture-coordinate sets 0, 1, ... Stream 0 carries the
-- position, the normal and the sets; stream 1 the tangent frame.
-- Constants the effect file binds before the block: c0 WorldViewProjectionMatrix,
-- c4 WorldMatrix, c8 LightPosition, c9 LightRange, c10 EyePosition,
-- c11 (0, 0, 0, 1), c12 InverseWorldMatrix.
-- Outputs: oT0 diffuse set, oT1 bump set, oT2 tangent-space light vector,
-- oT3 tangent-space half vector, oT4 light-map set, oD0 distance attenuation.

function VSRegister(Type, Number, Semantics)
  return string.format('<Register Type="%s" Number="%d" Semantics="%s"/>\n', Type, Number, Semantics)
end

function BumpVS(DiffuseTexCoordIndex, BumpTexCoordIndex, LightTexCoordIndex)
  local diffuseSet = math.max(0, math.floor(DiffuseTexCoordIndex))
  local bumpSet = math.max(0, math.floor(BumpTexCoordIndex))
  local lightSet = math.floor(LightTexCoordIndex)
  local sets = math.max(diffuseSet, bumpSet, lightSet) + 1

  local text = '<VertexShader>\n<Declaration>\n<Stream>\n'
  text = text .. VSRegister("FLOAT3", 0, "Position")
  text = text .. VSRegister("FLOAT3", 1, "Normal")
  for set = 0, sets - 1 do
    text = text .. VSRegister("FLOAT2", 4 + set, "TexCoord")
  end
  text = text .. '</Stream>\n<Stream>\n'
  text = text .. VSRegister("FLOAT3", 2, "Tangent")
  text = text .. VSRegister("FLOAT3", 3, "Binormal")
  text = text .. '</Stream>\n</Declaration>\n<Code><![CDATA[\nvs_2_0\n'
  text = text .. 'dcl_position v0\ndcl_normal v1\ndcl_tangent v2\ndcl_binormal v3\n'
  for set = 0, sets - 1 do
    text = text .. string.format('dcl_texcoord%d v%d\n', set, 4 + set)
  end
  text = text .. [[
m4x4 oPos, v0, c0
m4x4 r0, v0, c4
sub r1, c8, r0
dp3 r4.x, r1, r1
rcp r5.x, c9.x
mul r5.x, r5.x, r5.x
mad oD0, -r4.x, r5.x, c11.w
m3x3 r2.xyz, r1, c12
dp3 r8.x, r2, r2
rsq r8.x, r8.x
mul r2.xyz, r2, r8.x
dp3 oT2.x, r2, v2
dp3 oT2.y, r2, v3
dp3 oT2.z, r2, v1
sub r6, c10, r0
m3x3 r7.xyz, r6, c12
dp3 r8.x, r7, r7
rsq r8.x, r8.x
mad r7.xyz, r7, r8.x, r2
dp3 oT3.x, r7, v2
dp3 oT3.y, r7, v3
dp3 oT3.z, r7, v1
]]
  text = text .. string.format('mov oT0.xy, v%d\n', 4 + diffuseSet)
  text = text .. string.format('mov oT1.xy, v%d\n', 4 + bumpSet)
  if lightSet >= 0 then
    text = text .. string.format('mov oT4.xy, v%d\n', 4 + lightSet)
  end
  return text .. ']]></Code>\n</VertexShader>\n'
end
