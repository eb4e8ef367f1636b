// The screensaver file as a program (its resources, its switches) and the
// run mode's search for and start of the screensaver program, with a stub
// that records how it was started.
#include <windows.h>
#include <shlobj.h>

#include <string>
#include <vector>

#include "MainProgram.h"
#include "SettingsTestSupport.h"
#include "TestSupport/ChildProgram.h"
#include "TestSupport/GTest.h"
#include "TestSupport/MessageBoxAnswerer.h"
#include "TestSupport/TestFiles.h"
#include "Utils/WindowsHelpers.h"

namespace
{
// Blanks in the file name check that paths reach the started program quoted.
const char* const ScrName = "Tarnholm 3D Screensaver.scr";
const char* const StubName = "Stub Program.exe";
// Caps for a loaded machine; a passing run needs a second or two.
const DWORD ChildWaitMs = 120000;

// Returns an empty string both for a missing resource and for an empty one.
std::string ReadResource(HMODULE hModule, LPCSTR name, LPCSTR type)
{
    const void* pData = nullptr;
    DWORD size = 0;
    if (!FindModuleResource(hModule, name, type, &pData, &size))
        return std::string();
    return std::string(static_cast<const char*>(pData), size);
}

// Places a copy of the stub as folder\name.
void PlaceStub(const std::string& folder, const std::string& name)
{
    // FALSE overwrites an earlier copy, so a folder can be reused. The ASSERT ends only this
    // helper, not the calling test.
    ASSERT_TRUE(CopyFileA(GetSiblingProgramPath("MainProgramStub.exe").c_str(), (folder + "\\" + name).c_str(), FALSE))
        << GetLastError();
}

// bStarted needs both the command line and folder lines; bEnded needs a third line that reads
// "ended".
struct TRecord
{
    bool bStarted = false;
    std::string commandLine;
    std::string folder;
    bool bEnded = false;
};
// Splits the text at newlines, and a last line without one still counts. Text without any lines
// leaves every field empty and false.
TRecord ReadRecord(const std::string& folder)
{
    TRecord record;
    const std::string text = TestFiles::ReadFile(folder + "\\stub-record.txt");
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size())
    {
        const size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end == std::string::npos ? text.size() : end + 1;
    }
    record.bStarted = lines.size() >= 2;
    if (record.bStarted)
    {
        record.commandLine = lines[0];
        record.folder = lines[1];
        // Trailing backslashes are trimmed so a current folder reported with one still compares
        // equal to the test's folder paths.
        while (!record.folder.empty() && record.folder.back() == '\\')
            record.folder.pop_back();
    }
    record.bEnded = lines.size() >= 3 && lines[2] == "ended";
    return record;
}

// Every place the search looks at starts empty (the product and installer
// keys, the current folder) and is put back afterwards.
class CRunModeTest : public testing::Test
{
protected:
    // The current folder is saved for TearDown. An empty folder then becomes current, so no
    // candidate finds a stub by chance.
    void SetUp() override
    {
        char current[MAX_PATH] = {};
        GetCurrentDirectoryA(MAX_PATH, current);
        m_Current = current;
        RemoveValue(ProductKey, "AppPath");
        RemoveValue(InstallerKey, "InstallLocation");
        RemoveValue(BundleInstallerKey, "InstallLocation");
        m_Empty = MakeFullFolder("empty");
        SetCurrentDirectoryA(m_Empty.c_str());
    }
    void TearDown() override { SetCurrentDirectoryA(m_Current.c_str()); }

    CInstallationKeys m_Keys;
    std::string m_Current;
    std::string m_Empty;
    // The run mode starts the stub itself.
    CSanitizerPreloadScope m_Preload;
};
}  // namespace

TEST(SettingsProgram, LiesBesideTheScreensaverProgramWithItsResources)
{
    const std::string bin = GetBinFolder();
    ASSERT_TRUE(TestFiles::Exists(bin + OnDisk(ScrName))) << bin;
    EXPECT_TRUE(TestFiles::Exists(bin + OnDisk("Tarnholm 3D Screensaver.exe")));

    // Loaded as a data file only to read its resources; it is freed once they have been read.
    HMODULE hScr = LoadLibraryExA((bin + OnDisk(ScrName)).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
#if defined(__WINE__)
    if (!hScr)
        GTEST_SKIP() << "a Winelib program does not load as a data file";
#endif
    ASSERT_NE(hScr, nullptr) << GetLastError();

    // Resource type 24 is RT_MANIFEST, and id 1 is the manifest Windows reads for an executable.
    const std::string manifest = ReadResource(hScr, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));
    EXPECT_NE(manifest.find("Microsoft.Windows.Common-Controls"), std::string::npos);
    EXPECT_NE(manifest.find("version=\"6.0.0.0\""), std::string::npos);
    EXPECT_NE(manifest.find("<dpiAware xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\">true"),
              std::string::npos);
    EXPECT_NE(manifest.find(">PerMonitorV2</dpiAwareness>"), std::string::npos);
    EXPECT_NE(manifest.find("{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"), std::string::npos) << "Windows 10";
    EXPECT_NE(manifest.find("{e2011457-1546-43c5-a5fe-008deee3d3f0}"), std::string::npos) << "Windows Vista";
    // A 64-bit program that asks for the x86 assembly is refused by Windows.
    EXPECT_EQ(manifest.find("x86"), std::string::npos);

    char title[128] = {};
    EXPECT_GT(LoadStringA(hScr, 1, title, sizeof(title)), 0);
    EXPECT_STREQ(title, "Tarnholm 3D Screensaver");
    EXPECT_FALSE(ReadResource(hScr, MAKEINTRESOURCEA(100), MAKEINTRESOURCEA(14)).empty()) << "icon group 100";

    // Type 10 is RT_RCDATA. The copy in the test program's own resources, id 211, is the
    // reference.
    const std::string languages = ReadResource(hScr, MAKEINTRESOURCEA(11), MAKEINTRESOURCEA(10));
    const std::string source = ReadResource(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(211), MAKEINTRESOURCEA(10));
    ASSERT_FALSE(source.empty());
    EXPECT_TRUE(languages == source) << "RCDATA 11 is resources/Languages.xml byte for byte";
    FreeLibrary(hScr);

    const std::string path = bin + OnDisk(ScrName);
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &handle);
    ASSERT_GT(size, 0u);
    std::vector<char> info(size);
    ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, info.data()));
    VS_FIXEDFILEINFO* pFixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&pFixed), &length));
    // The high and low words give major and minor, so these two fields read as file version
    // 1.0.0.5.
    EXPECT_EQ(pFixed->dwFileVersionMS, 0x00010000u);
    EXPECT_EQ(pFixed->dwFileVersionLS, 0x00000005u);
    EXPECT_EQ(pFixed->dwProductVersionLS, 0x00000005u);
    for (const char* name : {"FileDescription", "InternalName", "ProductName"})
    {
        char* pText = nullptr;
        // 040904B0 is the U.S. English block in Unicode; every one of the three names must be
        // found there.
        ASSERT_TRUE(VerQueryValueA(info.data(), (std::string("\\StringFileInfo\\040904B0\\") + name).c_str(),
                                   reinterpret_cast<void**>(&pText), &length))
            << name;
        EXPECT_STREQ(pText, "Tarnholm 3D Screensaver") << name;
    }
}

TEST_F(CRunModeTest, TheRunSwitchStartsTheProgramBesideTheFileAndOthersDoNot)
{
    const std::string folder = MakeFullFolder("scr run");
    const std::string scr = folder + "\\" + ScrName;
    // The real screensaver file is copied into the folder, with the stub beside it under the main
    // program's name.
    ASSERT_TRUE(CopyFileA((GetBinFolder() + OnDisk(ScrName)).c_str(), scr.c_str(), FALSE)) << GetLastError();
    PlaceStub(folder, "Tarnholm 3D Screensaver.exe");

    // The switches of nothing, the password and a preview of no window end
    // without starting it (the settings switches show the dialog).
    for (const char* other : {"/t", "-p 12", "/a"})
    {
        // The run starts in the stub's own folder, yet these switches must still leave no record.
        const TChildResult result = RunChildProgram(scr, other, folder, ChildWaitMs);
        ASSERT_TRUE(result.bStarted) << other << ": " << result.startError;
        EXPECT_TRUE(result.bFinished) << other;
        EXPECT_EQ(result.exitCode, 0u) << other;
        EXPECT_FALSE(ReadRecord(folder).bStarted) << other;
    }
    // "s" in either case after either mark, and any other letter or none.
    for (const char* run : {"/S", "/s", "-S", "/x", "/"})
    {
        DeleteFileA((folder + "\\stub-record.txt").c_str());
        // The working folder is the empty one, so the stub must be found beside the file and not
        // through the current folder.
        const TChildResult result = RunChildProgram(scr, run, m_Empty, ChildWaitMs);
        ASSERT_TRUE(result.bStarted) << run << ": " << result.startError;
        EXPECT_TRUE(result.bFinished) << run;
        EXPECT_EQ(result.exitCode, 0u) << run;
        const TRecord record = ReadRecord(folder);
        ASSERT_TRUE(record.bStarted) << run;
        EXPECT_TRUE(record.bEnded) << "the file waits for the program";
        // The program is started by its quoted path alone, with no switches passed on, in the
        // file's own folder.
        EXPECT_EQ(record.commandLine, "\"" + folder + "\\Tarnholm 3D Screensaver.exe\"");
        EXPECT_EQ(record.folder, folder);
    }
}

TEST(SettingsProgram, GetFolderOfPathKeepsTheLastBackslash)
{
    // The folder keeps its final backslash, and a bare name gives an empty folder.
    EXPECT_EQ(GetFolderOfPath("C:\\A\\b.exe"), "C:\\A\\");
    EXPECT_EQ(GetFolderOfPath("b.exe"), "");
    EXPECT_EQ(GetFolderOfPath(""), "");
    EXPECT_EQ(GetFolderOfPath("C:\\A\\"), "C:\\A\\");
}

// Each kind of candidate finds the stub and starts it quoted, in the folder
// the installation names, and returns only after it ended.
TEST_F(CRunModeTest, FindsAndStartsTheProgramThroughEachCandidate)
{
    // Each case names the folders to make, which installation values point to them, where the stub
    // lies, and which folder it must run in.
    struct TCase
    {
        const char* what;
        const char* appPathFolder;        // the folders are made below the working folder
        const char* installFolder;
        const char* bundleFolder;
        const char* stubFolder;
        const char* expectedWorkFolder;
    };
    // The fourth row finds the stub through InstallLocation, yet the folder AppPath names, which
    // exists, is still the working folder.
    const TCase cases[] = {
        {"AppPath", "app path", nullptr, nullptr, "app path", "app path"},
        {"InstallLocation", nullptr, "install", nullptr, "install", "install"},
        {"the bundle's InstallLocation", nullptr, nullptr, "bundle", "bundle", "bundle"},
        {"AppPath without the program: the installer's folder, AppPath's working folder", "app path", "install",
         nullptr, "install", "app path"},
        {"the current folder", nullptr, nullptr, nullptr, "current", "current"},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string appPath = c.appPathFolder ? MakeFullFolder(c.appPathFolder) : std::string();
        const std::string install = c.installFolder ? MakeFullFolder(c.installFolder) : std::string();
        const std::string bundle = c.bundleFolder ? MakeFullFolder(c.bundleFolder) : std::string();
        const std::string stub = MakeFullFolder(c.stubFolder);
        PlaceStub(stub, StubName);
        if (c.appPathFolder)
            SetText(ProductKey, "AppPath", appPath);
        if (c.installFolder)
            SetText(InstallerKey, "InstallLocation", install);
        if (c.bundleFolder)
            SetText(BundleInstallerKey, "InstallLocation", bundle);
        // Only the current-folder case changes the working folder; SetUp otherwise left the empty
        // one current.
        if (std::string(c.stubFolder) == "current")
            SetCurrentDirectoryA(stub.c_str());

        EXPECT_EQ(FindMainProgramPath(StubName), stub + "\\" + StubName);
        {
            // Any message box is recorded instead of shown, and none is expected here.
            CMessageBoxAnswerer answerer;
            EXPECT_EQ(RunMainProgram(StubName), 0);
            EXPECT_TRUE(answerer.GetBoxes().empty());
        }
        const TRecord record = ReadRecord(stub);
        ASSERT_TRUE(record.bStarted);
        EXPECT_TRUE(record.bEnded) << "returns only after the program ended";
        EXPECT_EQ(record.commandLine, "\"" + stub + "\\" + StubName + "\"");
        // Turns the case's folder name into the folder made for it.
        const std::string expected = std::string(c.expectedWorkFolder) == "current" ? stub
                                     : std::string(c.expectedWorkFolder) == "app path" ? appPath
                                     : std::string(c.expectedWorkFolder) == "install"  ? install
                                                                                        : bundle;
        EXPECT_EQ(record.folder, expected);

        // Resets what this case changed, so the next one starts as SetUp left things.
        SetCurrentDirectoryA(m_Empty.c_str());
        RemoveValue(ProductKey, "AppPath");
        RemoveValue(InstallerKey, "InstallLocation");
        RemoveValue(BundleInstallerKey, "InstallLocation");
    }
}

TEST_F(CRunModeTest, APathWithBlanksBelowProgramFilesArrivesQuoted)
{
    char programFiles[MAX_PATH] = {};
    ASSERT_TRUE(SHGetSpecialFolderPathA(nullptr, programFiles, CSIDL_PROGRAM_FILES, FALSE));
    const std::string folder = std::string(programFiles) + "\\Tarnholm 3D Screensaver";
    // Tracks whether the folder was made here, so only a folder this test created is removed.
    const bool bMade = CreateDirectoryA(folder.c_str(), nullptr) != FALSE;
    PlaceStub(folder, StubName);
    DeleteFileA((folder + "\\stub-record.txt").c_str());
    {
        CMessageBoxAnswerer answerer;
        RunMainProgram(StubName);
        EXPECT_TRUE(answerer.GetBoxes().empty());
    }
    // The record is read and the files removed before any assertion, so a failure leaves nothing
    // behind in the system folder.
    const TRecord record = ReadRecord(folder);
    DeleteFileA((folder + "\\stub-record.txt").c_str());
    DeleteFileA((folder + "\\" + StubName).c_str());
    if (bMade)
        RemoveDirectoryA(folder.c_str());
    ASSERT_TRUE(record.bStarted);
    EXPECT_EQ(record.commandLine, "\"" + folder + "\\" + StubName + "\"");
    EXPECT_EQ(record.folder, folder);
    EXPECT_TRUE(record.bEnded);
}

TEST_F(CRunModeTest, AStaleAppPathIsNoWorkingFolder)
{
    const std::string install = MakeFullFolder("installed here");
    PlaceStub(install, StubName);
    // This AppPath names a folder that does not exist; the working folder must come from
    // InstallLocation.
    SetText(ProductKey, "AppPath", m_Empty + "\\gone since");
    SetText(InstallerKey, "InstallLocation", install);
    CMessageBoxAnswerer answerer;
    RunMainProgram(StubName);
    // The message after << is only evaluated on failure, when a box exists to index.
    EXPECT_TRUE(answerer.GetBoxes().empty()) << answerer.GetBoxes()[0].text;
    const TRecord record = ReadRecord(install);
    ASSERT_TRUE(record.bStarted);
    EXPECT_EQ(record.folder, install);
}

TEST_F(CRunModeTest, BadInstallationValuesAreLeftOut)
{
    const std::string stub = MakeFullFolder("current stub");
    PlaceStub(stub, StubName);
    SetCurrentDirectoryA(stub.c_str());
    const std::string file = stub + "\\" + StubName;
    struct TCase
    {
        const char* what;
        DWORD type;
        std::string bytes;
        std::string workFolder;   // a folder that exists stays the working folder
    };
    // Every row leaves the stub reachable only through the current folder. Only the existing
    // folder with a trailing backslash becomes the working folder.
    const TCase cases[] = {
        {"400 characters", REG_SZ, std::string(400, 'x') + '\0', stub},
        {"a trailing backslash", REG_SZ, m_Empty + "\\" + '\0', m_Empty},
        {"a file", REG_SZ, file + '\0', stub},
        {"not REG_SZ", REG_DWORD, std::string("\x01\x00\x00\x00", 4), stub},
        {"REG_EXPAND_SZ", REG_EXPAND_SZ, stub + '\0', stub},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        CRegistryValue appPath(HKEY_LOCAL_MACHINE, ProductKey, "AppPath");
        CRegistryValue install(HKEY_LOCAL_MACHINE, InstallerKey, "InstallLocation");
        // AppPath and InstallLocation both get the same type and bytes for each row.
        appPath.Set(c.type, c.bytes);
        install.Set(c.type, c.bytes);
        EXPECT_EQ(FindMainProgramPath(StubName), file);
        DeleteFileA((stub + "\\stub-record.txt").c_str());
        CMessageBoxAnswerer answerer;
        RunMainProgram(StubName);
        EXPECT_TRUE(answerer.GetBoxes().empty());
        const TRecord record = ReadRecord(stub);
        ASSERT_TRUE(record.bStarted);
        EXPECT_EQ(record.folder, c.workFolder);
    }
}

TEST_F(CRunModeTest, NotFoundAndNotStartableGiveTheirBoxes)
{
    {
        CMessageBoxAnswerer answerer;
        EXPECT_EQ(FindMainProgramPath("Nowhere at all.exe"), "");
        // A missing program still returns 0, after one error box with no owner window.
        EXPECT_EQ(RunMainProgram("Nowhere at all.exe"), 0);
        ASSERT_EQ(answerer.GetBoxes().size(), 1u);
        const CMessageBoxAnswerer::TBox& box = answerer.GetBoxes()[0];
        EXPECT_EQ(box.text, "Can't find the main file! Please reinstall screensaver.");
        EXPECT_EQ(box.caption, "Error!");
        EXPECT_EQ(box.type, static_cast<UINT>(MB_ICONERROR));
        EXPECT_EQ(box.hOwner, nullptr);
    }
    // A folder named like the program is found but cannot be started.
    const std::string folder = MakeFullFolder("folder named like it");
    const std::string fake = folder + "\\" + StubName;
    // A folder carries the program's name, so the search accepts it but starting it fails.
    ASSERT_TRUE(CreateDirectoryA(fake.c_str(), nullptr));
    SetText(ProductKey, "AppPath", folder);
    EXPECT_EQ(FindMainProgramPath(StubName), fake);
    // The code the system gives for starting it.
    std::string commandLine = "\"" + fake + "\"";
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    // The same start is tried here with the quoted path and working folder, so the expected box
    // quotes whatever error code this system gives.
    ASSERT_FALSE(CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(),
                                &startup, &process));
    const DWORD code = GetLastError();
    ASSERT_NE(code, 0u);

    CMessageBoxAnswerer answerer;
    EXPECT_EQ(RunMainProgram(StubName), 0);
    ASSERT_EQ(answerer.GetBoxes().size(), 1u);
    const CMessageBoxAnswerer::TBox& box = answerer.GetBoxes()[0];
    // The box text embeds that code between fixed sentences.
    EXPECT_EQ(box.text, "Can't start the screensaver! Error code: " + std::to_string(code) +
                            ". Please try to restart your computer.");
    EXPECT_EQ(box.caption, "Error!");
    EXPECT_EQ(box.type, static_cast<UINT>(MB_ICONERROR));
}
