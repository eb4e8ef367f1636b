// Facts about the machine for the log: the processor, the Windows edition and
// build, and the helpers that answer version questions. The names are built
// from plain facts by the Build functions, so that every edition can be
// checked without running on it.
#pragma once

#include <windows.h>

#include <string>

// ---- Processor ---------------------------------------------------------------

// What CPUID tells about the processor.
struct CCpuIdFacts
{
    char vendor[13];          // leaf 0: EBX, EDX, ECX
    unsigned maxLeaf;         // leaf 0: EAX
    unsigned maxExtendedLeaf; // leaf 0x80000000: EAX
    unsigned leaf1Ecx;
    unsigned leaf1Edx;
    unsigned extended1Edx;    // leaf 0x80000001: EDX
    char brand[49];           // leaves 0x80000002..4
};

CCpuIdFacts ReadCpuIdFacts();
// "CPU: <brand> (<vendor>)\n", or "CPU: <vendor>\n" without the brand leaves.
std::string BuildCpuLine(const CCpuIdFacts& facts);
// The feature words, each followed by a blank ("FPU MMX SSE ").
std::string BuildCpuFeatures(const CCpuIdFacts& facts);

// ---- Windows -------------------------------------------------------------------

// What Windows tells about itself.
struct COsFacts
{
    bool bVersionKnown;         // GetVersionExA succeeded
    OSVERSIONINFOEXA version;
    WORD wArchitecture;         // native processor architecture
    DWORD dwProductType;        // GetProductInfo; 0 when unknown
    int nServerR2;              // GetSystemMetrics(SM_SERVERR2)
};

const size_t OsNameLength = 256;

COsFacts ReadOsFacts();
// Builds "Microsoft Windows 10 Pro (build 19045), 64-bit" and its kin into the
// buffer (OsNameLength characters, always terminated). 1 when built; 0 when
// the version is unknown or not a Windows NT of version 5 or later.
int BuildOsName(const COsFacts& facts, char* pBuffer);

int GetOsName(char* pBuffer);
// The name, or "Unsupported Windows version".
std::string GetOsNameString();
// The true version through ntdll's RtlGetVersion: size field 156, major,
// minor, build, platform and the service-pack text. 0 when it is missing.
int GetOsVersion(OSVERSIONINFOEXA* pVersion);
bool IsWindows7OrLater();
bool IsDesktopCompositionEnabled();
bool Is64BitWindows();
