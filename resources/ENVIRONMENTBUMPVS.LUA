-- Vertex shader of the bump-mapped reflection effects (shader assembly).
-- Input registers: v0 position, v1 normal, v2 tangent, v3 binormal, v4 the
-- texture-coordinate set 0 (diffuse and bump share it).
-- Constants the effect file binds before the block: c0 WorldViewProjectionMatrix,
-- c4 WorldMatrix, c8 EyePosition, c9 (Fresnel bias, Fresnel scale, 0, 1).
-- Outputs: oT0 and oT1 the texture set, oT2 to oT4 the rows of the
-- tangent-to-world rotation, oT5 the world-space vector to the eye, oD0 the
-- reflection strength (the Fresnel term when bIsFrensel is non-zero, else 1).

function EnvironmentBumpVS(bIsFrensel)
  local text = [[
<VertexShader>
<Declaration>
<Stream>
<Register Type="FLOAT3" Number="0" Semantics="Position"/>
<Register Type="FLOAT3" Number="1" Semantics="Normal"/>
<Register Type="FLOAT2" Number="4" Semantics="TexCoord"/>
</Stream>
<Stream>
<Register Type="FLOAT3" Number="2" Semantics="Tangent"/>
<Register Type="FLOAT3" Number="3" Semantics="Binormal"/>
</Stream>
</Declaration>
<Code><![CDATA[
vs_2_0
dcl_position v0
dcl_normal v1
dcl_tangent v2
dcl_binormal v3
dcl_texcoord0 v4
m4x4 oPos, v0, c0
m4x4 r0, v0, c4
m3x3 r1.xyz, v2, c4
m3x3 r2.xyz, v3, c4
m3x3 r3.xyz, v1, c4
mov oT2.x, r1.x
mov oT2.y, r2.x
mov oT2.z, r3.x
mov oT3.x, r1.y
mov oT3.y, r2.y
mov oT3.z, r3.y
mov oT4.x, r1.z
mov oT4.y, r2.z
mov oT4.z, r3.z
sub r4, c8, r0
mov oT5.xyz, r4
mov oT0.xy, v4
mov oT1.xy, v4
]]
  if bIsFrensel ~= 0 then
    text = text .. [[
dp3 r5.x, r4, r4
rsq r5.x, r5.x
mul r4.xyz, r4, r5.x
dp3 r5.x, r3, r3
rsq r5.x, r5.x
mul r3.xyz, r3, r5.x
dp3 r6.x, r4, r3
max r6.x, r6.x, c9.z
sub r6.x, c9.w, r6.x
mul r6.x, r6.x, r6.x
mad oD0, r6.x, c9.y, c9.x
]]
  else
    text = text .. 'mov oD0, c9.w\n'
  end
  return text .. ']]></Code>\n</VertexShader>\n'
end
