vs_1_1
; Swaying leaves: the crown's cards wave with four travelling sine waves;
; a card's twig end (v = 1) stays, its tip (v = 0) moves the most.
;  v0 position, v1 normal, v2 leaf texture (u, v), v3 shade texture
;  c0 (0, 0.5, 1, 2)      c1.x time (s)          c4-c7 world x view x projection
;  c8 sine series         c10.x phase fix-up     c11-c13 sway rows X, Y, Z
;  c14, c15 wave directions by x and y           c16 wave speeds
;  c17 (4, pi/2, pi, 2 pi)                       c18, c19 lighting wave scale, scale and bias
;  c20 fog (start, end, 1 / (end - start), density)
;  c21-c24 world x view   c25.x wave frequency   c26 ambient colour
;  (shadow programs: c26-c29 the shadow projection instead of the ambient colour)
dcl_position v0
dcl_normal v1
dcl_texcoord0 v2
dcl_texcoord1 v3

; The phase of each of the four waves at this position and time.
mul r0.xy, v0.xy, c25.x
mul r1, c14, r0.x
mad r1, c15, r0.y, r1
mov r2.x, c1.x
mad r1, c16, r2.x, r1

; Each phase brought to about -pi..pi.
frc r2.xy, r1.xy
mov r3.xy, r1.zw
frc r4.xy, r3.xy
mov r2.zw, r4.xyxy
mul r2, r2, c10.x
add r2, r2, -c0.y
mul r2, r2, c17.w

; w = sin(a), five terms of the series.
mul r3, r2, r2
mul r4, r3, r2
mad r5, r4, c8.x, r2
mul r4, r4, r3
mad r5, r4, c8.y, r5
mul r4, r4, r3
mad r5, r4, c8.z, r5
mul r4, r4, r3
mad r5, r4, c8.w, r5

; The sway, weighted by (1 - v)^2 along the card.
dp4 r6.x, r5, c11
dp4 r6.y, r5, c12
dp4 r6.z, r5, c13
add r7.x, c0.z, -v2.y
mul r7.x, r7.x, r7.x
mul r6.xyz, r6.xyz, r7.x
add r8.xyz, v0.xyz, r6.xyz
mov r8.w, v0.w
m4x4 oPos, r8, c4

; The shadow map's projection of the moved vertex.
m4x4 r9, r8, c21
m4x4 r10, r9, c26
rcp r11.w, r10.w
mul oT1.xy, r10.xy, r11.w
mov oT0, v3
mov oT2, v3
mov oT3, v2

; Fog by the camera distance of the unmoved vertex.
m4x3 r9.xyz, v0, c21
dp3 r9.w, r9, r9
rsq r9.w, r9.w
rcp r9.w, r9.w
add r9.w, -r9.w, c20.y
mul oFog.x, r9.w, c20.z
