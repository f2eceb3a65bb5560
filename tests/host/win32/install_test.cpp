// The self-install and "--uninstall" as a user meets them: the host started from a downloads folder among
// the user's own files, then removed again.
#include <gtest/gtest.h>

#include <windows.h>

#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <sstream>

#include "engine/utf8.h"
#include "host/win32/host_names.h"
#include "host/win32/host_texts.h"
#include "host/win32/install_log.h"
#include "tests/host/win32/host_fixture.h"
#include "winbase/footprint.h"
#include "winbase/path_text.h"
#include "winbase/system.h"

using engine::Value;

namespace {

// Installs the real program from a planted downloads folder and checks the files, shortcuts,
// registry and log it leaves, then removes it again through its uninstall command. The fixture
// works in the real folders and registry of the user running the test, so it clears them both
// before and after. The test plants leftovers of earlier products first, then runs the download,
// and finally takes hold of the installed copy through its window, because that copy is started by
// the first run and not by the test. The helpers at the top turn a shortcut file and the log into
// plain values that can be compared.
struct Shortcut {
  std::wstring path, folder, description, arguments;
};

// Gives nothing if the shell link object cannot be made or the file cannot be loaded. The results
// of the four getters are not looked at, so a getter that fails shows up as an empty text in the
// comparison.
std::optional<Shortcut> readShortcut(const std::wstring& file) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  IShellLinkW* link = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(&link)))) {
    return std::nullopt;
  }
  std::optional<Shortcut> out;
  IPersistFile* persist = nullptr;
  // The link loads its file through its other interface, IPersistFile. If the query fails, persist
  // stays null and Load is not tried.
  if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist))) &&
      SUCCEEDED(persist->Load(file.c_str(), STGM_READ))) {
    wchar_t buf[MAX_PATH * 2] = {};
    Shortcut s;
    link->GetPath(buf, MAX_PATH * 2, nullptr, 0);
    s.path = buf;
    // The buffer is shared by all four reads. Emptying it keeps a getter that writes nothing from
    // passing on the text read before it.
    buf[0] = 0;
    link->GetWorkingDirectory(buf, MAX_PATH * 2);
    s.folder = buf;
    buf[0] = 0;
    link->GetDescription(buf, MAX_PATH * 2);
    s.description = buf;
    buf[0] = 0;
    link->GetArguments(buf, MAX_PATH * 2);
    s.arguments = buf;
    out = s;
  }
  if (persist) persist->Release();
  link->Release();
  return out;
}

// Splits the log at LF and takes off the CR that must stand before it. A line without the CR fails
// the test but is still returned, so the later comparisons show the whole log.
std::vector<std::wstring> logLines() {
  std::string bytes = readFile(installLogPath());
  std::vector<std::wstring> lines;
  std::string line;
  std::istringstream in(bytes);
  while (std::getline(in, line)) {
    EXPECT_TRUE(!line.empty() && line.back() == '\r') << "each line ends with CR LF";
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::u16string wide = engine::utf16FromUtf8(line);
    // wchar_t has 16 bits on Windows, so the UTF-16 units can be copied over one by one, surrogate
    // pairs included.
    lines.emplace_back(wide.begin(), wide.end());
  }
  return lines;
}

// A run value that belongs to none of the products. It is planted beside theirs and must outlive
// both the install and the uninstall.
const wchar_t* kOtherRun = L"OtherApp";

class SelfInstall : public testing::Test {
 protected:
  // The four paths must be set before clear(), which builds its deletions from them. Clearing here
  // as well removes what an aborted earlier run left behind.
  void SetUp() override {
    install = joinPath(knownFolder(FOLDERID_LocalAppData), kInstallFolderName);
    programs = knownFolder(FOLDERID_Programs);
    desktop = knownFolder(FOLDERID_Desktop);
    downloads = knownFolder(FOLDERID_Profile) + L"\\Downloads\\pondtest";
    clear();
  }
  // The processes are ended first, since Windows does not delete the file of a running program. If
  // the test stopped before its uninstall step, nobody else removes the install folder, so the
  // wait runs its full 8 seconds and clear() then deletes it.
  void TearDown() override {
    endProgram(installed);
    endProgram(legacy);
    endProcesses(L"pondlark.exe");
    waitUntil([&] { return !exists(install); }, 8000);  // a removal still under way
    clear();
  }

  void clear() {
    removeAll(install);
    removeAll(downloads);
    removeAll(joinPath(knownFolder(FOLDERID_LocalAppData), kLegacyInstallFolder));
    for (const std::wstring& folder : {programs, desktop}) {
      for (const wchar_t* name : {kShortcutName, L"Marbelo.lnk", L"Tindle.lnk", L"Other.lnk"})
        DeleteFileW((folder + L"\\" + name).c_str());
    }
    // Only these values are deleted from the run key, because other programs keep theirs in it.
    // The uninstall keys below belong to one product each and go as a whole.
    deleteRegValues(kRunKey, {kRunValue, L"Marbelo", L"Tindle", kOtherRun});
    for (const wchar_t* key : {kUninstallKey, kLegacyUninstallKeys[0], kLegacyUninstallKeys[1]})
      deleteRegTree(key);
    DeleteFileW(installLogPath().c_str());
  }

  // What two earlier products left, a process of the first still running, and things that are not theirs.
  void plantEarlierProducts() {
    setRegString(kRunKey, L"Marbelo", L"C:\\old\\marbelo.exe");
    setRegString(kRunKey, L"Tindle", L"C:\\old\\tindle.exe");
    setRegString(kRunKey, kOtherRun, L"C:\\other\\other.exe");
    for (const wchar_t* key : kLegacyUninstallKeys)
      setRegString(key, L"DisplayName", L"old");
    for (const std::wstring& folder : {programs, desktop}) {
      for (const wchar_t* name : {L"Marbelo.lnk", L"Tindle.lnk", L"Other.lnk"})
        writeFile(folder + L"\\" + name, "lnk");
    }
    const std::wstring oldFolder = joinPath(knownFolder(FOLDERID_LocalAppData), kLegacyInstallFolder);
    makeFolders(oldFolder);
    CopyFileW((binFolder() + L"\\fake\\pondlark.exe").c_str(), (oldFolder + L"\\marbelo.exe").c_str(), FALSE);
    legacy = startProgram(oldFolder + L"\\marbelo.exe", L"--no-mutex");
    ASSERT_TRUE(legacy.process);
  }

  // The program as downloaded: under another name, with its data and the uninstaller, among the user's files.
  std::wstring layDownload() {
    // The name has the form a browser gives to a repeated download. The install must not carry it
    // over: the copy has to be called pondlark.exe.
    const std::wstring exe = downloads + L"\\pondlark (1).exe";
    makeFolders(downloads + L"\\data");
    CopyFileW((binFolder() + L"\\pondlark.exe").c_str(), exe.c_str(), FALSE);
    CopyFileW((binFolder() + L"\\data\\pondlark-app.dll").c_str(),
              (downloads + L"\\data\\pondlark-app.dll").c_str(), FALSE);
    CopyFileW((binFolder() + L"\\pondlark-setup.exe").c_str(), (downloads + L"\\pondlark-setup.exe").c_str(),
              FALSE);
    // These four files must stay out of the install folder. With the program, its DLL and the
    // setup program they make the 7 files counted later; other.dll and the subfolder would be
    // caught by a copy that took every DLL or the whole folder.
    writeFile(downloads + L"\\holiday.jpg", "photo");
    writeFile(downloads + L"\\notes.txt", "notes");
    writeFile(downloads + L"\\other.dll", "not ours");
    writeFile(downloads + L"\\taxes\\2024.pdf", "pdf");
    return exe;
  }

  std::wstring install, programs, desktop, downloads;
  // Both are ended in TearDown, also when an assertion stops the test early. The first is filled
  // by hand from the window's process, the second by plantEarlierProducts().
  Child installed, legacy;
};

// Follows one installation from start to end. The order matters: the log is compared before the
// uninstall adds to it, and the installed copy is ended before its folder has to go.
TEST_F(SelfInstall, FromADownloadsFolderThenUninstalled) {
  plantEarlierProducts();
  const std::wstring downloaded = layDownload();
  Child first = startProgram(downloaded, L"");
  // The first run only installs, starts the installed copy and ends, so its exit code stands for
  // the whole install step.
  EXPECT_EQ(waitExit(first, 60000), 0u);
  endProgram(first);

  // Only the program's own files, the program under its own name.
  EXPECT_EQ(filesBelow(install),
            (std::vector<std::wstring>{L"data\\pondlark-app.dll", L"pondlark-setup.exe", L"pondlark.exe"}));
  EXPECT_EQ(filesBelow(downloads).size(), 7u) << "the download stays as it was";

  const std::wstring program = install + L"\\pondlark.exe";
  for (const std::wstring& folder : {programs, desktop}) {
    SCOPED_TRACE(testing::PrintToString(folder));
    auto link = readShortcut(folder + L"\\" + kShortcutName);
    // A fatal check, because link is dereferenced in the lines below.
    ASSERT_TRUE(link);
    EXPECT_EQ(link->path, program);
    EXPECT_EQ(link->folder, install);
    EXPECT_EQ(link->description, kAppTitle);
    EXPECT_EQ(link->arguments, L"");
  }
  // The path is stored in quotes, so that a space in it, as in a user's folder name, does not
  // split the command line. DisplayIcon and InstallLocation are plain paths and have none.
  EXPECT_EQ(regString(kRunKey, kRunValue), L"\"" + program + L"\"");
  EXPECT_EQ(regString(kUninstallKey, L"DisplayName"), std::wstring(kAppTitle));
  EXPECT_EQ(regString(kUninstallKey, L"DisplayIcon"), program);
  EXPECT_EQ(regString(kUninstallKey, L"UninstallString"), L"\"" + program + L"\" --uninstall");
  EXPECT_EQ(regString(kUninstallKey, L"InstallLocation"), install);
  EXPECT_EQ(regString(kUninstallKey, L"Publisher"), std::wstring(L"Pondlark"));
  EXPECT_EQ(regDword(kUninstallKey, L"NoModify"), std::optional<DWORD>(1));
  EXPECT_EQ(regDword(kUninstallKey, L"NoRepair"), std::optional<DWORD>(1));

  // The earlier products are gone, and nothing else.
  EXPECT_NE(waitExit(legacy, 5000), static_cast<DWORD>(STILL_ACTIVE)) << "its process was ended";
  EXPECT_FALSE(regString(kRunKey, L"Marbelo"));
  EXPECT_FALSE(regString(kRunKey, L"Tindle"));
  EXPECT_FALSE(regKeyExists(kLegacyUninstallKeys[0]));
  EXPECT_FALSE(regKeyExists(kLegacyUninstallKeys[1]));
  EXPECT_FALSE(exists(joinPath(knownFolder(FOLDERID_LocalAppData), kLegacyInstallFolder)));
  for (const std::wstring& folder : {programs, desktop}) {
    EXPECT_FALSE(exists(folder + L"\\Marbelo.lnk"));
    EXPECT_FALSE(exists(folder + L"\\Tindle.lnk"));
    EXPECT_TRUE(exists(folder + L"\\Other.lnk"));
  }
  EXPECT_TRUE(regString(kRunKey, kOtherRun));

  // The installed copy runs, started with "--installed".
  StubClient stub;
  // The first run has ended, but the copy it launched may still be starting, so this waits until
  // the stub in that copy listens.
  ASSERT_TRUE(stub.connect());
  EXPECT_EQ(texts(*stub.state().find("args")), std::vector<std::string>{"--installed"});

  const std::wstring here = downloads;
  const std::vector<std::wstring> installedRun = {L"[install] here=" + install + L" dir=" + install,
                                                  kLogAlreadyInstalled};
  std::vector<std::wstring> lines = logLines(), firstRun;
  // Two processes append to one log, so their lines may be mixed. The loop takes the installed
  // copy's two lines out in their order and keeps the rest: if "[install] here=<install>" falls
  // between the launched and done lines, next goes from 0 to 1 there and to 2 at the copy's second
  // line, while firstRun still holds its own seven lines in sequence.
  size_t next = 0;
  for (const std::wstring& line : lines) {
    if (next < installedRun.size() && line == installedRun[next]) {
      ++next;  // the installed copy writes while the first run ends
    } else {
      firstRun.push_back(line);
    }
  }
  EXPECT_EQ(next, installedRun.size()) << "the installed copy's lines";
  EXPECT_EQ(firstRun,
            (std::vector<std::wstring>{L"[install] here=" + here + L" dir=" + install, L"  copy rc=0",
                                       L"  lnk programs hr=0", L"  lnk desktop hr=0", L"  reg run=1 uninst=1",
                                       kLogLaunched, kLogInstallDone}));

  // Ended, then removed by its own uninstall command.
  installed.pid = 0;
  HWND window = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (window = FindWindowW(kWindowClass, kAppTitle)) != nullptr; }));
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  // The rights cover what follows: waiting for the end, reading the exit code and image path, and
  // ending the process in TearDown if the test stops early.
  installed.process =
      OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE, FALSE, pid);
  installed.pid = pid;
  wchar_t image[MAX_PATH] = {};
  // Goes in as the room in the buffer, counted in characters, and comes back as the length of the
  // path.
  DWORD size = MAX_PATH;
  QueryFullProcessImageNameW(installed.process, 0, image, &size);
  // Compared without regard to case, since Windows paths may differ in case and still name the
  // same file.
  EXPECT_TRUE(lstrcmpiW(image, program.c_str()) == 0) << testing::PrintToString(std::wstring(image));
  EXPECT_EQ(quitHost(installed), 0u);

  // Started from the installed program itself, just as the registered UninstallString does it. A
  // running program cannot delete its own file, which is why the folder outlasts this process.
  Child uninstall = startProgram(program, L"--uninstall");
  EXPECT_EQ(waitExit(uninstall, 30000), 0u);
  endProgram(uninstall);
  EXPECT_FALSE(regString(kRunKey, kRunValue));
  EXPECT_FALSE(regKeyExists(kUninstallKey));
  EXPECT_FALSE(exists(programs + L"\\" + kShortcutName));
  EXPECT_FALSE(exists(desktop + L"\\" + kShortcutName));
  EXPECT_TRUE(exists(install)) << "the folder goes a little later, once the program has ended";
  EXPECT_EQ(logLines().back(), kLogUninstallStart);
  EXPECT_TRUE(waitUntil([&] { return !exists(install); }, 20000)) << "the folder stayed";
  EXPECT_TRUE(regString(kRunKey, kOtherRun));
  EXPECT_EQ(filesBelow(downloads).size(), 7u);
}

}  // namespace
