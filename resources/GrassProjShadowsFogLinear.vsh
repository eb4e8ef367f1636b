;Shader for grass waving on the wind.
;
; Inputs:
;   v0       blade vertex position, relative to the ground object (w = 1)
;   v7       u, v of the sample and, in z, the blade's scale
; Constants:
;   c0       (0, 0.5, 1, 2)
;   c1       (time in seconds, 0, 0, 0)
;   c4-c7    world x view x projection, transposed
;   c8       sine series coefficients of p^3, p^5, p^7, p^9
;   c10      (phase correction, 0, 0, 0)
;   c11-c13  distortion rows X, Y, Z: the weights of the four waves per axis
;   c14, c15 wave direction weights along X and along Y, one per wave
;   c16      wave speeds, one per wave
;   c17      (4, pi/2, pi, 2 pi)
;   c18      lighting wave weights, one per wave
;   c19      lighting (x: red and blue scale, y: bias, z: green scale)
;   c20      (1 / ground size X, 1 / ground size Y, ground top above its object + 1, 0)
;   c21      (ground maximum X, ground maximum Y, 0, 0), relative to the ground object
;   c22      fog (start, end, 1 / (end - start), density)
;   c23-c26  world x view, transposed
;   c27-c30  the projection texture's matrix from view space, transposed
;   c38      ambient colour
; Outputs:
;   oPos, oD0.rgb (shaded colour; alpha is not written: nothing reads it),
;   oT0 and oT2 (light-map coordinates), oT1.xy (projection-texture
;   coordinates), oT3 (v7 as it came), oFog
;
; vs.1.1 as Windows checks it: one constant register per instruction, frc
; into .y or .xy only, exp of a replicated scalar, oFog scalar.

vs.1.1
dcl_position v0
dcl_texcoord v7

; The phases of the four waves.
mul r0, v0.x, c14
mad r0, v0.y, c15, r0
mov r1, c16
mad r0, r1, c1.x, r0

; Their fractions, taken two at a time, scaled to about -pi .. pi.
frc r1.xy, r0
frc r2.xy, r0.zwzw
mov r1.zw, r2.xyxy
mul r1, r1, c10.x
sub r1, r1, c0.y
mul r1, r1, c17.w

; The four sines: p + p^3 c8.x + p^5 c8.y + p^7 c8.z + p^9 c8.w.
mul r2, r1, r1
mul r3, r2, r1
mad r0, r3, c8.x, r1
mul r3, r3, r2
mad r0, r3, c8.y, r0
mul r3, r3, r2
mad r0, r3, c8.z, r0
mul r3, r3, r2
mad r0, r3, c8.w, r0

; Displacement, bent by (1 - v)^2 so the root stays, and scaled with the blade.
dp4 r1.x, r0, c11
dp4 r1.y, r0, c12
dp4 r1.zw, r0, c13
sub r2.x, c0.z, v7.y
mul r2.x, r2.x, r2.x
mul r1, r1, r2.x
mul r1.xyz, r1.xyz, v7.z

; The waved position.
add r2.xyz, v0.xyz, r1.xyz
mov r2.w, v0.w
dp4 oPos.x, r2, c4
dp4 oPos.y, r2, c5
dp4 oPos.z, r2, c6
dp4 oPos.w, r2, c7

; Shading by the waves; no fade.
dp4 r3.x, r0, c18
mul r3.xyz, r3.x, c19.xzx
sub r3.xyz, c19.y, r3.xyz
mul oD0.xyz, r3.xyz, c38.xyz

; Light-map coordinates of the waved point, for stages 0 and 2.
sub r3.xy, r2.xy, c21.xy
mul r3.xy, r3.xy, c20.xy
sub r3.x, c0.z, r3.x
mov r3.zw, r1.zw
mov oT0, r3
mov oT2, r3

; The waved point in view space, then through the projection matrix and
; divided by its w.
dp4 r5.x, r2, c23
dp4 r5.y, r2, c24
dp4 r5.z, r2, c25
dp4 r5.w, r2, c26
dp4 r6.x, r5, c27
dp4 r6.y, r5, c28
dp4 r6.w, r5, c30
rcp r6.w, r6.w
mul oT1.xy, r6.xy, r6.w

mov oT3, v7

; Distance from the eye to the unwaved vertex.
dp4 r4.x, v0, c23
dp4 r4.y, v0, c24
dp4 r4.z, v0, c25
dp3 r4.w, r4, r4
rsq r4.w, r4.w
rcp r4.w, r4.w

; Linear fog: (end - distance) / (end - start).
sub r5.x, c22.y, r4.w
mul oFog, r5.x, c22.z
