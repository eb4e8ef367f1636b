-- Pixel shader of the bump-mapped omni-light effects (shader assembly), fed by
-- BumpVS. Samplers: s0 diffuse, s1 bump (normal map), s2 the normalization
-- cube map, s3 the light map. Constants the effect file binds before the block:
-- c0 LightMaterialDiffuse, c1 LightMaterialSpecular.
-- SpecularPow 0 leaves the specular term out; bLight non-zero darkens the
-- result by the light map (baked shadows).

function BumpPS(SpecularPow, bLight)
  local text = '<PixelShader>\n<Code><![CDATA[\nps_2_0\n'
  text = text .. string.format('def c7, 2.0, -1.0, 0.0, %.1f\n', math.max(0, SpecularPow))
  text = text .. 'dcl t0.xy\ndcl t1.xy\ndcl t2.xyz\ndcl v0\n'
  if SpecularPow > 0 then text = text .. 'dcl t3.xyz\n' end
  if bLight ~= 0 then text = text .. 'dcl t4.xy\n' end
  text = text .. 'dcl_2d s0\ndcl_2d s1\ndcl_cube s2\n'
  if bLight ~= 0 then text = text .. 'dcl_2d s3\n' end
  text = text .. [[
texld r0, t0, s0
texld r1, t1, s1
texld r2, t2, s2
mad r1.xyz, r1, c7.x, c7.y
mad r2.xyz, r2, c7.x, c7.y
dp3_sat r3.x, r1, r2
mul r3.x, r3.x, v0.x
mul r4.xyz, r0, c0
mul r4.xyz, r4, r3.x
]]
  if SpecularPow > 0 then
    text = text .. [[
texld r5, t3, s2
mad r5.xyz, r5, c7.x, c7.y
dp3_sat r6.x, r1, r5
pow r6.x, r6.x, c7.w
mul r6.x, r6.x, v0.x
mad r4.xyz, c1, r6.x, r4
]]
  end
  if bLight ~= 0 then
    text = text .. 'texld r7, t4, s3\nmul r4.xyz, r4, r7\n'
  end
  return text .. 'mov r4.w, r0.w\nmov oC0, r4\n]]></Code>\n</PixelShader>\n'
end
