#include <windows.h>

#include <d3dx9.h>

#include <cmath>
#include <string>

#include "Scene/GeometryHelpers.h"
#include "TestSupport/GTest.h"

namespace
{
const float Pi = 3.14159265f;
const D3DXVECTOR3 BoxMin(-1.0f, -1.0f, -1.0f);
const D3DXVECTOR3 BoxMax(1.0f, 2.0f, 3.0f);
}  // namespace

TEST(GeometryHelpers, VertexLayoutOfFormats)
{
    const struct
    {
        DWORD fvf;
        VertexLayout layout;
    } cases[] = {
        {D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX1, {1, 12, 1, 24, 1, 28}},
        {D3DFVF_XYZ | D3DFVF_DIFFUSE, {0, 12, 0, 12, 0, 12}},  // colours only count with a texture set
        {D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE, {1, 12, 0, 24, 0, 24}},
        {D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_SPECULAR, {1, 12, 0, 24, 0, 24}},
        {D3DFVF_XYZ, {0, 12, 0, 12, 0, 12}},
        {D3DFVF_XYZ | D3DFVF_TEX2, {0, 12, 0, 12, 2, 12}},
        {D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX2, {1, 12, 0, 24, 2, 24}},
        {D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1, {0, 12, 1, 12, 1, 20}},
        {D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX8, {1, 12, 1, 24, 8, 32}},
        {D3DFVF_XYZ | D3DFVF_SPECULAR | D3DFVF_TEX3, {0, 12, 0, 12, 3, 16}},
        {D3DFVF_XYZ | (15 << D3DFVF_TEXCOUNT_SHIFT), {0, 12, 0, 12, 15, 12}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.fvf));
        const VertexLayout layout = GetVertexLayout(c.fvf);
        EXPECT_EQ(layout.hasNormal, c.layout.hasNormal);
        EXPECT_EQ(layout.normalOffset, c.layout.normalOffset);
        EXPECT_EQ(layout.hasDiffuse, c.layout.hasDiffuse);
        EXPECT_EQ(layout.diffuseOffset, c.layout.diffuseOffset);
        EXPECT_EQ(layout.texCoordCount, c.layout.texCoordCount);
        EXPECT_EQ(layout.texCoordOffset, c.layout.texCoordOffset);
    }
    static_assert(sizeof(VertexLayout) == 6, "six bytes");
}

TEST(GeometryHelpers, RayAgainstBox)
{
    const struct
    {
        const char* what;
        D3DXVECTOR3 origin;
        D3DXVECTOR3 direction;
        bool hit;
    } cases[] = {
        {"from inside", {0, 0, 0}, {0.3f, -0.2f, 0.1f}, true},
        {"from inside, zero direction", {0.5f, 1.5f, 2.5f}, {0, 0, 0}, true},
        {"from outside, zero direction", {5, 0, 0}, {0, 0, 0}, false},
        {"straight at it", {-10, 0, 0}, {1, 0, 0}, true},
        {"short direction still a half-line", {-10, 0, 0}, {0.001f, 0, 0}, true},
        {"pointing away, box behind", {-10, 0, 0}, {-1, 0, 0}, false},
        {"away from a box behind, oblique", {5, 5, 5}, {1, 1, 1}, false},
        {"passing beside", {-10, 5, 0}, {1, 0, 0}, false},
        {"diagonal through", {-5, -5, -5}, {1, 1, 1}, true},
        {"touching an edge", {-2, 0, 2}, {1, 0, 1}, true},
        {"touching a corner", {2, 3, 2}, {-1, -1, 1}, true},
        {"just missing the corner", {2, 3.01f, 2}, {-1, -1, 1}, false},
        {"grazing a face in its plane", {-10, 2, 0}, {1, 0, 0}, true},
        // A component of 0.5e-5 counts as parallel: the slab is judged by the
        // origin alone, though the half-line would reach the box at t = 2e5.
        {"nearly parallel, outside the slab", {-10, 3, 0}, {1, -0.5e-5f, 0}, false},
        {"nearly parallel, inside the slab", {-10, 1.5f, 0}, {1, 0.5e-5f, 0}, true},
        {"2e-5 is not parallel", {-10, 2.5f, 0}, {1, -2e-5f, 0}, false},
        {"1e-5 reaches it far away", {-1, 2.5f, 0}, {1e-5f, -2e-5f, 0}, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RayIntersectsBox(c.origin, c.direction, BoxMin, BoxMax), c.hit) << c.what;
}

TEST(GeometryHelpers, SphereAgainstBox)
{
    const struct
    {
        const char* what;
        D3DXVECTOR3 centre;
        float radius;
        bool hit;
    } cases[] = {
        {"centre inside", {0, 0, 0}, 0.0f, true},
        {"touching a face", {3, 0, 0}, 2.0f, true},
        {"just short of a face", {3, 0, 0}, 1.999f, false},
        {"touching a corner", {2, 4, 5}, 3.0f, true},
        {"short of a corner", {2, 4, 5}, 2.999f, false},
        {"below", {0, -4, 0}, 2.5f, false},
        {"below, reaching", {0, -4, 0}, 3.0f, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SphereIntersectsBox(BoxMin, BoxMax, c.radius, c.centre), c.hit) << c.what;
}

TEST(GeometryHelpers, SphereAgainstTransformedBox)
{
    // A unit box moved to x = 10 and stretched 4-fold along x: its world
    // extent is x 6..14.
    D3DXMATRIX scale, move, world;
    D3DXMatrixScaling(&scale, 4.0f, 1.0f, 1.0f);
    D3DXMatrixTranslation(&move, 10.0f, 0.0f, 0.0f);
    D3DXMatrixMultiply(&world, &scale, &move);
    const D3DXVECTOR3 unitMin(-1, -1, -1), unitMax(1, 1, 1);
    // The radius goes into object space along world z, unscaled here: along
    // x the sphere is measured in object units, a quarter of world units.
    EXPECT_TRUE(SphereIntersectsTransformedBox(unitMin, unitMax, 1.0f, world, D3DXVECTOR3(10, 0, 2)));
    EXPECT_FALSE(SphereIntersectsTransformedBox(unitMin, unitMax, 0.99f, world, D3DXVECTOR3(10, 0, 2)));
    EXPECT_TRUE(SphereIntersectsTransformedBox(unitMin, unitMax, 1.0f, world, D3DXVECTOR3(15, 0, 0)));
    EXPECT_FALSE(SphereIntersectsTransformedBox(unitMin, unitMax, 1.0f, world, D3DXVECTOR3(19, 0, 0)));
    // Stretched along z instead, the radius shrinks in object space.
    D3DXMATRIX tall;
    D3DXMatrixScaling(&tall, 1.0f, 1.0f, 4.0f);
    EXPECT_FALSE(SphereIntersectsTransformedBox(unitMin, unitMax, 3.0f, tall, D3DXVECTOR3(0, 3.5f, 0)));
    EXPECT_TRUE(SphereIntersectsTransformedBox(unitMin, unitMax, 10.0f, tall, D3DXVECTOR3(0, 3.5f, 0)));
    // A node scaled to nothing has no inverse and reaches nothing.
    D3DXMATRIX flat;
    D3DXMatrixScaling(&flat, 0.0f, 1.0f, 1.0f);
    EXPECT_FALSE(SphereIntersectsTransformedBox(unitMin, unitMax, 100.0f, flat, D3DXVECTOR3(0, 0, 0)));
}

TEST(GeometryHelpers, DirectionToAngles)
{
    const struct
    {
        D3DXVECTOR3 direction;
        float yaw;
        float pitch;
    } cases[] = {
        {{1, 0, 0}, 0.0f, 0.0f},
        {{0, 0, 1}, 0.0f, -Pi / 2},  // x and y both 0: the yaw is not a number
        {{-1, 0, 0}, Pi, 0.0f},
        {{0, -1, 0}, -Pi / 2, 0.0f},
        {{0, 1, 0}, Pi / 2, 0.0f},
        {{-1, -1, 0}, 5 * Pi / 4, 0.0f},
        {{0, 0, -1}, 0.0f, Pi / 2},
        {{3, 0, 2}, 0.0f, 0.0f},  // |z| > 1: the pitch of an unnormalised vector is not a number
        {{0, 0, 0}, 0.0f, 0.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.direction.x) + " " + std::to_string(c.direction.y) + " " +
                     std::to_string(c.direction.z));
        float yaw = 99.0f, pitch = 99.0f;
        DirectionToAngles(c.direction, &yaw, &pitch);
        EXPECT_NEAR(yaw, c.yaw, 1e-6f);
        EXPECT_NEAR(pitch, c.pitch, 1e-6f);
        // Either output alone.
        float only = 99.0f;
        DirectionToAngles(c.direction, &only, nullptr);
        EXPECT_EQ(only, yaw);
        DirectionToAngles(c.direction, nullptr, &only);
        EXPECT_EQ(only, pitch);
    }
    DirectionToAngles(D3DXVECTOR3(1, 2, 3), nullptr, nullptr);
}

TEST(GeometryHelpers, AnglesAndDirectionsRoundTrip)
{
    const D3DXVECTOR3 directions[] = {{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0.3f, -0.4f, 0.5f}, {-2, -1, -1},
                                      {0.1f, 0.2f, -0.9f}};
    for (const D3DXVECTOR3& d : directions)
    {
        D3DXVECTOR3 unit;
        D3DXVec3Normalize(&unit, &d);
        float yaw, pitch;
        DirectionToAngles(unit, &yaw, &pitch);
        const D3DXVECTOR3 back = AnglesToDirection(yaw, pitch);
        EXPECT_NEAR(back.x, unit.x, 1e-5f);
        EXPECT_NEAR(back.y, unit.y, 1e-5f);
        EXPECT_NEAR(back.z, unit.z, 1e-5f);
        // The ends of an interpolation are the inputs.
        const D3DXVECTOR3 start = InterpolateDirection(d, D3DXVECTOR3(0, 1, 0), 0.0f);
        EXPECT_NEAR(start.x, unit.x, 1e-5f);
        EXPECT_NEAR(start.y, unit.y, 1e-5f);
        EXPECT_NEAR(start.z, unit.z, 1e-5f);
    }
    // (cos pitch cos yaw, cos pitch sin yaw, -sin pitch)
    const D3DXVECTOR3 d = AnglesToDirection(0.5f, 0.25f);
    EXPECT_NEAR(d.x, std::cos(0.25f) * std::cos(0.5f), 1e-6f);
    EXPECT_NEAR(d.y, std::cos(0.25f) * std::sin(0.5f), 1e-6f);
    EXPECT_NEAR(d.z, -std::sin(0.25f), 1e-6f);
}

TEST(GeometryHelpers, AnglesInterpolateAlongTheShorterArc)
{
    const struct
    {
        float a, b, t, result;
    } cases[] = {
        {0.0f, 1.0f, 0.5f, 0.5f},
        {1.0f, 0.0f, 0.25f, 0.75f},
        {3.0f, -3.0f, 0.5f, 3.0f + 0.5f * (6.2831855f - 6.0f)},  // across +-pi, not through 0
        {-3.0f, 3.0f, 0.5f, -3.0f - 0.5f * (6.2831855f - 6.0f)},
        {0.0f, 3.1415f, 1.0f, 3.1415f},  // within pi: the direct way
    };
    for (const auto& c : cases)
        EXPECT_NEAR(InterpolateAngle(c.a, c.b, c.t), c.result, 1e-6f) << c.a << " to " << c.b;

    // Halfway from +x to +y is the diagonal; from x to -x at a slight yaw
    // below pi the way leads through +y.
    const D3DXVECTOR3 half = InterpolateDirection(D3DXVECTOR3(2, 0, 0), D3DXVECTOR3(0, 3, 0), 0.5f);
    EXPECT_NEAR(half.x, std::sqrt(0.5f), 1e-5f);
    EXPECT_NEAR(half.y, std::sqrt(0.5f), 1e-5f);
    EXPECT_NEAR(half.z, 0.0f, 1e-5f);
    const D3DXVECTOR3 up = InterpolateDirection(D3DXVECTOR3(1, 0, 0), D3DXVECTOR3(-1, 0.01f, 0), 0.5f);
    EXPECT_GT(up.y, 0.99f);
}
