// One planted grass blade: its foot on the ground and its scale.
#pragma once

struct GrassBlade
{
    float m_fX;
    float m_fY;
    float m_fZ;
    float m_fScale;
};
