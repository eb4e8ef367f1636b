// The texture maps' byte and number rules, without a device: skip levels,
// address modes, frame index, the texture transform, DDS level trimming
// (hostile headers included), pixel layouts, the format choosers' order, the
// cube cache's hash and the maps' copies.
#include <windows.h>

#include <d3dx9.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "Engine/Scene.h"
#include "Graphics/TexMap.h"
#include "Scene/Scene.pb.h"
#include "TestSupport/GTest.h"
#include "TestSupport/LogCapture.h"
#include "Utils/Timer.h"

namespace
{
// Puts the process back on the real clock when a test ends.
struct CDebugTimerScope
{
    // Sets the shared timer to the debug clock at 100 seconds, so every frame and animation count
    // in a test starts from the same known time.
    CDebugTimerScope()
    {
        EnableDebugTimer();
        GetGlobalTimer()->SetTime(100.0f);
    }
    // Clearing g_nDebugTimer is the only step that undoes EnableDebugTimer; the time set by
    // SetTime is left as it is.
    ~CDebugTimerScope() { g_nDebugTimer = 0; }
    // Moves the debug clock forward by reading the current time and writing it back plus the step,
    // so calls add up; for example, 100 then 1.6 then 0.5 gives 102.1.
    void Advance(float seconds) { GetGlobalTimer()->SetTime(static_cast<float>(GetGlobalTimer()->GetTime()) + seconds); }
};

// Stand-ins for textures: the maps store and hand out these pointers and
// never call through them.
IDirect3DBaseTexture9* FakeTexture(int n)
{
    // Static storage keeps each slot's address the same on every call, so FakeTexture(1) compares
    // equal to an earlier FakeTexture(1); n has to stay within 0 to 15.
    static char s_Slots[16];
    return reinterpret_cast<IDirect3DBaseTexture9*>(&s_Slots[n]);
}

// A DDS header of a DXT image with the given sides and level count, followed
// by `dataSize` bytes numbered 0, 1, 2... so a cut shows where it started.
std::vector<BYTE> MakeDds(const char* fourCC, uint32_t width, uint32_t height, uint32_t levels, size_t dataSize)
{
    // 128 header bytes (the four-byte magic plus a 124-byte header) come before the data; the zero
    // fill leaves every field not set below at 0, the linear size at 20 included.
    std::vector<BYTE> bytes(128 + dataSize, 0);
    memcpy(bytes.data(), "DDS ", 4);
    const auto put = [&bytes](size_t at, uint32_t value) { memcpy(&bytes[at], &value, 4); };
    // Header size field at offset 4; the height, width and level count follow at 12, 16 and 28,
    // which HeaderField reads back.
    put(4, 124);
    put(8, 0x000A1007);   // caps, height, width, pixel format, mip-map count, linear size
    put(12, height);
    put(16, width);
    put(28, levels);
    // Size of the pixel-format block (32), whose flags at 80 and FourCC at 84 mark the image as
    // block-compressed.
    put(76, 32);
    put(80, 4);   // DDPF_FOURCC
    memcpy(&bytes[84], fourCC, 4);
    // Byte i is i * 7 + 3 cut to eight bits, e.g. 3, 10, 17; since 7 is odd, any 256 bytes in a
    // row are all different, so a comparison after a cut fails unless it starts at exactly the
    // right byte.
    for (size_t i = 0; i < dataSize; ++i)
        bytes[128 + i] = static_cast<BYTE>(i * 7 + 3);
    return bytes;
}

// Reads back a four-byte header field written by MakeDds or changed by the trimmer, in the same
// byte order as put.
uint32_t HeaderField(const std::vector<BYTE>& bytes, size_t at)
{
    uint32_t value;
    memcpy(&value, &bytes[at], 4);
    return value;
}

// Full-chain sizes of a DXT image, level by level, in 4 x 4 blocks.
size_t ChainBytes(uint32_t width, uint32_t height, uint32_t levels, size_t blockBytes)
{
    size_t total = 0;
    for (uint32_t i = 0; i < levels; ++i)
    {
        // Each side rounds up to whole 4 x 4 blocks with at least one block. For 1024 x 1024 DXT1
        // (8-byte blocks) the top level is 256 * 256 * 8 = 524,288 bytes; a 3 x 3 level still
        // counts one block.
        total += std::max<size_t>(1, (width + 3) / 4) * std::max<size_t>(1, (height + 3) / 4) * blockBytes;
        // Each side halves and stops at 1, so a 2048 x 512 chain continues 1024 x 256, 512 x 128,
        // and so on down to 1 x 1.
        width = std::max<uint32_t>(1, width >> 1);
        height = std::max<uint32_t>(1, height >> 1);
    }
    return total;
}
}  // namespace

// Each case gives the number of halvings from the stored width to the modified one, rounded down:
// 1024 to 341 is a quotient of 3, whose log2 rounds down to 1.
TEST(TexMapRules, SkipLevelsAreTheTruncatedLog2OfTheReduction)
{
    struct TCase
    {
        unsigned stored, modified;
        int levels;
    } const cases[] = {
        {1024, 512, 1},  {4096, 1024, 2}, {1024, 1024, 0}, {2048, 256, 3}, {1024, 341, 1},
        {512, 1024, 0},  // enlarged: quotient 0, no log of 0
        {1024, 0, 0},    // a modifier that left no width
        {0, 512, 0},     // a message without a width
        {0, 0, 0},
    };
    // The message lists both widths, so a failing case can be told from the others.
    for (const TCase& c : cases)
        EXPECT_EQ(GetSkipLevels(c.stored, c.modified), c.levels) << c.stored << " -> " << c.modified;
}

// Bits 2 to 3 give the U mode and bits 4 to 5 the V mode, each two-bit value plus one being the
// D3DTADDRESS value: 40 is 101000b, which holds 2 in each field and so gives CLAMP (3) for both; 4
// gives MIRROR for U only; 0x3C gives BORDER (4).
TEST(TexMapRules, AddressModesComeFromBitsTwoToFive)
{
    struct TCase
    {
        int modes;
        DWORD u, v;
    } const cases[] = {
        {0, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP},
        {40, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP},
        {42, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP},
        {4, D3DTADDRESS_MIRROR, D3DTADDRESS_WRAP},
        {0x3C, D3DTADDRESS_BORDER, D3DTADDRESS_BORDER},
        {0x10003, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP},   // kept in 16 bits
    };
    // 42 differs from 40 only in bit 1 and 0x10003 sets only bits 0, 1 and 16, so these cases show
    // that bits outside 2 to 5 never change the modes.
    for (const TCase& c : cases)
    {
        ScenePack::TextureMap message;
        message.set_typename_("Diffuse");
        message.set_addressmodes(c.modes);
        // 70000 does not fit in 16 bits; the map keeps it as WORD 4464, the value the later check
        // compares against.
        message.set_texcoordchannel(70000);
        DiffuseMap map;
        // No texture named: nothing is looked up or created.
        Scene scene(nullptr);
        // An empty image table and an empty prefix: the load still reads the modes and the channel
        // from the message.
        map.LoadFromScenePack(message, TextureImageTable(), scene, "");
        EXPECT_EQ(map.GetAddressU(), c.u) << c.modes;
        EXPECT_EQ(map.GetAddressV(), c.v) << c.modes;
        EXPECT_EQ(map.GetAddressModes(), static_cast<WORD>(c.modes)) << c.modes;
        EXPECT_EQ(map.GetTexCoordChannel(), static_cast<WORD>(70000));
        // A map that found no texture is named "Unloaded", and its current texture and index fall
        // back to null and 0.
        EXPECT_EQ(map.GetName(), "Unloaded");
        EXPECT_EQ(map.GetCurrentTexture(), nullptr);
        EXPECT_EQ(map.GetCurrentTextureIndex(), 0);
        // A load marks the map as changed once; ConsumeChanged reports that flag and clears it, so
        // the second call returns false.
        EXPECT_TRUE(map.ConsumeChanged());
        EXPECT_FALSE(map.ConsumeChanged());
    }
}

TEST(TexMapRules, KindsFollowTheClassAndTheTypeNames)
{
    EXPECT_EQ(DiffuseMap().GetKind(), MAP_DIFFUSE);
    EXPECT_EQ(DiffuseAlphaMap().GetKind(), MAP_DIFFUSEALPHA);
    EXPECT_EQ(ProjectionMap().GetKind(), MAP_PROJECTION);
    EXPECT_EQ(LightMap().GetKind(), MAP_LIGHT);
    EXPECT_EQ(EnvironmentMap().GetKind(), MAP_ENVIRONMENT);
    AlphaMap alpha;
    EXPECT_EQ(alpha.GetKind(), MAP_ALPHA);
    alpha.SetKind(MAP_ENVALPHA);
    EXPECT_EQ(alpha.GetKind(), MAP_ENVALPHA);

    // The array position is the kind value, so this list has to follow the order of the MAP_
    // constants from 0 to 10.
    const char* const names[] = {"Diffuse", "Diffuse2", "Diffuse3",   "Bump",     "Environment", "Alpha",
                                 "Light",   "DiffuseAlpha", "EnvAlpha", "Projection", "Specular"};
    for (int kind = 0; kind < 11; ++kind)
        EXPECT_EQ(GetMapKindFromName(names[kind]), kind);
    // Names match case-sensitively, and an empty name is no kind.
    EXPECT_EQ(GetMapKindFromName("diffuse"), MAP_UNKNOWN);
    EXPECT_EQ(GetMapKindFromName(""), MAP_UNKNOWN);
}

TEST(TexMapRules, FrameIndexFollowsTheFrameClock)
{
    CDebugTimerScope clock;
    DiffuseMap map;
    for (int i = 0; i < 3; ++i)
        map.AddTexture(FakeTexture(i));
    // Without a frame rate the index stays at 0, whatever the clock reads.
    EXPECT_EQ(map.GetCurrentTextureIndex(), 0);   // no frame rate yet

    // The frame count starts from the clock at this call, 100 s, so the next index is (elapsed
    // seconds * rate) cut to a whole number, taken modulo the three textures.
    map.SetFrameRate(2.0f);
    clock.Advance(1.6f);
    EXPECT_EQ(map.GetCurrentTextureIndex(), 0);   // trunc(3.2) mod 3
    clock.Advance(0.5f);
    EXPECT_EQ(map.GetCurrentTextureIndex(), 1);   // trunc(4.2) mod 3
    EXPECT_EQ(map.GetCurrentTexture(), FakeTexture(1));

    // A start two seconds later: frame -2 wraps as 2^32 - 2, which is 2 mod 3.
    map.SetFrameRate(1.0f);
    map.SetFrameTimeOffset(2.0f);
    EXPECT_EQ(map.GetCurrentTextureIndex(), 2);

    // A fixed frame is used as given, with no modulo: index 5 of three textures gives a null
    // texture, not texture 2.
    map.SetFixedFrame(5);
    EXPECT_EQ(map.GetCurrentTextureIndex(), 5);
    EXPECT_EQ(map.GetCurrentTexture(), nullptr);
    map.SetFixedFrame(1);
    EXPECT_EQ(map.GetCurrentTexture(), FakeTexture(1));
}

TEST(TexMapRules, PlayingMapsAreAlwaysRebound)
{
    // A map that has just been built has nothing pending.
    DiffuseMap map;
    EXPECT_FALSE(map.ConsumeChanged());
    map.AddTexture(FakeTexture(0));
    EXPECT_TRUE(map.ConsumeChanged());
    EXPECT_FALSE(map.ConsumeChanged());
    // While the map plays, every ConsumeChanged reports a change, so the texture is bound again
    // each frame; the flag is never cleared.
    map.SetFrameRate(10.0f);
    EXPECT_TRUE(map.ConsumeChanged());
    EXPECT_TRUE(map.ConsumeChanged());
    map.SetFrameRate(0.0f);
    // With the rate at 0 and a fixed frame set, the map still reports a change on every call.
    map.SetFixedFrame(0);
    EXPECT_TRUE(map.ConsumeChanged());
    EXPECT_TRUE(map.ConsumeChanged());
    map.ClearTextures();
    EXPECT_TRUE(map.ConsumeChanged());   // the change of clearing
    EXPECT_FALSE(map.ConsumeChanged());  // no texture to play
}

TEST(TexMapRules, TransformAnimationRotatesAboutItsCentre)
{
    CDebugTimerScope clock;
    DiffuseMap map;
    // UpdateTransform on a map without a texture leaves the flag alone.
    map.UpdateTransform();
    EXPECT_FALSE(map.ConsumeChanged());   // no texture, no animation: nothing computed
    map.AddTexture(FakeTexture(0));
    map.ConsumeChanged();
    map.UpdateTransform();
    EXPECT_FALSE(map.ConsumeChanged());   // still no animation
    EXPECT_EQ(map.GetTextureTransformFlags(), static_cast<DWORD>(D3DTTFF_DISABLE));

    TextureTransformAnimation animation;
    animation.fRotationSpeed = D3DX_PI / 2.0f;
    animation.fRotationCenterU = 0.5f;
    animation.fRotationCenterV = 0.5f;
    // The second argument counts as time already elapsed: 0 here, while the scroll case below
    // passes 1 s, so one more second of clock gives 2 s of scrolling.
    map.StartTransformAnimation(animation, 0.0f);
    EXPECT_TRUE(map.ConsumeChanged());
    // A running animation turns the transform on for two-component coordinates; before it, the
    // flags stayed at DISABLE.
    EXPECT_EQ(map.GetTextureTransformFlags(), static_cast<DWORD>(D3DTTFF_COUNT2));
    clock.Advance(1.0f);
    map.UpdateTransform();
    EXPECT_TRUE(map.ConsumeChanged());

    const D3DXMATRIX& m = map.GetTransformMatrix();
    // At pi/2 radians per second, one second on the clock gives a quarter turn.
    EXPECT_NEAR(map.GetCurrentTransform().fAngle, D3DX_PI / 2.0f, 1e-5f);
    // The translation of row 3 is also in row 2, where two-component
    // coordinates take it from.
    EXPECT_FLOAT_EQ(m(2, 0), m(3, 0));
    EXPECT_FLOAT_EQ(m(2, 1), m(3, 1));
    // (u, v, 1) through rows 0 to 2: a quarter turn about (0.5, 0.5).
    struct TPoint
    {
        float u, v, u2, v2;
    } const points[] = {{1.0f, 0.5f, 0.5f, 1.0f}, {0.5f, 0.5f, 0.5f, 0.5f}, {0.0f, 0.0f, 1.0f, 0.0f}};
    for (const TPoint& p : points)
    {
        EXPECT_NEAR(p.u * m(0, 0) + p.v * m(1, 0) + m(2, 0), p.u2, 1e-5f) << p.u << ", " << p.v;
        EXPECT_NEAR(p.u * m(0, 1) + p.v * m(1, 1) + m(2, 1), p.v2, 1e-5f) << p.u << ", " << p.v;
    }

    // Tiling and offset scale and move on top; scroll runs with the clock.
    DiffuseMap scrolled;
    scrolled.AddTexture(FakeTexture(0));
    scrolled.SetTiling(2.0f, 4.0f);
    scrolled.SetOffset(0.25f, 0.0f);
    TextureTransformAnimation scroll;
    scroll.fScrollSpeedV = 0.5f;
    scrolled.StartTransformAnimation(scroll, 1.0f);
    clock.Advance(1.0f);
    scrolled.UpdateTransform();
    const D3DXMATRIX& s = scrolled.GetTransformMatrix();
    // The tiling of 2 and 4 sits on the diagonal; row 2 holds the offset and the scroll, and its
    // third entry stays 0.
    EXPECT_NEAR(s(0, 0), 2.0f, 1e-6f);
    EXPECT_NEAR(s(1, 1), 4.0f, 1e-6f);
    EXPECT_NEAR(s(2, 2), 0.0f, 1e-6f);
    EXPECT_NEAR(s(2, 0), 0.25f, 1e-6f);
    EXPECT_NEAR(s(2, 1), 1.0f, 1e-6f);   // 2 s at 0.5 per second
}

TEST(TexMapRules, EnvironmentMapWithoutCubeUsesTheSphereMap)
{
    // With no cube texture the map makes camera-space normals its coordinates and turns on a
    // two-component transform, even before it has any texture.
    EnvironmentMap map;
    EXPECT_EQ(map.GetTexCoordIndex(), static_cast<DWORD>(D3DTSS_TCI_CAMERASPACENORMAL));
    EXPECT_EQ(map.GetTextureTransformFlags(), static_cast<DWORD>(D3DTTFF_COUNT2));
    EXPECT_EQ(map.GetCurrentTexture(), nullptr);
    map.AddTexture(FakeTexture(3));
    EXPECT_EQ(map.GetCurrentTexture(), FakeTexture(3));
    map.ConsumeChanged();
    // The transform is worked out only once the map has a texture, which is why the flag is
    // cleared just before this call.
    map.UpdateTransform();
    EXPECT_TRUE(map.ConsumeChanged());
    // The scale of 0.5 and -0.5 with the 0.5 translation in row 3 maps normals from -1..1 to 0..1
    // with V flipped: a normal with x = 1 gives u = 1, one with y = 1 gives v = 0.
    const D3DXMATRIX expected(0.5f, 0.0f, 0.0f, 0.0f, 0.0f, -0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.5f, 0.5f,
                              0.0f, 1.0f);
    // memcmp compares every float bit for bit, so any rounding in how the matrix is built would
    // fail the test.
    EXPECT_EQ(memcmp(&map.GetTransformMatrix(), &expected, sizeof(expected)), 0);
}

TEST(TexMapRules, CopiesCarryEveryMemberAndTheClocks)
{
    CDebugTimerScope clock;
    DiffuseMap source;
    source.AddTexture(FakeTexture(0));
    source.AddTexture(FakeTexture(1));
    source.SetFactorAlpha(77);
    source.SetAddress(D3DTADDRESS_CLAMP, D3DTADDRESS_MIRROR);
    source.SetFrameRate(1.0f);
    MapExtraParameters extra = {{1, 2, 3, 4}, {5, 6, 7}, {8, 9, 10}, 11};
    source.SetExtraParameters(extra);
    // 1.5 s at one frame per second is frame 1 of the two textures.
    clock.Advance(1.5f);

    DiffuseMap copy;
    // Assignment copies the textures, the settings and the frame clock's start, so the copy works
    // out the same frame from the same clock.
    copy = source;
    EXPECT_EQ(copy.GetTextures(), source.GetTextures());
    EXPECT_EQ(copy.GetFactorAlpha(), 77);
    EXPECT_EQ(copy.GetAddressU(), static_cast<DWORD>(D3DTADDRESS_CLAMP));
    EXPECT_EQ(copy.GetAddressV(), static_cast<DWORD>(D3DTADDRESS_MIRROR));
    EXPECT_TRUE(copy.HasExtraParameters());
    // The whole extra-parameter block is compared byte by byte: four values, two triples and the
    // word, in that order.
    EXPECT_EQ(memcmp(&copy.GetExtraParameters(), &extra, sizeof(extra)), 0);
    EXPECT_EQ(copy.GetCurrentTextureIndex(), 1);   // the frame clock came along
    EXPECT_EQ(source.GetCurrentTextureIndex(), 1);

    ProjectionMap projection;
    // A new projection map starts with an extent of 1024 x 768; the copy constructor carries a
    // changed extent over.
    EXPECT_EQ(projection.GetExtentWidth(), 1024.0f);
    EXPECT_EQ(projection.GetExtentHeight(), 768.0f);
    projection.SetExtent(640.0f, 480.0f);
    ProjectionMap projectionCopy(projection);
    EXPECT_EQ(projectionCopy.GetExtentWidth(), 640.0f);
    AlphaMap alpha;
    // SetKind changes a kind fixed by the class, and the copy constructor keeps the change.
    alpha.SetKind(MAP_SPECULAR);
    AlphaMap alphaCopy(alpha);
    EXPECT_EQ(alphaCopy.GetKind(), MAP_SPECULAR);
}

TEST(TexMapRules, NewMapsDrawTheirExtraParameters)
{
    DiffuseMap map;
    const MapExtraParameters& extra = map.GetExtraParameters();
    // A new map has no extra parameters set; its four values and its word start at 0.
    EXPECT_FALSE(map.HasExtraParameters());
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(extra.fValues[i], 0.0f);
    EXPECT_EQ(extra.dwWord, 0u);
    // The two triples are drawn values; the test checks only that each lies within 0 to 1000.
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_GE(extra.fFirst[i], 0.0f);
        EXPECT_LE(extra.fFirst[i], 1000.0f);
        EXPECT_GE(extra.fSecond[i], 0.0f);
        EXPECT_LE(extra.fSecond[i], 1000.0f);
    }
}

// ---------------------------------------------------------------------------
// DDS level trimming

TEST(TexMapRules, TrimmingCutsWholeTopLevels)
{
    // 1024 x 1024 DXT1 with its 11 levels: one level is 524,288 bytes.
    const size_t chain = ChainBytes(1024, 1024, 11, 8);
    // Eleven levels take the 1024 sides down to 1 x 1, so the data is exactly the full chain.
    const std::vector<BYTE> dxt1 = MakeDds("DXT1", 1024, 1024, 11, chain);
    std::vector<BYTE> trimmed;
    // Returns true and fills trimmed with the header plus the levels below the cut; the name is
    // used only in log lines.
    ASSERT_TRUE(TrimDdsMipLevels(dxt1.data(), dxt1.size(), 1, "Ground.dds", &trimmed));
    // One level cut removes exactly the top level's 524,288 bytes.
    EXPECT_EQ(dxt1.size() - trimmed.size(), 524288u);
    EXPECT_EQ(HeaderField(trimmed, 12), 512u);
    EXPECT_EQ(HeaderField(trimmed, 16), 512u);
    EXPECT_EQ(HeaderField(trimmed, 28), 10u);
    // The data after the header starts at the source's second level; the numbered bytes make any
    // other starting point fail.
    EXPECT_EQ(memcmp(trimmed.data() + 128, dxt1.data() + 128 + 524288, trimmed.size() - 128), 0);
    // Every other header byte is copied.
    for (size_t i = 0; i < 128; ++i)
    {
        // Offsets 12 to 19 (height and width) and 28 to 31 (level count) are rewritten; every
        // other header byte, the linear size at 20 included, has to come through unchanged.
        if ((i < 12 || i >= 20) && (i < 28 || i >= 32))
        {
            EXPECT_EQ(trimmed[i], dxt1[i]) << "header byte " << i;
        }
    }

    // Two levels of a 2048 x 512 DXT5: 1 MiB + 256 KiB.
    const std::vector<BYTE> dxt5 = MakeDds("DXT5", 2048, 512, 12, ChainBytes(2048, 512, 12, 16));
    // DXT5 blocks are 16 bytes, one byte per pixel: the top level is 2048 * 512 bytes and the next
    // is 1024 * 256, so two cuts leave 512 x 128 and 10 levels.
    ASSERT_TRUE(TrimDdsMipLevels(dxt5.data(), dxt5.size(), 2, "TreeLine.dds", &trimmed));
    EXPECT_EQ(dxt5.size() - trimmed.size(), 2048u * 512 + 1024u * 256);
    EXPECT_EQ(HeaderField(trimmed, 12), 128u);
    EXPECT_EQ(HeaderField(trimmed, 16), 512u);
    EXPECT_EQ(HeaderField(trimmed, 28), 10u);

    // More levels asked than the chain can give: it stops at one level.
    const std::vector<BYTE> tiny = MakeDds("DXT3", 8, 8, 4, ChainBytes(8, 8, 4, 16));
    // An 8 x 8 chain of 4 levels can lose at most 3: the cut stops at the last 1 x 1 level, a
    // single 16-byte block after the header.
    ASSERT_TRUE(TrimDdsMipLevels(tiny.data(), tiny.size(), 9, "Small.dds", &trimmed));
    EXPECT_EQ(HeaderField(trimmed, 28), 1u);
    EXPECT_EQ(HeaderField(trimmed, 16), 1u);
    EXPECT_EQ(trimmed.size(), 128u + 16u);
}

// Block rounding: the 6 x 6 top level is 2 x 2 blocks (32 bytes) and its 3 x 3 level still takes
// one 8-byte block, so cutting two levels removes 40.
TEST(TexMapRules, OddAndTinySidesCountWholeBlocks)
{
    // 6 x 6 DXT1: 2 x 2 blocks (32 bytes), then 3 x 3 (one block, 8 bytes).
    const std::vector<BYTE> odd = MakeDds("DXT1", 6, 6, 3, ChainBytes(6, 6, 3, 8));
    std::vector<BYTE> trimmed;
    ASSERT_TRUE(TrimDdsMipLevels(odd.data(), odd.size(), 1, "Odd.dds", &trimmed));
    EXPECT_EQ(odd.size() - trimmed.size(), 32u);
    EXPECT_EQ(HeaderField(trimmed, 16), 3u);
    ASSERT_TRUE(TrimDdsMipLevels(odd.data(), odd.size(), 2, "Odd.dds", &trimmed));
    EXPECT_EQ(odd.size() - trimmed.size(), 40u);
}

TEST(TexMapRules, TrimmingLeavesOtherBytesAlone)
{
    // Captures log lines so each case can count the lines it added.
    CLogCapture log;
    struct TCase
    {
        const char* what;
        std::vector<BYTE> bytes;
        unsigned levels;
        bool bLogged;
    };
    // A full 9-level chain of 256 x 256 DXT5, used where a case needs valid data.
    const size_t chain = ChainBytes(256, 256, 9, 16);
    std::vector<BYTE> notDds = MakeDds("DXT5", 256, 256, 9, chain);
    notDds[0] = 'X';
    std::vector<BYTE> dx10 = MakeDds("DX10", 256, 256, 9, chain);
    // The sides of 0xFFFFFFFF give level sizes that do not fit in 32 bits, so the trimmer has to
    // reject them without reading past the 4,096 bytes.
    std::vector<BYTE> huge = MakeDds("DXT1", 0xFFFFFFFFu, 0xFFFFFFFFu, 32, 4096);
    // A width of 2^31 gives 2^29 blocks of 16 bytes, 2^33 bytes for the top level, far beyond the
    // data.
    std::vector<BYTE> wide = MakeDds("DXT5", 0x80000000u, 4, 2, 4096);
    // A level count near 2^32, asked to cut nearly as many levels, has to be refused without
    // looping or overflowing.
    std::vector<BYTE> many = MakeDds("DXT1", 16, 16, 0xFFFFFFFFu, 64);
    // 8 x 8 DXT5 with two levels but only the top level's 64 bytes: a cut of one level would leave
    // no data, and it fails with no log line.
    std::vector<BYTE> exact = MakeDds("DXT5", 8, 8, 2, 64);   // the top level is all the data
    // Input that is not a DDS or gives nothing to trim fails quietly; only a DDS whose header or
    // levels don't fit its bytes logs a line.
    const std::vector<TCase> cases = {
        {"empty", {}, 1, false},
        {"three bytes", {'D', 'D', 'S'}, 1, false},
        {"magic alone", {'D', 'D', 'S', ' '}, 1, true},
        {"DDS cut inside its header", std::vector<BYTE>(huge.begin(), huge.begin() + 100), 1, true},
        {"short and not DDS", std::vector<BYTE>(notDds.begin(), notDds.begin() + 100), 1, false},
        {"not DDS", notDds, 1, false},
        {"not DXT", dx10, 1, false},
        {"count 0", MakeDds("DXT1", 256, 256, 0, chain), 1, false},
        {"count 1", MakeDds("DXT5", 256, 256, 1, 65536), 1, false},
        {"no levels asked", MakeDds("DXT5", 256, 256, 9, chain), 0, false},
        {"cut inside its first level", MakeDds("DXT5", 256, 256, 9, 60000), 1, true},
        {"cut inside its second level", MakeDds("DXT1", 256, 256, 9, 32768 + 100), 2, true},
        {"sides near 2^32", huge, 3, true},
        {"a side of 2^31", wide, 1, true},
        {"count near 2^32", many, 0xFFFFFFFFu, true},
        {"nothing left after the cut", exact, 1, false},
    };
    for (const TCase& c : cases)
    {
        const size_t before = log.GetLines().size();
        // Filled in advance, so the check below shows that a failing trim leaves the output vector
        // as it was.
        std::vector<BYTE> trimmed = {1, 2, 3};
        // The case's description is passed as the image name, so a logged line can be traced to
        // its case.
        EXPECT_FALSE(TrimDdsMipLevels(c.bytes.data(), c.bytes.size(), c.levels, c.what, &trimmed)) << c.what;
        EXPECT_EQ(trimmed, (std::vector<BYTE>{1, 2, 3})) << c.what;
        const std::vector<std::string> lines = log.GetLines();
        // Counts only the lines added by this case, since the capture keeps every earlier line.
        ASSERT_EQ(lines.size() - before, c.bLogged ? 1u : 0u) << c.what;
        if (c.bLogged)
        {
            EXPECT_NE(lines.back().find(c.what), std::string::npos) << lines.back();
        }
    }
}

// ---------------------------------------------------------------------------
// Formats

TEST(TexMapRules, PixelLayoutsOfTheBrightnessTable)
{
    struct TCase
    {
        D3DFORMAT format;
        unsigned bits;
        DWORD alphaMask, alphaShift, redMask, redShift;
    } const cases[] = {
        {D3DFMT_A8R8G8B8, 32, 0xFF000000, 24, 0xFF0000, 16}, {D3DFMT_X8R8G8B8, 32, 0xFF000000, 24, 0xFF0000, 16},
        {D3DFMT_R5G6B5, 16, 0, 0, 0xF800, 11},               {D3DFMT_X1R5G5B5, 16, 0, 0, 0x7C00, 10},
        {D3DFMT_A4R4G4B4, 16, 0xF000, 12, 0xF00, 8},          {D3DFMT_A8, 8, 0xFF, 0, 0, 0},
        {D3DFMT_A8R3G3B2, 16, 0xFF00, 8, 0xE0, 5},            {D3DFMT_A1R5G5B5, 0, 0, 0, 0, 0},
        {D3DFMT_R8G8B8, 0, 0, 0, 0, 0},                       {D3DFMT_DXT1, 0, 0, 0, 0, 0},
        {D3DFMT_DXT5, 0, 0, 0, 0, 0},
    };
    for (const TCase& c : cases)
    {
        // A format outside the brightness table gives a layout of all zeros, 0 bits included, as
        // the A1R5G5B5, R8G8B8 and DXT cases show.
        const TexturePixelLayout layout = GetTexturePixelLayout(c.format);
        // X8R8G8B8 reports the same alpha mask and shift as A8R8G8B8, even though its top byte is
        // unused.
        EXPECT_EQ(layout.uBits, c.bits) << c.format;
        EXPECT_EQ(layout.dwAlphaMask, c.alphaMask) << c.format;
        EXPECT_EQ(layout.dwAlphaShift, c.alphaShift) << c.format;
        EXPECT_EQ(layout.dwRedMask, c.redMask) << c.format;
        EXPECT_EQ(layout.dwRedShift, c.redShift) << c.format;
    }
    // The three-bit red, three-bit green and two-bit blue of A8R3G3B2 sit in the low byte: 0xE0 at
    // 5, 0x1C at 2, 0x3 at 0.
    const TexturePixelLayout layout = GetTexturePixelLayout(D3DFMT_A8R3G3B2);
    EXPECT_EQ(layout.dwGreenMask, 0x1Cu);
    EXPECT_EQ(layout.dwGreenShift, 2u);
    EXPECT_EQ(layout.dwBlueMask, 0x3u);
}

TEST(TexMapRules, ChoosersTryTheirFormatsInOrder)
{
    struct TCase
    {
        ETextureFormatChoice choice;
        bool b16Bit;
        std::vector<D3DFORMAT> order;
        D3DFORMAT refreshed;   // the one format tried with refresh, or UNKNOWN
    };
    const std::vector<TCase> cases = {
        {FORMAT_CHOICE_ALPHA, true, {D3DFMT_A4R4G4B4, D3DFMT_A8R3G3B2, D3DFMT_A8R8G8B8}, D3DFMT_UNKNOWN},
        {FORMAT_CHOICE_ALPHA, false, {D3DFMT_A8R8G8B8, D3DFMT_A8R3G3B2, D3DFMT_A4R4G4B4}, D3DFMT_UNKNOWN},
        {FORMAT_CHOICE_DIFFUSE_ALPHA, true, {D3DFMT_A4R4G4B4, D3DFMT_A8R3G3B2}, D3DFMT_UNKNOWN},
        {FORMAT_CHOICE_DIFFUSE_ALPHA, false, {D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4, D3DFMT_A8R3G3B2}, D3DFMT_UNKNOWN},
        {FORMAT_CHOICE_OPAQUE, true, {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5, D3DFMT_R3G3B2},
         D3DFMT_X8R8G8B8},
        {FORMAT_CHOICE_OPAQUE, false,
         {D3DFMT_X8R8G8B8, D3DFMT_R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5, D3DFMT_R3G3B2}, D3DFMT_UNKNOWN},
        {FORMAT_CHOICE_LIGHT, true,
         {D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5, D3DFMT_R3G3B2}, D3DFMT_A8R8G8B8},
        {FORMAT_CHOICE_LIGHT, false, {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8}, D3DFMT_UNKNOWN},
    };
    for (const TCase& c : cases)
    {
        // Each try is one format to attempt, in order, until one is accepted; the 16-bit lists
        // differ from the 32-bit ones for every choice.
        const std::vector<TTextureFormatTry> tries = GetTextureFormatTries(c.choice, c.b16Bit);
        ASSERT_EQ(tries.size(), c.order.size()) << c.choice << " " << c.b16Bit;
        for (size_t i = 0; i < tries.size(); ++i)
        {
            EXPECT_EQ(tries[i].format, c.order[i]) << c.choice << " " << c.b16Bit << " #" << i;
            // Only the first try of a list can carry the refresh flag, and only the 16-bit opaque
            // and light lists set it.
            EXPECT_EQ(tries[i].bRefresh, i == 0 && c.refreshed != D3DFMT_UNKNOWN) << c.choice << " #" << i;
        }
    }
}

// ---------------------------------------------------------------------------
// The cube cache

TEST(TexMapRules, CubeNamesHashWithFnv1a)
{
    // The empty string hashes to the 32-bit FNV offset basis; each byte is XORed in and then
    // multiplied by the prime 16777619.
    EXPECT_EQ(HashFnv1a(""), 0x811c9dc5u);
    EXPECT_EQ(HashFnv1a("a"), 0xe40c292cu);
    EXPECT_EQ(HashFnv1a("foobar"), 0xbf9cf968u);
    // With signed char, 0xFF would first be widened to -1; the expected value needs the byte read
    // as 255.
    EXPECT_EQ(HashFnv1a("\xff"), (0x811c9dc5u ^ 0xffu) * 16777619u);   // bytes taken unsigned

    EnvironmentMapCache cache;
    EXPECT_EQ(cache.Find("Sky.jpg"), nullptr);
    // A cube stored as null reads back the same as a name never stored.
    cache.Set("Sky.jpg", nullptr);   // a cube that failed
    EXPECT_EQ(cache.Find("Sky.jpg"), nullptr);
}
