// The system block of the log, the adapter block and the device caps lines.
#include "D3DApplication/SystemInformation.h"

#include <powrprof.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#if defined(_MSC_VER)
#include <intrin.h>
#else
#include <cpuid.h>
#endif

#include "D3DApplication/DesktopShell.h"
#include "D3DApplication/d3dapp.h"
#include "Utils/Log.h"
#include "Utils/Timer.h"
#include "Utils/WindowsHelpers.h"

namespace
{
// Fills registers with EAX, EBX, ECX and EDX in that order, the same under both compilers.
void CpuId(unsigned leaf, unsigned registers[4])
{
#if defined(_MSC_VER)
    int values[4];
    __cpuid(values, static_cast<int>(leaf));
    for (int i = 0; i < 4; ++i)
        registers[i] = static_cast<unsigned>(values[i]);
#else
    __cpuid(leaf, registers[0], registers[1], registers[2], registers[3]);
#endif
}

// An exact, case-sensitive comparison of the vendor text.
bool IsVendor(const CCpuIdFacts& facts, const char* vendor)
{
    return strcmp(facts.vendor, vendor) == 0;
}

// Appends to a fixed buffer, cutting at its end.
void Append(char* pBuffer, const char* text)
{
    const size_t used = strlen(pBuffer);
    if (used + 1 >= OsNameLength)
        return;
    strncat(pBuffer, text, OsNameLength - 1 - used);
}

// Looked up at run time, so the program still loads on systems that lack these functions.
typedef void(WINAPI* GetNativeSystemInfoProc)(LPSYSTEM_INFO);
typedef BOOL(WINAPI* GetProductInfoProc)(DWORD, DWORD, DWORD, DWORD, PDWORD);
typedef LONG(WINAPI* RtlGetVersionProc)(OSVERSIONINFOEXW*);

// GetNativeSystemInfo reports the machine's own architecture even for a 32-bit process on 64-bit
// Windows. GetSystemInfo, the fallback when that export is missing, reports the process's view.
WORD NativeArchitecture()
{
    SYSTEM_INFO info;
    memset(&info, 0, sizeof(info));
    HMODULE hKernel = GetModuleHandleA("kernel32.dll");
    GetNativeSystemInfoProc pNative =
        hKernel ? reinterpret_cast<GetNativeSystemInfoProc>(GetProcAddress(hKernel, "GetNativeSystemInfo")) : nullptr;
    if (pNative)
        pNative(&info);
    else
        GetSystemInfo(&info);
    return info.wProcessorArchitecture;
}

struct CProductName
{
    DWORD type;
    const char* name;
};

// Editions of Windows 10 and 11 by product type.
const CProductName s_Windows10Editions[] = {
    {4, "Enterprise"},
    {27, "Enterprise N"},
    {48, "Pro"},
    {49, "Pro N"},
    {70, "Enterprise E"},
    {72, "Enterprise Evaluation "},
    {84, "Enterprise N Evaluation "},
    {98, "Home N"},
    {99, "Home China"},
    {100, "Home Single Language"},
    {101, "Home"},
    {121, "Education"},
    {122, "Education N"},
    {123, "IoT Core"},
    {125, "Enterprise 2015 LTSB "},
    {126, "Enterprise 2015 LTSB N"},
    {129, "Enterprise 2015 LTSB Evaluation"},
    {130, "nterprise 2015 LTSB N Evaluation"},
    {161, "Pro for Workstations"},
    {162, "Pro for Workstations N"},
};

// Editions of Windows Vista to 8.1 by product type.
const CProductName s_Windows6Editions[] = {
    {1, "Ultimate Edition"},
    {2, "Home Basic Edition"},
    {3, "Home Premium Edition"},
    {4, "Enterprise Edition"},
    {6, "Business Edition"},
    {7, "Standard Edition"},
    {8, "Datacenter Edition"},
    {9, "Small Business Server"},
    {10, "Enterprise Edition"},
    {11, "Starter Edition"},
    {12, "Datacenter Edition (core installation)"},
    {13, "Standard Edition (core installation)"},
    {14, "Enterprise Edition (core installation)"},
    {15, "Enterprise Edition for Itanium-based Systems"},
    {17, "Web Server Edition"},
    {18, "Cluster Server Edition"},
    {25, "Small Business Server Premium Edition"},
    {48, "Professional"},
};

// The first entry with the type wins. An unknown type gives "", so Append adds nothing.
template <size_t Count>
const char* FindEdition(const CProductName (&table)[Count], DWORD type)
{
    for (const CProductName& entry : table)
    {
        if (entry.type == type)
            return entry.name;
    }
    return "";
}

// Minor version 2 covers the Server 2003 family and XP x64, 1 is XP and 0 is 2000; any other minor
// version adds nothing. For minor version 2, the R2 metric is checked before the suite bits.
void AppendWindows5Name(const COsFacts& facts, char* pBuffer)
{
    const OSVERSIONINFOEXA& v = facts.version;
    const bool bWorkstation = v.wProductType == VER_NT_WORKSTATION;
    if (v.dwMinorVersion == 2)
    {
        if (facts.nServerR2)
            Append(pBuffer, "Windows Server 2003 R2, ");
        else if (v.wSuiteMask & VER_SUITE_STORAGE_SERVER)
            Append(pBuffer, "Windows Storage Server 2003");
        else if (v.wSuiteMask & VER_SUITE_WH_SERVER)
            Append(pBuffer, "Windows Home Server");
        else if (bWorkstation && facts.wArchitecture == PROCESSOR_ARCHITECTURE_AMD64)
            Append(pBuffer, "Windows XP Professional x64 Edition");
        else
            Append(pBuffer, "Windows Server 2003, ");

        // Only servers get an edition after the product name. Under IA64 with neither the
        // datacenter nor the enterprise bit set, none is added.
        if (!bWorkstation)
        {
            if (facts.wArchitecture == PROCESSOR_ARCHITECTURE_IA64)
            {
                if (v.wSuiteMask & VER_SUITE_DATACENTER)
                    Append(pBuffer, "Datacenter Edition for Itanium-based Systems");
                else if (v.wSuiteMask & VER_SUITE_ENTERPRISE)
                    Append(pBuffer, "Enterprise Edition for Itanium-based Systems");
            }
            else if (facts.wArchitecture == PROCESSOR_ARCHITECTURE_AMD64)
            {
                if (v.wSuiteMask & VER_SUITE_DATACENTER)
                    Append(pBuffer, "Datacenter x64 Edition");
                else if (v.wSuiteMask & VER_SUITE_ENTERPRISE)
                    Append(pBuffer, "Enterprise x64 Edition");
                else
                    Append(pBuffer, "Standard x64 Edition");
            }
            else
            {
                if (v.wSuiteMask & VER_SUITE_COMPUTE_SERVER)
                    Append(pBuffer, "Compute Cluster Edition");
                else if (v.wSuiteMask & VER_SUITE_DATACENTER)
                    Append(pBuffer, "Datacenter Edition");
                else if (v.wSuiteMask & VER_SUITE_ENTERPRISE)
                    Append(pBuffer, "Enterprise Edition");
                else if (v.wSuiteMask & VER_SUITE_BLADE)
                    Append(pBuffer, "Web Edition");
                else
                    Append(pBuffer, "Standard Edition");
            }
        }
    }
    else if (v.dwMinorVersion == 1)
    {
        Append(pBuffer, "Windows XP ");
        Append(pBuffer, (v.wSuiteMask & VER_SUITE_PERSONAL) ? "Home Edition" : "Professional");
    }
    else if (v.dwMinorVersion == 0)
    {
        Append(pBuffer, "Windows 2000 ");
        if (bWorkstation)
            Append(pBuffer, "Professional");
        else if (v.wSuiteMask & VER_SUITE_DATACENTER)
            Append(pBuffer, "Datacenter Server");
        else if (v.wSuiteMask & VER_SUITE_ENTERPRISE)
            Append(pBuffer, "Advanced Server");
        else
            Append(pBuffer, "Server");
    }
}

// One line of the caps block: a member of D3DCAPS9 by offset.
enum class ECapsType
{
    // Chooses how a caps member is read and printed: %u, %i or %f.
    Dword,
    Int,
    Float
};

// name is the member path as text, and offset is its byte position inside D3DCAPS9.
struct CCapsLine
{
    const char* name;
    size_t offset;
    ECapsType type;
};

#define CAPS_DWORD(member) {#member, offsetof(D3DCAPS9, member), ECapsType::Dword}
#define CAPS_INT(member) {#member, offsetof(D3DCAPS9, member), ECapsType::Int}
#define CAPS_FLOAT(member) {#member, offsetof(D3DCAPS9, member), ECapsType::Float}

// The members before the guard band, in the structure's order.
const CCapsLine s_CapsBeforeGuardBand[] = {
    CAPS_DWORD(Caps),
    CAPS_DWORD(Caps2),
    CAPS_DWORD(Caps3),
    CAPS_DWORD(CursorCaps),
    CAPS_DWORD(DevCaps),
    CAPS_DWORD(PrimitiveMiscCaps),
    CAPS_DWORD(RasterCaps),
    CAPS_DWORD(ZCmpCaps),
    CAPS_DWORD(SrcBlendCaps),
    CAPS_DWORD(DestBlendCaps),
    CAPS_DWORD(AlphaCmpCaps),
    CAPS_DWORD(ShadeCaps),
    CAPS_DWORD(TextureCaps),
    CAPS_DWORD(TextureFilterCaps),
    CAPS_DWORD(CubeTextureFilterCaps),
    CAPS_DWORD(VolumeTextureFilterCaps),
    CAPS_DWORD(TextureAddressCaps),
    CAPS_DWORD(VolumeTextureAddressCaps),
    CAPS_DWORD(LineCaps),
    CAPS_DWORD(MaxTextureWidth),
    CAPS_DWORD(MaxTextureHeight),
    CAPS_DWORD(MaxVolumeExtent),
    CAPS_DWORD(MaxTextureRepeat),
    CAPS_DWORD(MaxTextureAspectRatio),
    CAPS_DWORD(MaxAnisotropy),
    CAPS_FLOAT(MaxVertexW),
};

// From ExtentsAdjust to MaxStreamStride.
const CCapsLine s_CapsBeforeVertexShaderVersion[] = {
    CAPS_FLOAT(ExtentsAdjust),
    CAPS_DWORD(StencilCaps),
    CAPS_DWORD(FVFCaps),
    CAPS_DWORD(TextureOpCaps),
    CAPS_DWORD(MaxTextureBlendStages),
    CAPS_DWORD(MaxSimultaneousTextures),
    CAPS_DWORD(VertexProcessingCaps),
    CAPS_DWORD(MaxActiveLights),
    CAPS_DWORD(MaxUserClipPlanes),
    CAPS_DWORD(MaxVertexBlendMatrices),
    CAPS_DWORD(MaxVertexBlendMatrixIndex),
    CAPS_FLOAT(MaxPointSize),
    CAPS_DWORD(MaxPrimitiveCount),
    CAPS_DWORD(MaxVertexIndex),
    CAPS_DWORD(MaxStreams),
    CAPS_DWORD(MaxStreamStride),
};

// The only member between the vertex and pixel shader versions, which LogDeviceCaps prints by
// hand.
const CCapsLine s_CapsAfterVertexShaderVersion[] = {
    CAPS_DWORD(MaxVertexShaderConst),
};

// From PixelShader1xMaxValue to the end.
const CCapsLine s_CapsAfterPixelShaderVersion[] = {
    CAPS_FLOAT(PixelShader1xMaxValue),
    CAPS_DWORD(DevCaps2),
    CAPS_DWORD(MasterAdapterOrdinal),
    CAPS_DWORD(AdapterOrdinalInGroup),
    CAPS_DWORD(NumberOfAdaptersInGroup),
    CAPS_DWORD(DeclTypes),
    CAPS_DWORD(NumSimultaneousRTs),
    CAPS_DWORD(StretchRectFilterCaps),
    CAPS_DWORD(VS20Caps.Caps),
    CAPS_INT(VS20Caps.DynamicFlowControlDepth),
    CAPS_INT(VS20Caps.NumTemps),
    CAPS_INT(VS20Caps.StaticFlowControlDepth),
    CAPS_DWORD(PS20Caps.Caps),
    CAPS_INT(PS20Caps.DynamicFlowControlDepth),
    CAPS_INT(PS20Caps.NumTemps),
    CAPS_INT(PS20Caps.StaticFlowControlDepth),
    CAPS_INT(PS20Caps.NumInstructionSlots),
    CAPS_DWORD(VertexTextureFilterCaps),
    CAPS_DWORD(MaxVShaderInstructionsExecuted),
    CAPS_DWORD(MaxPShaderInstructionsExecuted),
    CAPS_DWORD(MaxVertexShader30InstructionSlots),
    CAPS_DWORD(MaxPixelShader30InstructionSlots),
};

#undef CAPS_DWORD
#undef CAPS_INT
#undef CAPS_FLOAT

// Reads each member at its byte offset from the start of caps and casts to the type the table
// gives. That type must match the member's real type, or the printed value is wrong.
template <size_t Count>
void LogCapsLines(const D3DCAPS9& caps, const CCapsLine (&lines)[Count])
{
    const char* pBase = reinterpret_cast<const char*>(&caps);
    for (const CCapsLine& line : lines)
    {
        const void* pValue = pBase + line.offset;
        switch (line.type)
        {
        case ECapsType::Dword:
            CLog::Printf(&g_Log, "%s = %u\n", line.name, static_cast<unsigned>(*static_cast<const DWORD*>(pValue)));
            break;
        case ECapsType::Int:
            CLog::Printf(&g_Log, "%s = %i\n", line.name, *static_cast<const INT*>(pValue));
            break;
        case ECapsType::Float:
            CLog::Printf(&g_Log, "%s = %f\n", line.name, *static_cast<const float*>(pValue));
            break;
        }
    }
}

#pragma pack(push, 4)
// PROCESSOR_POWER_INFORMATION, laid out here: not every header set declares it.
struct CProcessorPower
{
    // The fields must stay in this order and size. CallNtPowerInformation fills consecutive
    // 24-byte records, and the log reads the current and maximum MHz fields by position.
    uint32_t number;
    uint32_t maxMhz;
    uint32_t currentMhz;
    uint32_t mhzLimit;
    uint32_t maxIdleState;
    uint32_t currentIdleState;
};
#pragma pack(pop)
// Keeps indexing power[i] in step with the records the system writes.
static_assert(sizeof(CProcessorPower) == 24, "the processor power record is 24 bytes");
}  // namespace

// ---------------------------------------------------------------------------
// Processor

CCpuIdFacts ReadCpuIdFacts()
{
    // Zeroed first, so leaves the processor lacks read as 0 and the copied texts stay terminated.
    // The vendor text is built from EBX, EDX and ECX in that order. The brand needs leaves
    // 0x80000002 to 0x80000004, at 16 bytes each, 48 in all.
    CCpuIdFacts facts;
    memset(&facts, 0, sizeof(facts));
    unsigned r[4];
    CpuId(0, r);
    facts.maxLeaf = r[0];
    memcpy(facts.vendor, &r[1], 4);
    memcpy(facts.vendor + 4, &r[3], 4);
    memcpy(facts.vendor + 8, &r[2], 4);
    if (facts.maxLeaf >= 1)
    {
        CpuId(1, r);
        facts.leaf1Ecx = r[2];
        facts.leaf1Edx = r[3];
    }
    CpuId(0x80000000u, r);
    facts.maxExtendedLeaf = r[0];
    if (facts.maxExtendedLeaf >= 0x80000001u)
    {
        CpuId(0x80000001u, r);
        facts.extended1Edx = r[3];
    }
    if (facts.maxExtendedLeaf >= 0x80000004u)
    {
        for (unsigned i = 0; i < 3; ++i)
        {
            CpuId(0x80000002u + i, r);
            memcpy(facts.brand + i * 16, r, 16);
        }
    }
    return facts;
}

std::string BuildCpuLine(const CCpuIdFacts& facts)
{
    if (facts.maxExtendedLeaf >= 0x80000004u)
    {
        // A brand can fill all 48 bytes without a terminator, so strnlen bounds it. Trailing
        // spaces are trimmed; leading ones are kept.
        std::string brand(facts.brand, strnlen(facts.brand, sizeof(facts.brand)));
        while (!brand.empty() && brand.back() == ' ')
            brand.pop_back();
        return "CPU: " + brand + " (" + facts.vendor + ")\n";
    }
    return std::string("CPU: ") + facts.vendor + "\n";
}

// Each feature name is followed by a space. The result is empty when there is no leaf 1 and the
// vendor is not AMD.
std::string BuildCpuFeatures(const CCpuIdFacts& facts)
{
    const bool bIntel = IsVendor(facts, "GenuineIntel");
    const bool bAmd = IsVendor(facts, "AuthenticAMD");
    std::string features;
    if (facts.maxLeaf >= 1)
    {
        const unsigned edx = facts.leaf1Edx;
        const unsigned ecx = facts.leaf1Ecx;
        if (edx & (1u << 0))
            features += "FPU ";
        if (edx & (1u << 23))
            features += "MMX ";
        if (edx & (1u << 25))
            features += "SSE ";
        if (edx & (1u << 26))
            features += "SSE2 ";
        if (ecx & (1u << 0))
            features += "SSE3 ";
        // These two bits are reported only when the vendor text is the Intel one.
        if (bIntel && (ecx & (1u << 9)))
            features += "SSSE3 ";
        if (bIntel && (ecx & (1u << 7)))
            features += "EST ";
        if (edx & (1u << 28))
            features += "HTT ";
    }
    // The extended feature bits are read only for the AMD vendor text.
    if (bAmd && facts.maxExtendedLeaf >= 0x80000001u)
    {
        const unsigned edx = facts.extended1Edx;
        if (edx & (1u << 31))
            features += "3DNow! ";
        if (edx & (1u << 30))
            features += "Ex3DNow! ";
        if (edx & (1u << 22))
            features += "MmxExt ";
    }
    return features;
}

// ---------------------------------------------------------------------------
// Windows

COsFacts ReadOsFacts()
{
    COsFacts facts;
    memset(&facts, 0, sizeof(facts));
    facts.version.dwOSVersionInfoSize = sizeof(facts.version);
    // The size field is set to the extended structure, so GetVersionExA also fills the product
    // type and suite mask.
    facts.bVersionKnown = GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&facts.version)) != FALSE;
    facts.wArchitecture = NativeArchitecture();
    HMODULE hKernel = GetModuleHandleA("kernel32.dll");
    GetProductInfoProc pProductInfo =
        hKernel ? reinterpret_cast<GetProductInfoProc>(GetProcAddress(hKernel, "GetProductInfo")) : nullptr;
    // Without GetProductInfo, or without a version, dwProductType stays 0. No table entry has 0,
    // so no edition is added.
    if (pProductInfo && facts.bVersionKnown)
        pProductInfo(facts.version.dwMajorVersion, facts.version.dwMinorVersion, 0, 0, &facts.dwProductType);
    facts.nServerR2 = GetSystemMetrics(SM_SERVERR2);
    return facts;
}

// Returns 0 with an empty buffer for an unknown version or anything before NT 5; otherwise it
// returns 1. For example, major 10, minor 0, workstation, build 22631, product type 48, AMD64 and
// no service pack gives "Microsoft Windows 11 Pro (build 22631), 64-bit".
int BuildOsName(const COsFacts& facts, char* pBuffer)
{
    pBuffer[0] = '\0';
    // An unknown version is a failure, not an empty name.
    if (!facts.bVersionKnown)
        return 0;
    const OSVERSIONINFOEXA& v = facts.version;
    if (v.dwPlatformId != VER_PLATFORM_WIN32_NT || v.dwMajorVersion < 5)
        return 0;

    const bool bWorkstation = v.wProductType == VER_NT_WORKSTATION;
    Append(pBuffer, "Microsoft ");
    if (v.dwMajorVersion == 10)
    {
        // Under major version 10, a minor version other than 0 gets only the edition.
        if (v.dwMinorVersion == 0)
        {
            if (bWorkstation)
                Append(pBuffer, v.dwBuildNumber >= 22000 ? "Windows 11 " : "Windows 10 ");
            else
                Append(pBuffer, "Windows Server 2016 ");
        }
        Append(pBuffer, FindEdition(s_Windows10Editions, facts.dwProductType));
    }
    else if (v.dwMajorVersion == 6)
    {
        switch (v.dwMinorVersion)
        {
        case 0:
            Append(pBuffer, bWorkstation ? "Windows Vista " : "Windows Server 2008 ");
            break;
        case 1:
            Append(pBuffer, bWorkstation ? "Windows 7 " : "Windows Server 2008 R2 ");
            break;
        case 2:
            Append(pBuffer, bWorkstation ? "Windows 8 " : "Windows Server 2008 R2 ");
            break;
        case 3:
            Append(pBuffer, bWorkstation ? "Windows 8.1 " : "Windows Server 2012 R2 ");
            break;
        // Minor versions above 3 get only the edition.
        default:
            break;
        }
        Append(pBuffer, FindEdition(s_Windows6Editions, facts.dwProductType));
    }
    else if (v.dwMajorVersion == 5)
    {
        AppendWindows5Name(facts, pBuffer);
    }

    if (v.szCSDVersion[0])
    {
        Append(pBuffer, " ");
        // The service-pack field may fill its array without a terminator, so it is copied into a
        // buffer one byte longer and terminated there.
        char servicePack[sizeof(v.szCSDVersion) + 1];
        memcpy(servicePack, v.szCSDVersion, sizeof(v.szCSDVersion));
        servicePack[sizeof(v.szCSDVersion)] = '\0';
        Append(pBuffer, servicePack);
    }
    char build[32];
    snprintf(build, sizeof(build), " (build %d)", static_cast<int>(v.dwBuildNumber));
    Append(pBuffer, build);
    // The bitness is added only from version 6 on, and only for AMD64 or x86.
    if (v.dwMajorVersion > 5)
    {
        if (facts.wArchitecture == PROCESSOR_ARCHITECTURE_AMD64)
            Append(pBuffer, ", 64-bit");
        else if (facts.wArchitecture == PROCESSOR_ARCHITECTURE_INTEL)
            Append(pBuffer, ", 32-bit");
    }
    return 1;
}

// pBuffer must hold OsNameLength bytes.
int GetOsName(char* pBuffer)
{
    return BuildOsName(ReadOsFacts(), pBuffer);
}

std::string GetOsNameString()
{
    char name[OsNameLength];
    if (!GetOsName(name))
        return "Unsupported Windows version";
    return name;
}

// RtlGetVersion reports the system's true version whatever the program's compatibility manifest
// says. The library is freed as soon as the call returns.
int GetOsVersion(OSVERSIONINFOEXA* pVersion)
{
    HMODULE hNtdll = LoadLibraryA("ntdll.dll");
    if (!hNtdll)
        return 0;
    RtlGetVersionProc pRtlGetVersion = reinterpret_cast<RtlGetVersionProc>(GetProcAddress(hNtdll, "RtlGetVersion"));
    if (!pRtlGetVersion)
    {
        FreeLibrary(hNtdll);
        return 0;
    }
    OSVERSIONINFOEXW info;
    memset(&info, 0, sizeof(info));
    info.dwOSVersionInfoSize = sizeof(info);
    pRtlGetVersion(&info);
    FreeLibrary(hNtdll);

    pVersion->dwOSVersionInfoSize = 156;
    // Only the version numbers, the platform and the service-pack text are filled here; the
    // caller's other fields are left as they were.
    pVersion->dwMajorVersion = info.dwMajorVersion;
    pVersion->dwMinorVersion = info.dwMinorVersion;
    pVersion->dwBuildNumber = info.dwBuildNumber;
    pVersion->dwPlatformId = info.dwPlatformId;
    // The service-pack text is ASCII: the low byte of each character.
    for (size_t i = 0; i < sizeof(pVersion->szCSDVersion); ++i)
    {
        pVersion->szCSDVersion[i] = static_cast<char>(info.szCSDVersion[i] & 0xFF);
        if (!info.szCSDVersion[i])
            break;
    }
    pVersion->szCSDVersion[sizeof(pVersion->szCSDVersion) - 1] = '\0';
    return 1;
}

bool IsWindows7OrLater()
{
    OSVERSIONINFOA version;
    memset(&version, 0, sizeof(version));
    version.dwOSVersionInfoSize = sizeof(version);
    // Major * 100 + minor: 6.0 gives 600, which is not later; 6.1 gives 601, which is. 5.2 gives
    // 502.
    return GetVersionExA(&version) && version.dwPlatformId == VER_PLATFORM_WIN32_NT &&
           version.dwMajorVersion * 100 + version.dwMinorVersion > 600;
}

bool IsDesktopCompositionEnabled()
{
    return GetWindowsDesktopShell()->IsCompositionEnabled();
}

bool Is64BitWindows()
{
    // Only AMD64 counts, so other 64-bit architectures give false.
    return NativeArchitecture() == PROCESSOR_ARCHITECTURE_AMD64;
}

// ---------------------------------------------------------------------------
// Log blocks

void CD3DApplication::LogSystemInformation()
{
    SYSTEMTIME now;
    GetCurrentLocalTime(&now);
    // Prints day.month.year, then the day-of-week number, then the time.
    CLog::Printf(&g_Log, "Local date/time: %02u.%02u.%02u %02u %02u:%02u:%02u\n", now.wDay, now.wMonth, now.wYear,
                 now.wDayOfWeek, now.wHour, now.wMinute, now.wSecond);

    const CCpuIdFacts cpu = ReadCpuIdFacts();
    CLog::Printf(&g_Log, "%s", BuildCpuLine(cpu).c_str());
    const std::string features = BuildCpuFeatures(cpu);
    if (!features.empty())
        CLog::Printf(&g_Log, " features: %s\n", features.c_str());

    SYSTEM_INFO system;
    GetSystemInfo(&system);
    // A reported count of zero is treated as one, so the buffer is never empty because of it.
    const DWORD processors = system.dwNumberOfProcessors ? system.dwNumberOfProcessors : 1;
    std::vector<CProcessorPower> power;
    try
    {
        power.resize(processors);
    }
    catch (const std::bad_alloc&)
    {
        // When allocation fails, the vector stays empty and the whole frequency block, the
        // measured clock included, is skipped.
        power.clear();
    }
    if (!power.empty())
    {
        const LONG status =
            CallNtPowerInformation(ProcessorInformation, nullptr, 0, power.data(),
                                   static_cast<ULONG>(power.size() * sizeof(CProcessorPower)));
        // Status 0 is success; on any other status the code is logged in hex, followed by a
        // measured clock estimate.
        if (status == 0)
        {
            for (DWORD i = 0; i < processors; ++i)
                CLog::Printf(&g_Log, " core %i frequency: current %u Mhz, maximum %u Mhz\n", static_cast<int>(i),
                             power[i].currentMhz, power[i].maxMhz);
        }
        else
        {
            CLog::Printf(&g_Log, "CallNtPowerInformation call failed (error: %x).\n", static_cast<unsigned>(status));
            CLog::Printf(&g_Log, "CPU ~ %i Mhz.\n", MeasureCpuClock());
        }
    }

    CLog::Printf(&g_Log, "%s\n", GetOsNameString().c_str());
    // The screensaver lines appear only when each query succeeds.
    CLog::Printf(&g_Log, "User has administrative rights: %s\n", IsUserAdministrator() ? "yes" : "no");

    BOOL bActive = FALSE;
    if (SystemParametersInfoA(SPI_GETSCREENSAVEACTIVE, 0, &bActive, 0))
        CLog::Printf(&g_Log, "Screensaver active: %s\n", bActive ? "yes" : "no");
    int timeout = 0;
    if (SystemParametersInfoA(SPI_GETSCREENSAVETIMEOUT, 0, &timeout, 0))
        CLog::Printf(&g_Log, "Screensaver timeout: %i\n", timeout);
}

// identifier comes by value, so terminating its texts changes only this copy.
void CD3DApplication::LogAdapterDescription(D3DADAPTER_IDENTIFIER9 identifier)
{
    // The identifier's texts are fixed arrays: never read past them.
    identifier.Description[sizeof(identifier.Description) - 1] = '\0';
    identifier.Driver[sizeof(identifier.Driver) - 1] = '\0';
    // With HighPart 0x0001000F and LowPart 0x00020003, the log shows Product ID 1, Version 15.2
    // and Build 3.
    const unsigned high = static_cast<unsigned>(identifier.DriverVersion.HighPart);
    const unsigned low = static_cast<unsigned>(identifier.DriverVersion.LowPart);
    CLog::Printf(&g_Log, "Adapter description: %s\n", identifier.Description);
    // Bytes divided by 1048576 give whole megabytes, rounded down.
    CLog::Printf(&g_Log, "Free video memory: %uMB\n", static_cast<unsigned>(GetVideoMemorySize() / 1048576));
    CLog::Printf(&g_Log, "Chipset VendorId: %u(%x)\n", static_cast<unsigned>(identifier.VendorId),
                 static_cast<unsigned>(identifier.VendorId));
    CLog::Printf(&g_Log, "Chipset DeviceId: %u(%x)\n", static_cast<unsigned>(identifier.DeviceId),
                 static_cast<unsigned>(identifier.DeviceId));
    CLog::Printf(&g_Log, "Chipset SubSysId: %u(%x)\n", static_cast<unsigned>(identifier.SubSysId),
                 static_cast<unsigned>(identifier.SubSysId));
    CLog::Printf(&g_Log, "Chipset Revision: %u(%x)\n", static_cast<unsigned>(identifier.Revision),
                 static_cast<unsigned>(identifier.Revision));
    CLog::Printf(&g_Log, "Driver description: %s\n", identifier.Driver);
    CLog::Printf(&g_Log, "Driver WHQLLevel: %u\n", static_cast<unsigned>(identifier.WHQLLevel));
    CLog::Printf(&g_Log, "Product ID: %u\n", high >> 16);
    CLog::Printf(&g_Log, "Version: %u.%u\n", high & 0xFFFF, low >> 16);
    CLog::Printf(&g_Log, "Build: %u\n", low & 0xFFFF);
}

// Follows the member order of D3DCAPS9. Members that table runs cannot print are written by hand
// between the runs: the guard band as one line, and each shader version as bits 8 to 15 dot bits 0
// to 7, so 0xFFFE0300 prints 3.0.
void CD3DApplication::LogDeviceCaps()
{
    const D3DCAPS9& caps = m_d3dCaps;
    LogCapsLines(caps, s_CapsBeforeGuardBand);
    CLog::Printf(&g_Log, "GuardBand Left,Top,Right,Botton = %f,%f,%f,%f\n", caps.GuardBandLeft, caps.GuardBandTop,
                 caps.GuardBandRight, caps.GuardBandBottom);
    LogCapsLines(caps, s_CapsBeforeVertexShaderVersion);
    CLog::Printf(&g_Log, "VertexShaderVersion = %u.%u\n", static_cast<unsigned>((caps.VertexShaderVersion >> 8) & 0xFF),
                 static_cast<unsigned>(caps.VertexShaderVersion & 0xFF));
    LogCapsLines(caps, s_CapsAfterVertexShaderVersion);
    CLog::Printf(&g_Log, "PixelShaderVersion = %u.%u\n", static_cast<unsigned>((caps.PixelShaderVersion >> 8) & 0xFF),
                 static_cast<unsigned>(caps.PixelShaderVersion & 0xFF));
    LogCapsLines(caps, s_CapsAfterPixelShaderVersion);
}
