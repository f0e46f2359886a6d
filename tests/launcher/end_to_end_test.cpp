// launcher.exe run for real under Wine: a package appended to a copy of the
// program or in a ".dat" file beside it, the child probe as the package's
// program.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/base/scoped_handle.h"
#include "fs/win32/nt_native.h"
#include "platform/win32.h"
#include "tests/launcher/binary_xml_writer.h"
#include "tests/support/bytes.h"
#include "tests/support/catalogue_writer.h"
#include "tests/support/test_paths.h"
#include "tests/support/zip_writer.h"

namespace {

using fixtures::PackageForm;
using fixtures::ReadFile;
using fixtures::WriteFile;
using fixtures::ZipWriter;

// 0 when a program at `path` can be started (it is started suspended and
// ended at once); else the system's error.
DWORD StartRefusedAt(const std::wstring& path) {
    std::wstring command = L"\"" + path + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // Started suspended, so none of the program's code runs; only whether the system accepts the
    // path is tested.
    if (!CreateProcessW(path.c_str(), &command[0], nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr,
                        &startup, &process))
        return GetLastError();
    TerminateProcess(process.hProcess, 1);
    // Waiting ensures the process is gone before its handles are closed.
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return 0;
}

// The path by which the launcher names a folder that it makes in this one:
// the final path of an existing folder, every link resolved and every name in
// its long form, without the long-form prefix; the path itself where the
// system cannot tell.
std::string FinalPath(const std::string& path) {
    // FILE_FLAG_BACKUP_SEMANTICS is needed to open a folder; access 0 is enough to query the path.
    const Windows::ScopedHandle folder(CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    std::wstring final_path;
    // The given path is kept when the open or the query fails, or when the result lacks the "\\?\"
    // prefix.
    if (!folder || !final_path_of_handle(folder.get(), final_path) || final_path.compare(0, 4, L"\\\\?\\") != 0)
        return path;
    // Drops the 4-character prefix.
    return std::string(final_path.begin() + 4, final_path.end());
}

// How a program's path begins its command line: quoted where it holds a
// blank.
std::string CommandLineStart(const std::string& program) {
    return program.find(' ') == std::string::npos ? program : "\"" + program + "\"";
}

// The GUID-named folders in a temporary folder.
std::set<std::string> RunFolders(const std::string& temp) {
    std::set<std::string> names;
    WIN32_FIND_DATAA entry;
    HANDLE find = FindFirstFileA((temp + "\\*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
        const std::string name = entry.cFileName;
        // Only names of exactly 32 characters from 0–9 and A–F count; lower-case hex names are not
        // collected.
        if (name.size() == 32 && name.find_first_not_of("0123456789ABCDEF") == std::string::npos) names.insert(name);
    } while (FindNextFileA(find, &entry));
    FindClose(find);
    return names;
}

class LauncherRun : public testing::Test {
protected:
    // Members are built in declaration order, so folder exists before program, record and temp are
    // derived from it.
    std::string folder = fixtures::ScratchFolder();
    std::string program = folder + "\\setup.exe";
    std::string record = folder + "\\record.txt";
    // The launcher's temporary folder, of this test alone.
    std::string temp = folder + "\\temp";

    void SetUp() override {
        // temp must exist before FinalPath can resolve it. The resolved form is then stored, so
        // prefix checks against the launcher's recorded paths match.
        ASSERT_TRUE(CreateDirectoryA(temp.c_str(), nullptr));
        temp = FinalPath(temp);
        ASSERT_TRUE(SetEnvironmentVariableA("TMP", temp.c_str()));
        ASSERT_TRUE(SetEnvironmentVariableA("TEMP", temp.c_str()));
        std::string catalogue;
        ASSERT_TRUE(ReadFile(fixtures::MessageCataloguePath(), catalogue));
        // The message catalogue is placed beside the program; the catalogue test overwrites this
        // same file.
        ASSERT_TRUE(WriteFile(folder + "\\velmora_launcher.msg", catalogue));
        ASSERT_TRUE(SetEnvironmentVariableA("CHILD_PROBE_RECORD", record.c_str()));
    }
    void TearDown() override {
        // Cleared so that later tests do not inherit the variables.
        SetEnvironmentVariableA("CHILD_PROBE_RECORD", nullptr);
        SetEnvironmentVariableA("TMP", nullptr);
        SetEnvironmentVariableA("TEMP", nullptr);
    }

    std::string Probe() {
        std::string probe;
        EXPECT_TRUE(ReadFile(fixtures::ChildProbePath(), probe));
        return probe;
    }

    using Members = std::vector<std::pair<std::string, std::string>>;  // stored name, content

    void Package(const std::string& manifest, PackageForm form = PackageForm::Appended,
                 const Members& extra_members = {}) {
        ZipWriter zip;
        // An empty manifest means no files_ext.xml member, which gives the "no manifest" case.
        if (!manifest.empty()) zip.Add("files_ext.xml", manifest);
        // The member is stored as "Probe.exe" while manifests list "probe.exe", one with blanks
        // around it, so those runs rely on a lookup that ignores case and surrounding blanks.
        zip.Add("Probe.exe", Probe()).Add("readme.txt", "hello", fixtures::ZipMethod::Stored);
        for (const auto& member : extra_members) zip.Add(member.first, member.second);
        ASSERT_TRUE(fixtures::WriteLauncherWithPackage(fixtures::WindowsPath(TEST_LAUNCHER_PROGRAM), zip.Build(),
                                                       program, form));
    }

    // Runs the program with `arguments` from the scratch folder; its exit code.
    DWORD Run(const std::string& arguments = "") {
        std::string command = "\"" + program + "\"" + (arguments.empty() ? "" : " " + arguments);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        std::wstring wide_command = fixtures::Widen(command);
        // The scratch folder is the working folder, which the "lost its own path" case below
        // depends on.
        EXPECT_TRUE(CreateProcessW(fixtures::Widen(program).c_str(), &wide_command[0], nullptr, nullptr, FALSE, 0,
                                   nullptr, fixtures::Widen(folder).c_str(), &startup, &process))
            << GetLastError();
        EXPECT_EQ(WaitForSingleObject(process.hProcess, 60000), WAIT_OBJECT_0);
        // 0xDEAD stays when no exit code could be read.
        DWORD code = 0xDEAD;
        GetExitCodeProcess(process.hProcess, &code);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        return code;
    }

    std::string Recorded() {
        std::string lines;
        ReadFile(record, lines);
        return lines;
    }

    std::set<std::string> RunFolders() const { return ::RunFolders(temp); }

    // The working folder that the probe recorded on its first line.
    std::string RecordedFolder() {
        // The first record line is the command line, a tab, then the working folder; without a tab
        // before the first newline the result is empty.
        const std::string line = Recorded();
        const size_t tab = line.find('\t');
        const size_t end = line.find('\n');
        return tab < end && end != std::string::npos ? line.substr(tab + 1, end - tab - 1) : "";
    }

    void ExpectNoRunFolderLeft(const char* what = "") { EXPECT_EQ(RunFolders(), std::set<std::string>()) << what; }
};

std::string Manifest(const std::string& entries) {
    return "<?xml version=\"1.0\"?>\n<velmora_launcher><extract_files>" + entries +
           "</extract_files></velmora_launcher>";
}

TEST_F(LauncherRun, RunsTheMarkedProgramWithParametersAndArgumentsInTheFolder) {
    Package(
        Manifest("<file name=\"readme.txt\" exe=\"false\"/>"
                 "<file name=\" probe.exe \" exe=\"TRUE\" parameters=\"exit=0 -a\"/>"));
    // The caller's arguments follow the manifest's parameters, so x "y z" is recorded as x y z.
    EXPECT_EQ(Run("x \"y z\""), 0u);
    ExpectNoRunFolderLeft();

    const std::string line = Recorded();
    const std::string run_folder = RecordedFolder();
    ASSERT_NE(run_folder, "") << line;
    EXPECT_EQ(line.substr(0, line.find('\t')), CommandLineStart(run_folder + "\\probe.exe") + " exit=0 -a x y z");
    // The run folder lies directly in temp and has a 32-character name.
    EXPECT_EQ(run_folder.rfind(temp + "\\", 0), 0u) << run_folder;
    EXPECT_EQ(run_folder.size(), temp.size() + 1 + 32);
}

TEST_F(LauncherRun, PackageInDatFileAndTheFirstNonZeroCodeEndsTheRun) {
    Package(Manifest("<file name=\"probe.exe\" exe=\"1\" parameters=\"exit=5\"/>"
                     "<file name=\"readme.txt\" exe=\"true\"/>"),
            PackageForm::DatBeside);
    // The first program's code 5 ends the run; readme.txt, marked as a program, is never started.
    EXPECT_EQ(Run(), 5u);
    ExpectNoRunFolderLeft();
    const std::string lines = Recorded();
    // One newline means one record line, from one run of the probe.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1) << "the second never starts";
}

TEST_F(LauncherRun, WhatAProgramLeavesIsRemovedReadOnlyOrNamedWithATrailingDot) {
    // With "leave" the probe leaves files behind, yet no run folder may remain.
    Package(Manifest("<file name=\"probe.exe\" exe=\"true\" parameters=\"leave\"/>"));
    EXPECT_EQ(Run(), 0u);
    ASSERT_NE(Recorded(), "") << "the program ran";
    ExpectNoRunFolderLeft();
}

TEST_F(LauncherRun, PackageIsFoundFromAProgramPathOfAnyLength) {
    // What a launcher that lost its own path would take: ".dat" of the
    // current folder.
    const std::string other_manifest = Manifest("<file name=\"probe.exe\" exe=\"1\" parameters=\"exit=7\"/>");
    // A decoy package whose program exits with 7; a lookup that fell back to it would give 7
    // instead of 5.
    ASSERT_TRUE(WriteFile(folder + "\\.dat",
                          ZipWriter().Add("files_ext.xml", other_manifest).Add("Probe.exe", Probe()).Build()));
    // The ANSI calls stop at MAX_PATH: the program is made here and moved
    // down, and the deep folders go by the wide calls.
    std::vector<std::wstring> folders = {fixtures::Widen(folder)};
    // Adds 50-character levels until the path reaches MAX_PATH (260) units.
    while (folders.back().size() < MAX_PATH) {
        folders.push_back(folders.back() + L"\\" + std::wstring(50, L'd'));
        // A level left by an earlier run is accepted.
        ASSERT_TRUE(CreateDirectoryW(folders.back().c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
    }
    const std::string made_here = program;
    const std::wstring deep_program = folders.back() + L"\\setup.exe";
    const std::wstring deep_dat = folders.back() + L"\\setup.dat";
    for (PackageForm form : {PackageForm::Appended, PackageForm::DatBeside}) {
        SCOPED_TRACE(form == PackageForm::Appended ? "appended" : "beside");
        Package(Manifest("<file name=\"probe.exe\" exe=\"1\" parameters=\"exit=5\"/>"), form);
        ASSERT_TRUE(MoveFileExW(fixtures::Widen(made_here).c_str(), deep_program.c_str(), MOVEFILE_REPLACE_EXISTING));
        if (form == PackageForm::DatBeside) {
            ASSERT_TRUE(MoveFileExW(fixtures::Widen(folder + "\\setup.dat").c_str(), deep_dat.c_str(),
                                    MOVEFILE_REPLACE_EXISTING));
        }
        // Skips when this system cannot start a program at such a length.
        if (const DWORD refused = StartRefusedAt(deep_program)) {
            GTEST_SKIP() << "CreateProcessW starts no program at a path of more than MAX_PATH units here (Wine), "
                            "error "
                         << refused;
        }
        // Run uses the deep copy; program is set back afterwards so that the next form is written
        // at the short path.
        program = std::string(deep_program.begin(), deep_program.end());
        EXPECT_EQ(Run(), 5u);
        ExpectNoRunFolderLeft();
        program = made_here;
    }
    DeleteFileW(deep_program.c_str());
    DeleteFileW(deep_dat.c_str());
    // Deepest first; level 0 is the scratch folder itself and is kept.
    for (size_t level = folders.size() - 1; level > 0; --level) RemoveDirectoryW(folders[level].c_str());
}

TEST_F(LauncherRun, LaunchersOwnFailures) {
    // Exit codes: -1 for a missing or malformed manifest, -3 without extract_files (the element's
    // case differs), -4 for an empty name or absent member, ERROR_BAD_EXE_FORMAT when a text file
    // is started.
    const struct {
        const char* what;
        std::string manifest;
        int code;
    } cases[] = {
        {"no manifest", "", -1},
        {"malformed manifest", "<velmora_launcher>", -1},
        {"no extract_files", "<r><Extract_Files/></r>", -3},
        {"empty name", Manifest("<file name=\"readme.txt\"/><file name=\"\"/>"), -4},
        {"missing member", Manifest("<file name=\"absent.bin\"/>"), -4},
        {"not a program", Manifest("<file name=\"readme.txt\" exe=\"true\"/>"), ERROR_BAD_EXE_FORMAT},
    };
    for (const auto& c : cases) {
        Package(c.manifest);
        // Exit codes are unsigned, so -1 arrives as 0xFFFFFFFF.
        EXPECT_EQ(Run(), static_cast<DWORD>(c.code)) << c.what;
        ExpectNoRunFolderLeft(c.what);
    }
    EXPECT_EQ(Recorded(), "") << "no program ran";
}

// Each name is a package member that a launcher without the check would
// write where `lands` says: the archive stores it with '/', which the
// lookup matches to the listed '\\'.
TEST_F(LauncherRun, NamesThatWouldLeaveTheFolderAreRefusedWhereverTheyPoint) {
    // Drops the drive letter and colon, leaving a path rooted on the current drive.
    const std::string without_drive = folder.substr(2);
    const struct {
        std::string name;
        std::string lands;
    } cases[] = {
        {"..\\escape1.txt", temp + "\\escape1.txt"},
        {"../escape2.txt", temp + "\\escape2.txt"},
        {"sub\\..\\..\\escape3.txt", temp + "\\escape3.txt"},
        {"..\\..\\escape4.txt", folder + "\\escape4.txt"},
        {folder + "\\absolute.txt", folder + "\\absolute.txt"},
        {without_drive + "\\rooted.txt", folder + "\\rooted.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string stored = c.name;
        std::replace(stored.begin(), stored.end(), '\\', '/');
        Package(Manifest("<file name=\"" + c.name + "\"/>"), PackageForm::Appended, {{stored, "escaped"}});
        // Each escape ends the run with -4, and nothing is written where the name points.
        EXPECT_EQ(Run(), static_cast<DWORD>(-4));
        EXPECT_FALSE(fixtures::Exists(fixtures::Widen(c.lands)));
        ExpectNoRunFolderLeft();
    }
}

// Another process of the user could otherwise swap the folder for one of
// its own between the launcher's steps, which all go by path.
TEST_F(LauncherRun, RunFolderCannotBeRenamedWhileTheLauncherHoldsIt) {
    Package(Manifest("<file name=\"probe.exe\" exe=\"true\" parameters=\"rename-folder\"/>"));
    // The probe's failed rename becomes its exit code, which the launcher passes on.
    EXPECT_EQ(Run(), static_cast<DWORD>(ERROR_SHARING_VIOLATION)) << "the program's rename of its folder";
    ExpectNoRunFolderLeft();
    const std::string run_folder = RecordedFolder();
    ASSERT_NE(run_folder, "") << Recorded();
    // No folder appears under the moved name.
    EXPECT_FALSE(fixtures::Exists(fixtures::Widen(run_folder + ".moved")));
}

TEST_F(LauncherRun, MemberListedWithAFolderPartIsExtractedThereAndStarted) {
    // The manifest uses both '\' and '/' as separators.
    Package(Manifest("<file name=\"readme.txt\"/><file name=\"bin\\tool.exe\" exe=\"true\"/>"
                     "<file name=\"bin/lib/data.bin\"/>"),
            PackageForm::Appended, {{"bin/tool.exe", Probe()}, {"bin/lib/data.bin", "data"}});
    EXPECT_EQ(Run(), 0u);
    ExpectNoRunFolderLeft();
    const std::string run_folder = RecordedFolder();
    // Exactly one line: the started program lives in bin, but its working folder is the run
    // folder.
    EXPECT_EQ(Recorded(), CommandLineStart(run_folder + "\\bin\\tool.exe") + "\t" + run_folder + "\n");
}

TEST_F(LauncherRun, FileWhereAFolderPartShouldBeEndsTheRunWithMinusFour) {
    // The member "bin" is extracted as a file first, so the folder that bin\tool.exe needs cannot
    // be made.
    Package(Manifest("<file name=\"bin\"/><file name=\"bin\\tool.exe\" exe=\"true\"/>"), PackageForm::Appended,
            {{"bin", "a file"}, {"bin/tool.exe", Probe()}});
    EXPECT_EQ(Run(), static_cast<DWORD>(-4));
    ExpectNoRunFolderLeft();
    EXPECT_EQ(Recorded(), "") << "no program ran";
}

TEST_F(LauncherRun, BinaryManifest) {
    binary_writer w(2);
    // Name id 1 with its bytes on first use, an empty attribute list, then an empty text item.
    w.name(1, "velmora_launcher").end_of_list().text_item("");
    w.name(2, "extract_files").end_of_list().text_item("");
    w.name(3, "file").attribute(4, "name", "probe.exe").attribute(5, "exe", "true");
    // The file element's three attributes, the end of its attribute list, an empty text and the
    // end of its (empty) child list.
    w.attribute(6, "parameters", "exit=9").end_of_list().text_item("").end_of_list();
    w.text_item("").end_of_list();  // extract_files ends
    w.text_item("").end_of_list();  // the root ends
    Package(w.bytes());
    EXPECT_EQ(Run(), 9u);
    ExpectNoRunFolderLeft();
    EXPECT_EQ(Recorded(), CommandLineStart(RecordedFolder() + "\\probe.exe") + " exit=9\t" + RecordedFolder() + "\n");
}

TEST_F(LauncherRun, CatalogueThatCannotBeLoadedEndsTheProcessBeforeMain) {
    Package(Manifest("<file name=\"probe.exe\" exe=\"true\"/>"));
    // Each case writes a catalogue that cannot be loaded: WriteCatalogue given 983, only the first
    // 7 bytes, or the first 8 + 4 × 500 = 2008 bytes.
    const std::string good = fixtures::WriteCatalogue({});
    const struct {
        const char* what;
        std::string catalogue;
    } cases[] = {
        {"count 983", fixtures::WriteCatalogue({}, 983)},
        {"header cut", good.substr(0, 7)},
        {"offsets cut", good.substr(0, 8 + 4 * 500)},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(WriteFile(folder + "\\velmora_launcher.msg", c.catalogue));
        // Exit code 3 comes before any program starts, so the record stays empty.
        EXPECT_EQ(Run(), 3u) << c.what;
    }
    EXPECT_EQ(Recorded(), "");
}

}  // namespace
