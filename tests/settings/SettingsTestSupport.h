// What the screensaver file's tests share: the keys they change and put back,
// and paths of the build's programs.
#pragma once

#include <windows.h>

#include <string>

#include "TestSupport/GTest.h"
#include "TestSupport/RegistryFixture.h"

const char* const ProductKey = "Software\\Velmora\\Tarnholm 3D Screensaver";
const char* const MakerKey = "Software\\Velmora";
const char* const InstallerKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tarnholm 3D Screensaver_is1";
const char* const BundleInstallerKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tarnholm 3D Screensaver and Animated Wallpaper_is1";

// The product key and both installers' keys, restored when the object goes.
struct CInstallationKeys
{
    CRegistryKeySnapshot product{HKEY_LOCAL_MACHINE, ProductKey};
    CRegistryKeySnapshot installer{HKEY_LOCAL_MACHINE, InstallerKey};
    CRegistryKeySnapshot bundle{HKEY_LOCAL_MACHINE, BundleInstallerKey};
};

// Writes a REG_SZ text (with its zero) under HKEY_LOCAL_MACHINE.
void SetText(const std::string& subKey, const std::string& name, const std::string& text);
// Removes a value; nothing when it is missing.
void RemoveValue(const std::string& subKey, const std::string& name);
// The REG_SZ text of a value without its zero; "<missing>" when absent.
std::string GetText(const std::string& subKey, const std::string& name);

// A fresh empty folder below the working folder, as a full path without a
// trailing backslash.
std::string MakeFullFolder(const std::string& name);
// The build's "bin" folder, with a trailing backslash.
std::string GetBinFolder();
// The name a built program has on disk in this build ("X.exe", or "X.exe.so"
// for a Winelib program).
std::string OnDisk(const std::string& name);

// A settings start without stored settings and without statistics (the
// maker's statistics values put back afterwards); no Direct3D proxy stays
// installed after a case.
class CSettingsStartTest : public testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    CInstallationKeys m_Keys;
    CRegistryValue m_Disable{HKEY_LOCAL_MACHINE, MakerKey, "DisableAnalytics"};
    CRegistryValue m_Guid{HKEY_LOCAL_MACHINE, MakerKey, "ClientGuid"};
    CRegistryValue m_Count{HKEY_LOCAL_MACHINE, MakerKey, "SessionCount"};
};
