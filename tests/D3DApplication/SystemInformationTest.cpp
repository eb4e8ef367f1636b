// The machine's facts in the log: Windows names built from version facts, the
// processor's feature words, the adapter block and the caps lines.
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "D3DApplication/SystemInformation.h"
#include "D3DApplication/d3dapp.h"
#include "TestSupport/GTest.h"
#include "TestSupport/LogCapture.h"

namespace
{
// Zeroes the whole structure first, so every field not set here (nServerR2, for example) is 0. The
// version is marked known and on the NT platform. The service-pack copy stops one byte short of
// its array, so the zeroed last byte stays a terminator. The workstation/server type goes to
// version.wProductType, while the edition number goes to dwProductType.
COsFacts Facts(DWORD major, DWORD minor, DWORD build, BYTE productType, DWORD edition, WORD architecture,
               const char* servicePack = "", WORD suites = 0)
{
    COsFacts facts;
    memset(&facts, 0, sizeof(facts));
    facts.bVersionKnown = true;
    facts.version.dwOSVersionInfoSize = sizeof(facts.version);
    facts.version.dwMajorVersion = major;
    facts.version.dwMinorVersion = minor;
    facts.version.dwBuildNumber = build;
    facts.version.dwPlatformId = VER_PLATFORM_WIN32_NT;
    strncpy(facts.version.szCSDVersion, servicePack, sizeof(facts.version.szCSDVersion) - 1);
    facts.version.wProductType = productType;
    facts.version.wSuiteMask = suites;
    facts.wArchitecture = architecture;
    facts.dwProductType = edition;
    return facts;
}

const WORD Amd64 = PROCESSOR_ARCHITECTURE_AMD64;
const WORD X86 = PROCESSOR_ARCHITECTURE_INTEL;
const BYTE Workstation = VER_NT_WORKSTATION;
const BYTE Server = VER_NT_SERVER;

// The structure is zeroed, and maxLeaf 13 makes leaf 1 count as present. A brand raises
// maxExtendedLeaf to 0x80000008, and the cases expect the brand in the CPU line. With nullptr the
// maximum stays 0x80000001: extended feature bits remain readable, but the line shows the vendor
// alone.
CCpuIdFacts Cpu(const char* vendor, unsigned leaf1Edx, unsigned leaf1Ecx, unsigned extended1Edx, const char* brand)
{
    CCpuIdFacts facts;
    memset(&facts, 0, sizeof(facts));
    strncpy(facts.vendor, vendor, 12);
    facts.maxLeaf = 13;
    facts.leaf1Edx = leaf1Edx;
    facts.leaf1Ecx = leaf1Ecx;
    facts.extended1Edx = extended1Edx;
    if (brand)
    {
        facts.maxExtendedLeaf = 0x80000008u;
        strncpy(facts.brand, brand, 48);
    }
    else
    {
        facts.maxExtendedLeaf = 0x80000001u;
    }
    return facts;
}
}  // namespace

TEST(OsName, NamesEveryKnownEditionFromItsFacts)
{
    struct TCase
    {
        COsFacts facts;
        const char* name;
    };
    // The first two rows fix the boundary between names: with 10.0 facts, build 22000 is named
    // Windows 11 and build 21999 Windows 10. The same edition number 48 reads Pro on those
    // versions but Professional on 6.2.
    const TCase cases[] = {
        {Facts(10, 0, 22000, Workstation, 48, Amd64), "Microsoft Windows 11 Pro (build 22000), 64-bit"},
        {Facts(10, 0, 21999, Workstation, 48, Amd64), "Microsoft Windows 10 Pro (build 21999), 64-bit"},
        {Facts(10, 0, 19045, Workstation, 101, X86), "Microsoft Windows 10 Home (build 19045), 32-bit"},
        // The names end in a blank: without an edition two blanks meet.
        {Facts(10, 0, 17763, Server, 7, Amd64), "Microsoft Windows Server 2016  (build 17763), 64-bit"},
        {Facts(10, 0, 19041, Workstation, 130, Amd64),
         "Microsoft Windows 10 nterprise 2015 LTSB N Evaluation (build 19041), 64-bit"},
        // A product type outside the lists leaves the edition out, not the rest.
        {Facts(10, 0, 19045, Workstation, 9999, Amd64), "Microsoft Windows 10  (build 19045), 64-bit"},
        // ARM64: no bitness word.
        {Facts(10, 0, 22621, Workstation, 48, PROCESSOR_ARCHITECTURE_ARM64), "Microsoft Windows 11 Pro (build 22621)"},
        {Facts(6, 1, 7601, Workstation, 1, Amd64, "Service Pack 1"),
         "Microsoft Windows 7 Ultimate Edition Service Pack 1 (build 7601), 64-bit"},
        {Facts(6, 1, 7601, Server, 8, Amd64), "Microsoft Windows Server 2008 R2 Datacenter Edition (build 7601), 64-bit"},
        {Facts(6, 0, 6002, Workstation, 3, X86, "Service Pack 2"),
         "Microsoft Windows Vista Home Premium Edition Service Pack 2 (build 6002), 32-bit"},
        {Facts(6, 2, 9200, Workstation, 48, Amd64), "Microsoft Windows 8 Professional (build 9200), 64-bit"},
        {Facts(6, 3, 9600, Server, 7, Amd64), "Microsoft Windows Server 2012 R2 Standard Edition (build 9600), 64-bit"},
        // Windows 2000 and XP carry no bitness.
        {Facts(5, 1, 2600, Workstation, 0, X86, "Service Pack 3"),
         "Microsoft Windows XP Professional Service Pack 3 (build 2600)"},
        {Facts(5, 1, 2600, Workstation, 0, X86, "", VER_SUITE_PERSONAL), "Microsoft Windows XP Home Edition (build 2600)"},
        {Facts(5, 0, 2195, Server, 0, X86, "", VER_SUITE_ENTERPRISE), "Microsoft Windows 2000 Advanced Server (build 2195)"},
        {Facts(5, 2, 3790, Workstation, 0, Amd64), "Microsoft Windows XP Professional x64 Edition (build 3790)"},
        {Facts(5, 2, 3790, Server, 0, Amd64, "", VER_SUITE_DATACENTER),
         "Microsoft Windows Server 2003, Datacenter x64 Edition (build 3790)"},
        {Facts(5, 2, 3790, Server, 0, X86, "", VER_SUITE_BLADE), "Microsoft Windows Server 2003, Web Edition (build 3790)"},
    };
    // Each check streams the expected name, so a failure shows which case it belongs to.
    for (const TCase& c : cases)
    {
        char name[OsNameLength];
        EXPECT_EQ(BuildOsName(c.facts, name), 1) << c.name;
        EXPECT_STREQ(name, c.name);
    }

    // Version numbers alone cannot tell Server 2003 R2 apart, so this case is built separately:
    // nServerR2 on plain 5.2 server facts with no suite bits, which also yields Standard Edition.
    COsFacts r2 = Facts(5, 2, 3790, Server, 0, X86);
    r2.nServerR2 = 1;
    char name[OsNameLength];
    ASSERT_EQ(BuildOsName(r2, name), 1);
    EXPECT_STREQ(name, "Microsoft Windows Server 2003 R2, Standard Edition (build 3790)");
}

// Each failure must return 0 and leave an empty string. Starting the buffer as "junk" proves the
// buffer is overwritten rather than left alone. The 9x case keeps 10.0 numbers, so only the
// platform id can reject it.
TEST(OsName, UnknownOrUnsupportedVersionsAreFailures)
{
    COsFacts unknown = Facts(10, 0, 19045, Workstation, 48, Amd64);
    unknown.bVersionKnown = false;
    COsFacts nt4 = Facts(4, 0, 1381, Workstation, 0, X86);
    COsFacts windows98 = Facts(10, 0, 19045, Workstation, 48, Amd64);
    windows98.version.dwPlatformId = VER_PLATFORM_WIN32_WINDOWS;
    for (const COsFacts& facts : {unknown, nt4, windows98})
    {
        char name[OsNameLength] = "junk";
        EXPECT_EQ(BuildOsName(facts, name), 0);
        EXPECT_STREQ(name, "");
    }
}

// Runs against the real host. The size field must read 156, which is sizeof(OSVERSIONINFOEXA), and
// the name must contain the host's own build. The Windows 7 check is traced on major*100+minor:
// 6.1 gives 601, which is over 600, while 6.0 gives exactly 600, which is not. The test expects
// the host to be 64-bit Windows.
TEST(OsName, TheRunningWindowsHasAName)
{
    char name[OsNameLength];
    ASSERT_EQ(GetOsName(name), 1);
    OSVERSIONINFOEXA version;
    memset(&version, 0, sizeof(version));
    ASSERT_EQ(GetOsVersion(&version), 1);
    EXPECT_EQ(version.dwOSVersionInfoSize, 156u);
    EXPECT_EQ(version.dwPlatformId, static_cast<DWORD>(VER_PLATFORM_WIN32_NT));
    EXPECT_NE(std::string(name).find(" (build " + std::to_string(version.dwBuildNumber) + ")"), std::string::npos)
        << name;
    EXPECT_EQ(GetOsNameString(), name);
    EXPECT_EQ(IsWindows7OrLater(), version.dwMajorVersion * 100 + version.dwMinorVersion > 600);
    EXPECT_TRUE(Is64BitWindows());
}

TEST(CpuFacts, FeatureWordsFollowTheVendor)
{
    // Bits as CPUID defines them: leaf-1 EDX 0 FPU, 23 MMX, 25 SSE, 26 SSE2, 28 HTT; leaf-1 ECX 0
    // SSE3, 7 EST, 9 SSSE3; extended EDX 31, 30 and 22 for 3DNow!, Ex3DNow! and MmxExt.
    const unsigned allEdx = (1u << 0) | (1u << 23) | (1u << 25) | (1u << 26) | (1u << 28);
    const unsigned allEcx = (1u << 0) | (1u << 7) | (1u << 9);
    const unsigned amdExtended = (1u << 31) | (1u << 30) | (1u << 22);
    struct TCase
    {
        CCpuIdFacts facts;
        const char* line;
        const char* features;
    };
    // With the same bits, the expected words differ by vendor: ECX bits 7 and 9 give EST and SSSE3
    // only for Intel, and the extended words appear only for AMD. Every word ends in a blank. The
    // Intel brand's trailing blanks are absent from its expected line.
    const TCase cases[] = {
        {Cpu("GenuineIntel", allEdx, allEcx, amdExtended, "Intel(R) Core(TM) i7 CPU         "),
         "CPU: Intel(R) Core(TM) i7 CPU (GenuineIntel)\n", "FPU MMX SSE SSE2 SSE3 SSSE3 EST HTT "},
        {Cpu("AuthenticAMD", allEdx, allEcx, amdExtended, "AMD Athlon(tm) 64"),
         "CPU: AMD Athlon(tm) 64 (AuthenticAMD)\n", "FPU MMX SSE SSE2 SSE3 HTT 3DNow! Ex3DNow! MmxExt "},
        {Cpu("CentaurHauls", allEdx, allEcx, amdExtended, nullptr), "CPU: CentaurHauls\n",
         "FPU MMX SSE SSE2 SSE3 HTT "},
        {Cpu("GenuineIntel", 1u << 0, 0, 0, nullptr), "CPU: GenuineIntel\n", "FPU "},
        {Cpu("AuthenticAMD", 0, 0, 1u << 22, nullptr), "CPU: AuthenticAMD\n", "MmxExt "},
    };
    for (const TCase& c : cases)
    {
        EXPECT_EQ(BuildCpuLine(c.facts), c.line);
        EXPECT_EQ(BuildCpuFeatures(c.facts), c.features) << c.line;
    }
    // Without leaf 1 there are no leaf-1 words.
    CCpuIdFacts old = Cpu("GenuineIntel", allEdx, allEcx, 0, nullptr);
    // The extended bits are 0 here, so the empty result can come only from the leaf check ignoring
    // the leaf-1 bits.
    old.maxLeaf = 0;
    EXPECT_EQ(BuildCpuFeatures(old), "");
}

// The first three lines must carry these prefixes in this order. The OS line is found by its text,
// and the line after it must be the administrator line. Frequency and screensaver lines only need
// to be present. The size check keeps the prefix loop's indexing in range.
TEST(SystemLog, WritesTheSystemBlockInOrder)
{
    CLogCapture log;
    CD3DApplication app;
    app.LogSystemInformation();
    const std::vector<std::string> lines = log.GetLines();
    const std::vector<std::string> prefixes = {"Local date/time: ", "CPU: ", " features: "};
    ASSERT_GE(lines.size(), 6u);
    for (size_t i = 0; i < prefixes.size(); ++i)
        EXPECT_EQ(lines[i].compare(0, prefixes[i].size(), prefixes[i]), 0) << lines[i];
    const int os = log.FindLineStarting(GetOsNameString());
    // FindLineStarting gives -1 when no line matches; asserting here stops the test before
    // lines[os + 1] is read.
    ASSERT_NE(os, -1);
    EXPECT_TRUE(lines[os + 1] == "User has administrative rights: yes" ||
                lines[os + 1] == "User has administrative rights: no");
    EXPECT_NE(log.FindLineStarting(" core 0 frequency: current "), -1);
    EXPECT_NE(log.FindLineStarting("Screensaver active: "), -1);
    EXPECT_NE(log.FindLineStarting("Screensaver timeout: "), -1);
}

TEST(SystemLog, AdapterBlockSplitsTheDriverVersion)
{
    D3DADAPTER_IDENTIFIER9 identifier;
    memset(&identifier, 0, sizeof(identifier));
    // Texts that fill their arrays without a terminator stay inside them.
    memset(identifier.Description, 'D', sizeof(identifier.Description));
    memset(identifier.Driver, 'r', sizeof(identifier.Driver));
    identifier.VendorId = 4318;
    identifier.DeviceId = 1741;
    identifier.SubSysId = 0x12345678;
    identifier.Revision = 161;
    identifier.WHQLLevel = 1;
    // Product and version come from the high part's two halves: 8 is the high word and 21 the low
    // word. The low part's high word 13 completes "Version: 21.13", and its low word 9135 is the
    // build.
    identifier.DriverVersion.HighPart = (8 << 16) | 21;
    identifier.DriverVersion.LowPart = (13 << 16) | 9135;

    CLogCapture log;
    CD3DApplication app;
    // 512 << 20 bytes is expected as "512MB", megabytes taken by a 20-bit shift.
    app.m_dwVideoMemory = 512u << 20;
    app.LogAdapterDescription(identifier);
    // Each identifier number is logged in decimal and then in hex in parentheses, e.g. 4318 and
    // 10de. The unterminated texts are expected one character short of their arrays.
    const std::vector<std::string> expected = {
        "Adapter description: " + std::string(sizeof(identifier.Description) - 1, 'D'),
        "Free video memory: 512MB",
        "Chipset VendorId: 4318(10de)",
        "Chipset DeviceId: 1741(6cd)",
        "Chipset SubSysId: 305419896(12345678)",
        "Chipset Revision: 161(a1)",
        "Driver description: " + std::string(sizeof(identifier.Driver) - 1, 'r'),
        "Driver WHQLLevel: 1",
        "Product ID: 8",
        "Version: 21.13",
        "Build: 9135",
    };
    EXPECT_EQ(log.GetLines(), expected);
}

TEST(SystemLog, CapsLinesNameEveryMemberInOrder)
{
    CD3DApplication app;
    // The caps are zeroed, so only the members set below have values other than 0 to look for in
    // the text.
    memset(&app.m_d3dCaps, 0, sizeof(app.m_d3dCaps));
    app.m_d3dCaps.Caps2 = 7;
    app.m_d3dCaps.MaxTextureWidth = 16384;
    app.m_d3dCaps.MaxVertexW = 1.5f;
    app.m_d3dCaps.GuardBandLeft = -2.0f;
    app.m_d3dCaps.GuardBandTop = -3.0f;
    app.m_d3dCaps.GuardBandRight = 2.0f;
    app.m_d3dCaps.GuardBandBottom = 3.0f;
    app.m_d3dCaps.VertexShaderVersion = D3DVS_VERSION(3, 0);
    app.m_d3dCaps.PixelShaderVersion = D3DPS_VERSION(2, 1);
    app.m_d3dCaps.VS20Caps.NumTemps = -4;
    app.m_d3dCaps.MaxPixelShader30InstructionSlots = 512;
    // Members the block leaves out.
    app.m_d3dCaps.DeviceType = D3DDEVTYPE_HAL;
    // Both are set to nonzero values, so if the block printed either member the line count would
    // no longer match the names.
    app.m_d3dCaps.PresentationIntervals = 0x80000001;

    CLogCapture log;
    app.LogDeviceCaps();
    const std::vector<std::string> lines = log.GetLines();
    const char* const names[] = {
        "Caps", "Caps2", "Caps3", "CursorCaps", "DevCaps", "PrimitiveMiscCaps", "RasterCaps", "ZCmpCaps",
        "SrcBlendCaps", "DestBlendCaps", "AlphaCmpCaps", "ShadeCaps", "TextureCaps", "TextureFilterCaps",
        "CubeTextureFilterCaps", "VolumeTextureFilterCaps", "TextureAddressCaps", "VolumeTextureAddressCaps",
        "LineCaps", "MaxTextureWidth", "MaxTextureHeight", "MaxVolumeExtent", "MaxTextureRepeat",
        "MaxTextureAspectRatio", "MaxAnisotropy", "MaxVertexW", "GuardBand Left,Top,Right,Botton", "ExtentsAdjust",
        "StencilCaps", "FVFCaps", "TextureOpCaps", "MaxTextureBlendStages", "MaxSimultaneousTextures",
        "VertexProcessingCaps", "MaxActiveLights", "MaxUserClipPlanes", "MaxVertexBlendMatrices",
        "MaxVertexBlendMatrixIndex", "MaxPointSize", "MaxPrimitiveCount", "MaxVertexIndex", "MaxStreams",
        "MaxStreamStride", "VertexShaderVersion", "MaxVertexShaderConst", "PixelShaderVersion",
        "PixelShader1xMaxValue", "DevCaps2", "MasterAdapterOrdinal", "AdapterOrdinalInGroup",
        "NumberOfAdaptersInGroup", "DeclTypes", "NumSimultaneousRTs", "StretchRectFilterCaps", "VS20Caps.Caps",
        "VS20Caps.DynamicFlowControlDepth", "VS20Caps.NumTemps", "VS20Caps.StaticFlowControlDepth",
        "PS20Caps.Caps", "PS20Caps.DynamicFlowControlDepth", "PS20Caps.NumTemps", "PS20Caps.StaticFlowControlDepth",
        "PS20Caps.NumInstructionSlots", "VertexTextureFilterCaps", "MaxVShaderInstructionsExecuted",
        "MaxPShaderInstructionsExecuted", "MaxVertexShader30InstructionSlots", "MaxPixelShader30InstructionSlots",
    };
    // Both the count and the order must match: line i must begin with names[i] followed by " = ",
    // which the compare length covers with its extra 3.
    ASSERT_EQ(lines.size(), sizeof(names) / sizeof(names[0]));
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].compare(0, strlen(names[i]) + 3, std::string(names[i]) + " = "), 0) << lines[i];

    // Floats are expected with six decimals. The four guard-band values share one comma-separated
    // line. Shader versions are expected as major.minor, e.g. D3DVS_VERSION(3, 0) as 3.0. NumTemps
    // keeps its sign, printing -4.
    for (const char* line : {"Caps2 = 7", "MaxTextureWidth = 16384", "MaxVertexW = 1.500000",
                             "GuardBand Left,Top,Right,Botton = -2.000000,-3.000000,2.000000,3.000000",
                             "VertexShaderVersion = 3.0", "PixelShaderVersion = 2.1", "VS20Caps.NumTemps = -4",
                             "MaxPixelShader30InstructionSlots = 512"})
        EXPECT_TRUE(log.HasLine(line)) << line;
}
