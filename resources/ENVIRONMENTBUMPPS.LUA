-- Pixel shader of the bump-mapped reflection effects (shader assembly), fed by
-- EnvironmentBumpVS. Samplers: s0 diffuse, s1 bump (normal map), s2 the
-- environment cube map. The reflected eye vector of the bumped normal picks
-- the reflection, scaled by the vertex shader's strength and added to the
-- diffuse colour.

function EnvironmentBumpPS()
  return [[
<PixelShader>
<Code><![CDATA[
ps_2_0
def c7, 2.0, -1.0, 0.0, 1.0
dcl t0.xy
dcl t1.xy
dcl t2.xyz
dcl t3.xyz
dcl t4.xyz
dcl t5.xyz
dcl v0
dcl_2d s0
dcl_2d s1
dcl_cube s2
texld r0, t0, s0
texld r1, t1, s1
mad r1.xyz, r1, c7.x, c7.y
dp3 r2.x, t2, r1
dp3 r2.y, t3, r1
dp3 r2.z, t4, r1
dp3 r2.w, r2, r2
rsq r2.w, r2.w
mul r2.xyz, r2, r2.w
dp3 r4.w, t5, t5
rsq r4.w, r4.w
mul r4.xyz, t5, r4.w
dp3 r5.x, r2, r4
mul r5.xyz, r2, r5.x
mad r5.xyz, r5, c7.x, -r4
texld r6, r5, s2
mad r0.xyz, r6, v0, r0
mov oC0, r0
]].. ']]></Code>\n</PixelShader>\n'
end
