// The engine's working folders C:\talvo and C:\talvo\download: made the program's
// alone, a folder someone else made never used, and nothing done through a name that
// leads elsewhere.
#include <gtest/gtest.h>
#include <windows.h>
#include <sddl.h>

#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "base/embedded.h"
#include "base/engine_files.h"
#include "base/folder_security.h"
#include "base/working_folder.h"
#include "tests/support/test_support.h"

namespace {

// A file of someone else's, elsewhere on C:, that a name in the download folder was
// made a hard link to (a standard user may make C:\talvo and link to any file they can
// open). Whatever the program does through that name must not reach the file the link
// leads to.
const char kLinkedFile[] = "C:\\someone-elses-file.dat";
const int kMovedChecked = 6;

std::string moved(int n) { return kMovedAsidePrefix + std::to_string(n); }

// What was moved aside, as "name below the moved folder=bytes", a file moved aside on
// its own as "(file)=bytes".
std::set<std::string> moved_aside() {
    std::set<std::string> found;
    for (int n = 1; n <= kMovedChecked; ++n) {
        if (is_file(moved(n))) found.insert("(file)=" + read_file(moved(n)));
        for (const auto& file : files_below(moved(n) + "\\")) found.insert(file.first + "=" + file.second);
    }
    return found;
}

std::string embedded_bytes(const char* name) {
    for (const EngineFile& f : engine_files())
        if (std::string(f.name) == name) {
            const EmbeddedData d = embedded_resource(f.resource_id);
            return std::string(static_cast<const char*>(d.data), d.size);
        }
    return std::string();
}

// By default a standard user may make folders in C:\, so one may have made C:\talvo or
// its download folder first and put a library there for the engine's helper to load.
// Wine keeps no owners or access lists, so what the program asks of them is read from
// a fake platform; on Windows the same calls make the folders administrators' and the
// system's only.
class WorkingFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        clean();
        previous_ = set_platform(&fake_);
    }
    void TearDown() override {
        set_platform(previous_);
        clean();
    }
    static void clean() {
        for (const char* f : {"C:\\talvo", "C:\\elsewhere", kLinkedFile}) ASSERT_TRUE(remove_tree(f)) << f;
        for (int n = 1; n <= kMovedChecked; ++n) ASSERT_TRUE(remove_tree(moved(n)));
    }
    // What the program asked of owners and lists, in order: "create" or "check" and the
    // path, or "probe" (a folder made beside to see whether the drive keeps lists).
    std::vector<std::string> security_calls() const {
        std::vector<std::string> calls;
        for (const auto& c : fake_.folder_security_calls) {
            if (c.what != "check") EXPECT_EQ(c.sddl, kWorkingFolderSecurity) << c.path;
            calls.push_back(c.what == "probe" ? c.what : c.what + " " + c.path);
        }
        return calls;
    }
    static std::vector<std::string> twelve_files() {
        std::vector<std::string> names;
        for (const auto& file : files_below("C:\\talvo\\")) names.push_back(file.first);
        return names;
    }
    // Folders there before the program runs that an earlier run of it made.
    void made_by_an_earlier_run(std::initializer_list<const char*> folders) {
        for (const char* f : folders) {
            ASSERT_TRUE(make_dirs(f)) << f;
            fake_.count_as_made_with(f, kWorkingFolderSecurity);
        }
    }
    // The folder at `path` is one the program made in this run.
    bool made_in_this_run(const std::string& path, const std::set<std::string>& before) const {
        const std::string id = file_identity(path);
        return fake_.descriptors.count(id) && !before.count(id);
    }

    FakePlatform fake_;
    Platform* previous_ = nullptr;
};

const std::vector<std::string> kTheTwelve = {
    "download\\MiniThunderPlatform.exe", "download\\XLBugHandler.dll", "download\\XLBugReport.exe",
    "download\\atl71.dll", "download\\dl_peer_id.dll", "download\\download_engine.dll",
    "download\\id.dat", "download\\minizip.dll", "download\\msvcp71.dll",
    "download\\msvcr71.dll", "download\\zlib1.dll", "xldl.dll",
};

TEST_F(WorkingFolderTest, FreshFoldersAreMadeWithTheOwnerAndTheProtectedList) {
    write_engine_files();
    EXPECT_EQ(security_calls(), (std::vector<std::string>{"create C:\\talvo", "create C:\\talvo\\download"}));
    EXPECT_EQ(twelve_files(), kTheTwelve);
}

TEST_F(WorkingFolderTest, FoldersSomeoneElseMadeAreMovedAsideWholeAndMadeAnew) {
    // Made beforehand by a standard user, with a library in it for the helper.
    ASSERT_TRUE(make_dirs("C:\\talvo\\download"));
    ASSERT_TRUE(write_file("C:\\talvo\\download\\version.dll", "planted"));
    const std::string theirs = file_identity("C:\\talvo");

    write_engine_files();

    EXPECT_EQ(security_calls(), (std::vector<std::string>{"create C:\\talvo", "check C:\\talvo", "probe",
                                                          "create C:\\talvo", "create C:\\talvo\\download"}));
    EXPECT_TRUE(made_in_this_run("C:\\talvo", {theirs}));
    EXPECT_EQ(file_identity(moved(1)), theirs) << "their folder is moved aside whole";
    EXPECT_EQ(read_file(moved(1) + "\\download\\version.dll"), "planted");
    EXPECT_EQ(twelve_files(), kTheTwelve);
}

TEST_F(WorkingFolderTest, FoldersAnEarlierRunMadeAreKept) {
    made_by_an_earlier_run({"C:\\talvo", "C:\\talvo\\download"});
    const std::string folder = file_identity("C:\\talvo"), download = file_identity("C:\\talvo\\download");

    write_engine_files();

    EXPECT_EQ(security_calls(), (std::vector<std::string>{"create C:\\talvo", "check C:\\talvo",
                                                          "create C:\\talvo\\download",
                                                          "check C:\\talvo\\download"}));
    EXPECT_EQ(file_identity("C:\\talvo"), folder);
    EXPECT_EQ(file_identity("C:\\talvo\\download"), download);
    EXPECT_FALSE(path_exists(moved(1)));
    EXPECT_EQ(twelve_files(), kTheTwelve);
}

// A download folder someone else made inside the program's own working folder (an
// earlier version of the program made both without a list of their own).
TEST_F(WorkingFolderTest, ADownloadFolderSomeoneElseMadeIsMovedAsideInAFolderThatIsKept) {
    made_by_an_earlier_run({"C:\\talvo"});
    ASSERT_TRUE(make_dirs("C:\\talvo\\download"));
    ASSERT_TRUE(write_file("C:\\talvo\\download\\version.dll", "planted"));

    write_engine_files();

    EXPECT_EQ(read_file(moved(1) + "\\version.dll"), "planted");
    EXPECT_EQ(twelve_files(), kTheTwelve);
}

// Someone else's folder whose list lets no administrator read it: an administrator may
// still move it, as a child of C:\, whose list lets administrators delete its children.
TEST_F(WorkingFolderTest, AFolderWhoseListShutsAdministratorsOutIsMovedAsideAndMadeAnew) {
    ASSERT_TRUE(make_dirs("C:\\talvo\\download"));
    ASSERT_TRUE(write_file("C:\\talvo\\download\\version.dll", "planted"));
    fake_.folder_security_errors["C:\\talvo"] = ERROR_ACCESS_DENIED;

    std::string problem;
    EXPECT_TRUE(prepare_working_folders(&problem)) << problem;
    write_engine_files();

    EXPECT_EQ(read_file(moved(1) + "\\download\\version.dll"), "planted");
    EXPECT_EQ(twelve_files(), kTheTwelve);
}

// A drive that keeps no owners or lists may not even answer for them (FAT32): the
// folder there is kept, as no folder can be anyone's alone, not moved at every start.
TEST_F(WorkingFolderTest, AFolderWhoseListCannotBeReadOnADriveWithoutListsIsKept) {
    ASSERT_TRUE(make_dirs("C:\\talvo\\download"));
    const std::string folder = file_identity("C:\\talvo"), download = file_identity("C:\\talvo\\download");
    fake_.keeps_no_lists = true;
    fake_.folder_security_errors["C:\\talvo"] = ERROR_NOT_SUPPORTED;
    fake_.folder_security_errors["C:\\talvo\\download"] = ERROR_NOT_SUPPORTED;

    write_engine_files();

    EXPECT_EQ(file_identity("C:\\talvo"), folder);
    EXPECT_EQ(file_identity("C:\\talvo\\download"), download);
    EXPECT_FALSE(path_exists(moved(1)));
    EXPECT_EQ(twelve_files(), kTheTwelve);
}

TEST_F(WorkingFolderTest, WhatTheProgramDoesNotWriteThereIsRemovedOrMovedAside) {
    made_by_an_earlier_run({"C:\\talvo", "C:\\talvo\\download"});
    ASSERT_TRUE(make_dirs("C:\\talvo\\download\\empty"));
    ASSERT_TRUE(make_dirs("C:\\talvo\\download\\zlib1.dll"));  // a folder under an engine file's name
    ASSERT_TRUE(write_file("C:\\talvo\\download\\zlib1.dll\\kept.txt", "someone's file"));
    ASSERT_TRUE(write_file("C:\\talvo\\download\\version.dll", "planted"));
    ASSERT_TRUE(write_file("C:\\talvo\\download\\UXTHEME.DLL", "planted read-only"));
    ASSERT_TRUE(SetFileAttributesA("C:\\talvo\\download\\UXTHEME.DLL", FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(write_file("C:\\talvo\\msvcrt.dll", "planted"));
    ASSERT_TRUE(make_dirs("C:\\talvo\\other"));
    ASSERT_TRUE(write_file("C:\\talvo\\other\\a.dll", "someone's folder"));

    write_engine_files();

    EXPECT_EQ(twelve_files(), kTheTwelve);
    EXPECT_EQ(folders_below("C:\\talvo\\"), std::vector<std::string>({"download"}));
    // Folders that hold something are moved aside whole, and a read-only file as it is
    // (its mark is never taken off: through a hard link it is another file's): nothing
    // of them is lost.
    EXPECT_EQ(moved_aside(), (std::set<std::string>{"kept.txt=someone's file", "a.dll=someone's folder",
                                                    "(file)=planted read-only"}));
}

TEST_F(WorkingFolderTest, SomethingElseInAFoldersPlaceIsMovedAsideAndTheFolderMadeAnew) {
    // What stands at C:\talvo is no plain folder (a link to another folder, as far as
    // the fake platform tells); the link is moved aside, with what it leads to.
    ASSERT_TRUE(make_dirs("C:\\talvo\\download"));
    ASSERT_TRUE(write_file("C:\\talvo\\download\\version.dll", "planted"));
    fake_.not_plain_folders = {"C:\\talvo"};

    write_engine_files();

    EXPECT_EQ(security_calls(), (std::vector<std::string>{"create C:\\talvo", "check C:\\talvo",
                                                          "create C:\\talvo", "create C:\\talvo\\download"}));
    EXPECT_EQ(twelve_files(), kTheTwelve);
    EXPECT_EQ(read_file(moved(1) + "\\download\\version.dll"), "planted");
}

TEST_F(WorkingFolderTest, AFolderThatCannotBeMadeTheProgramsAloneIsRefusedWithAClearMessage) {
    // Someone else's download folder that is held open, so that it cannot be moved.
    made_by_an_earlier_run({"C:\\talvo"});
    ASSERT_TRUE(make_dirs("C:\\talvo\\download"));
    HANDLE held = hold_without_sharing(L"C:\\talvo\\download");
    ASSERT_NE(held, INVALID_HANDLE_VALUE);

    write_engine_files();
    std::string problem;
    EXPECT_FALSE(secure_engine_files(&problem));
    CloseHandle(held);

    // Nothing is written into a folder others may change, and the engine is not started.
    EXPECT_FALSE(path_exists("C:\\talvo\\download\\MiniThunderPlatform.exe"));
    EXPECT_NE(problem.find("C:\\talvo\\download"), std::string::npos) << problem;
    EXPECT_NE(problem.find("\xB0\xB2\xC8\xAB"), std::string::npos) << problem;  // "安全"
}

// The situations a working folder can be found in: someone else's (moved aside), the
// program's own from an earlier run (kept), or on a drive that keeps no owners or lists
// at all (FAT32; kept, as no folder can be anyone's alone there).
enum class Found { someone_elses, the_programs, on_a_drive_without_lists };

class WorkingFolderEntries : public WorkingFolderTest, public ::testing::WithParamInterface<Found> {
protected:
    void SetUp() override {
        WorkingFolderTest::SetUp();
        if (GetParam() == Found::the_programs) {
            made_by_an_earlier_run({"C:\\talvo", "C:\\talvo\\download"});
        } else {
            ASSERT_TRUE(make_dirs("C:\\talvo\\download"));
        }
        fake_.keeps_no_lists = GetParam() == Found::on_a_drive_without_lists;
    }
};

TEST_P(WorkingFolderEntries, AnEngineFilesNameLinkedToAFileElsewhereIsNotWrittenThrough) {
    ASSERT_TRUE(write_file(kLinkedFile, "their bytes"));
    ASSERT_TRUE(CreateHardLinkA("C:\\talvo\\download\\zlib1.dll", kLinkedFile, nullptr));

    write_engine_files();

    const std::string now = read_file(kLinkedFile);
    EXPECT_TRUE(now == "their bytes") << "the engine's bytes went into a file outside C:\\talvo: it now holds "
                                      << now.size() << " bytes, starting \"" << now.substr(0, 2) << "\"";
    EXPECT_EQ(read_file("C:\\talvo\\download\\zlib1.dll"), embedded_bytes("zlib1.dll"));
}

TEST_P(WorkingFolderEntries, ALinkThatIsRemovedLeavesTheFileItLeadsToAsItWas) {
    ASSERT_TRUE(write_file(kLinkedFile, "their bytes"));
    ASSERT_TRUE(SetFileAttributesA(kLinkedFile, FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(CreateHardLinkA("C:\\talvo\\download\\version.dll", kLinkedFile, nullptr));

    write_engine_files();

    EXPECT_FALSE(path_exists("C:\\talvo\\download\\version.dll"));
    const DWORD attributes = GetFileAttributesA(kLinkedFile);
    EXPECT_NE(attributes, INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(attributes & FILE_ATTRIBUTE_READONLY) << "the read-only mark of a file outside C:\\talvo was taken off";
    EXPECT_EQ(read_file(kLinkedFile), "their bytes");
}

// A planted library that a handle opened before the run holds with delete sharing: a
// delete then only marks it, and on Windows that handle can take the mark off again
// after the program took the delete as done. It must leave the folder at once.
TEST_P(WorkingFolderEntries, AnEntryHeldByAHandleOpenedEarlierLeavesTheFolderAtOnce) {
    const char planted[] = "C:\\talvo\\download\\version.dll";
    ASSERT_TRUE(write_file(planted, "planted"));
    HANDLE earlier = CreateFileA(planted, GENERIC_READ | DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(earlier, INVALID_HANDLE_VALUE);

    write_engine_files();
    const bool still_there = path_exists(planted);
    CloseHandle(earlier);

    EXPECT_FALSE(still_there) << "a removal that a handle opened earlier holds back was taken as done";
    EXPECT_EQ(twelve_files(), kTheTwelve);
}

INSTANTIATE_TEST_SUITE_P(Found, WorkingFolderEntries,
                         ::testing::Values(Found::someone_elses, Found::the_programs,
                                           Found::on_a_drive_without_lists),
                         [](const ::testing::TestParamInfo<Found>& info) {
                             switch (info.param) {
                                 case Found::someone_elses: return std::string("SomeoneElses");
                                 case Found::the_programs: return std::string("TheProgramsOwn");
                                 default: return std::string("OnADriveWithoutLists");
                             }
                         });

// On Windows a handle keeps the access it was opened with: a standard user who made
// C:\talvo, and opened it with DELETE access before the program ran, keeps that access
// whatever the program does to the folder's list. So a folder someone else made is
// never used: it is moved aside (their handle goes with it) and a fresh one made, which
// no handle opened earlier can reach. The user may take the name again between the move
// and the making (a junction to any folder, or a folder of their own): the fake
// platform does it at the moment their folder has been moved aside, `times` times.
class TakenAgainWhenMovedAside : public FakePlatform {
public:
    explicit TakenAgainWhenMovedAside(int times) : times_left_(times) {}
    bool move_file(const std::wstring& from, const std::wstring& to, bool replace_existing) override {
        const bool done = FakePlatform::move_file(from, to, replace_existing);
        const bool working_folder = from == L"C:\\talvo" || from == L"\\\\?\\C:\\talvo";
        if (done && working_folder && times_left_ > 0) {
            --times_left_;
            ++taken;
            EXPECT_TRUE(make_dirs("C:\\talvo"));
            EXPECT_TRUE(write_file("C:\\talvo\\report.doc", "a document of the user's " + std::to_string(taken)));
            theirs.insert(file_identity("C:\\talvo"));
        }
        return done;
    }
    int taken = 0;
    std::set<std::string> theirs;

private:
    int times_left_;
};

class WorkingFolderSwap : public ::testing::Test {
protected:
    void SetUp() override {
        for (int n = 1; n <= kMovedChecked; ++n) ASSERT_TRUE(remove_tree(moved(n)));
        ASSERT_TRUE(remove_tree("C:\\talvo"));
        ASSERT_TRUE(make_dirs("C:\\talvo"));  // the user's own, before the program runs
        ASSERT_TRUE(write_file("C:\\talvo\\report.doc", "a document of the user's 0"));
    }
    void TearDown() override {
        for (int n = 1; n <= kMovedChecked; ++n) remove_tree(moved(n));
        remove_tree("C:\\talvo");
    }
    // Every document of the user's is still there, in C:\talvo or moved aside.
    static void expect_documents_kept(int count) {
        std::set<std::string> documents;
        for (const auto& entry : moved_aside())
            if (entry.find("report.doc=") == 0) documents.insert(entry);
        if (is_file("C:\\talvo\\report.doc")) documents.insert("report.doc=" + read_file("C:\\talvo\\report.doc"));
        EXPECT_EQ(documents.size(), static_cast<size_t>(count)) << "a file of a folder the program did not make was "
                                                                   "deleted";
    }
};

TEST_F(WorkingFolderSwap, AFolderPutInThePlaceOfTheMovedOneIsNeitherUsedNorCleared) {
    TakenAgainWhenMovedAside fake(1);
    ScopedPlatform use(&fake);
    std::set<std::string> before = {file_identity("C:\\talvo")};

    std::string problem;
    const bool prepared = prepare_working_folders(&problem);

    ASSERT_EQ(fake.taken, 1);
    EXPECT_TRUE(prepared) << problem;
    before.insert(fake.theirs.begin(), fake.theirs.end());
    const std::string now = file_identity("C:\\talvo");
    EXPECT_TRUE(fake.descriptors.count(now) && !before.count(now))
        << "the engine files would be written into, and loaded from, a folder the program did not make";
    expect_documents_kept(2);
}

TEST_F(WorkingFolderSwap, ANameTakenAgainAndAgainIsRefusedWithAClearMessage) {
    TakenAgainWhenMovedAside fake(kMovedChecked - 1);
    ScopedPlatform use(&fake);

    std::string problem;
    EXPECT_FALSE(prepare_working_folders(&problem));

    EXPECT_LT(fake.taken, kMovedChecked - 1) << "the program should give up after a few tries";
    EXPECT_TRUE(fake.theirs.count(file_identity("C:\\talvo")) || !path_exists("C:\\talvo"));
    EXPECT_FALSE(path_exists("C:\\talvo\\download")) << "a folder was made inside one the program did not make";
    EXPECT_NE(problem.find("C:\\talvo"), std::string::npos) << problem;
    EXPECT_NE(problem.find("\xB0\xB2\xC8\xAB"), std::string::npos) << problem;  // "安全"
    expect_documents_kept(fake.taken + 1);
}

// Wine, like a FAT32 drive, keeps no owners or lists: no folder can be the program's
// alone there. The folder found is kept and cleared, not moved aside at every start
// (which would only pile up copies of the engine in C:\).
TEST(WorkingFolderWithoutLists, IsKeptAndClearedNotMovedAsideAtEveryStart) {
    for (const char* f : {"C:\\talvo", "C:\\talvo-moved-1"}) ASSERT_TRUE(remove_tree(f));
    write_engine_files();
    const std::string first = file_identity("C:\\talvo");
    ASSERT_TRUE(write_file("C:\\talvo\\download\\version.dll", "planted"));

    write_engine_files();
    std::string problem;
    EXPECT_TRUE(prepare_working_folders(&problem)) << problem;

    EXPECT_EQ(file_identity("C:\\talvo"), first);
    EXPECT_FALSE(path_exists("C:\\talvo-moved-1"));
    EXPECT_FALSE(path_exists("C:\\talvo\\download\\version.dll"));
    EXPECT_TRUE(is_file("C:\\talvo\\download\\MiniThunderPlatform.exe"));
    remove_tree("C:\\talvo");
}

struct SecurityCase {
    const char* name;
    const char* sddl;
    bool the_programs;
};

class WorkingFolderSecurityText : public ::testing::TestWithParam<SecurityCase> {};

TEST_P(WorkingFolderSecurityText, IsTheProgramsOnlyWhenNoOneElseMayWrite) {
    EXPECT_EQ(security_is_the_programs(GetParam().sddl), GetParam().the_programs) << GetParam().sddl;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WorkingFolderSecurityText,
    ::testing::Values(
        SecurityCase{"TheProgramsOwn", kWorkingFolderSecurity, true},
        SecurityCase{"AsWindowsShowsItBack", "O:BAD:PAI(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;WD)", true},
        SecurityCase{"OwnedByTheSystem", "O:SYD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)", true},
        SecurityCase{"OthersDenied", "O:BAD:P(D;OICI;FA;;;BU)(A;OICI;FA;;;BA)", true},
        SecurityCase{"OthersMayReadAndRun", "O:BAD:P(A;OICI;FA;;;BA)(A;OICI;GRGX;;;BU)(A;OICI;FRFX;;;AU)", true},
        SecurityCase{"NoEntries", "O:BAD:P", true},
        SecurityCase{"OwnedByAUser", "O:S-1-5-21-1004-1005-1006-1001D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)", false},
        SecurityCase{"OwnedByTheUsersGroup", "O:BUD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)", false},
        SecurityCase{"ListNotProtected", "O:BAD:(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)", false},
        SecurityCase{"UsersMayChangeWhatItHolds", "O:BAD:P(A;OICI;FA;;;BA)(A;OICI;0x1301bf;;;BU)", false},
        SecurityCase{"UsersMayAddFiles", "O:BAD:P(A;OICI;FA;;;BA)(A;;0x2;;;BU)", false},
        SecurityCase{"UsersMayMakeFolders", "O:BAD:P(A;OICI;FA;;;BA)(A;CI;0x4;;;BU)", false},
        SecurityCase{"UsersMayDeleteWhatItHolds", "O:BAD:P(A;OICI;FA;;;BA)(A;;0x40;;;BU)", false},
        SecurityCase{"EveryoneMayChangeTheList", "O:BAD:P(A;OICI;FA;;;BA)(A;;0x40000;;;WD)", false},
        SecurityCase{"EveryoneMayTakeOwnership", "O:BAD:P(A;OICI;FA;;;BA)(A;;0x80000;;;WD)", false},
        SecurityCase{"EveryoneMayDeleteIt", "O:BAD:P(A;OICI;FA;;;BA)(A;;SD;;;WD)", false},
        SecurityCase{"UsersMayWriteOnlyWhatItWillHold", "O:BAD:P(A;OICI;FA;;;BA)(A;OICIIO;FA;;;BU)", false},
        SecurityCase{"CreatorOwnerMayWriteWhatItWillHold", "O:BAD:P(A;OICI;FA;;;BA)(A;OICIIO;GA;;;CO)", false},
        SecurityCase{"GenericAllForUsers", "O:BAD:P(A;OICI;FA;;;BA)(A;;GA;;;BU)", false},
        SecurityCase{"GenericWriteForUsers", "O:BAD:P(A;OICI;FA;;;BA)(A;;GW;;;BU)", false},
        SecurityCase{"ListThatLetsEveryoneDoAnything", "O:BAD:NO_ACCESS_CONTROL", false},
        SecurityCase{"NoList", "O:BA", false},
        SecurityCase{"AFolderAUserMadeInTheDrivesRoot",
                     "O:S-1-5-21-1004-1005-1006-1001D:AI(A;OICIID;FA;;;BA)(A;OICIID;FA;;;SY)(A;OICIIOID;GA;;;CO)"
                     "(A;OICIID;0x1200a9;;;BU)(A;CIID;LC;;;BU)(A;CIID;DC;;;BU)",
                     false},
        SecurityCase{"WhatWineShows",
                     "O:S-1-5-21-0-0-0-1000D:(A;OICI;FA;;;SY)(A;OICI;FA;;;S-1-5-21-0-0-0-1000)(A;OICI;0x1200a9;;;WD)",
                     false},
        SecurityCase{"NotSecurityText", "nonsense", false}, SecurityCase{"Empty", "", false}),
    [](const ::testing::TestParamInfo<SecurityCase>& info) { return std::string(info.param.name); });

struct VerdictCase {
    const char* name;
    unsigned long read_error;
    bool the_programs;
    bool drive_keeps_lists;
    FoundFolder expected;
};

class FoundFolderVerdict : public ::testing::TestWithParam<VerdictCase> {};

TEST_P(FoundFolderVerdict, KeepsOnlyWhatCanBeTheProgramsAlone) {
    const VerdictCase& c = GetParam();
    EXPECT_EQ(static_cast<int>(judge_found_folder(c.read_error, c.the_programs, c.drive_keeps_lists)),
              static_cast<int>(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FoundFolderVerdict,
    ::testing::Values(
        VerdictCase{"TheProgramsIsKept", ERROR_SUCCESS, true, true, FoundFolder::keep},
        VerdictCase{"SomeoneElsesIsMovedAside", ERROR_SUCCESS, false, true, FoundFolder::move_aside},
        VerdictCase{"AnyFolderOnADriveWithoutListsIsKept", ERROR_SUCCESS, false, false, FoundFolder::keep},
        VerdictCase{"ALinkOrAFileIsMovedAside", ERROR_DIRECTORY, false, true, FoundFolder::move_aside},
        VerdictCase{"ALinkOnADriveWithoutListsIsMovedAsideToo", ERROR_DIRECTORY, false, false,
                    FoundFolder::move_aside},
        VerdictCase{"AListThatShutsAdministratorsOutIsMovedAside", ERROR_ACCESS_DENIED, false, true,
                    FoundFolder::move_aside},
        VerdictCase{"AnyOtherAnswerIsMovedAside", ERROR_SHARING_VIOLATION, false, true, FoundFolder::move_aside},
        VerdictCase{"AFolderWhoseListCannotBeReadOnADriveWithoutListsIsKept", ERROR_NOT_SUPPORTED, false, false,
                    FoundFolder::keep},
        VerdictCase{"GoneSinceIsMadeAgain", ERROR_FILE_NOT_FOUND, false, true, FoundFolder::gone},
        VerdictCase{"GoneWithWhatHeldItIsMadeAgain", ERROR_PATH_NOT_FOUND, false, true, FoundFolder::gone}),
    [](const ::testing::TestParamInfo<VerdictCase>& info) { return std::string(info.param.name); });

// Wine keeps no access lists on its files, so the list the folder is created with is
// checked as it is built.
TEST(WorkingFolderSecurity, LetsOnlyAdministratorsAndTheSystemChangeTheFolder) {
    PSECURITY_DESCRIPTOR raw = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA(kWorkingFolderSecurity, SDDL_REVISION_1, &raw,
                                                                     nullptr));
    std::vector<char> sd(static_cast<char*>(raw), static_cast<char*>(raw) + GetSecurityDescriptorLength(raw));
    LocalFree(raw);
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ASSERT_TRUE(GetSecurityDescriptorControl(sd.data(), &control, &revision));
    EXPECT_TRUE(control & SE_DACL_PROTECTED) << "inherited entries could let users write";
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    ASSERT_TRUE(GetSecurityDescriptorDacl(sd.data(), &present, &dacl, &defaulted));
    ASSERT_TRUE(present && dacl);
    int writers = 0;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        ASSERT_TRUE(GetAce(dacl, i, &ace));
        ACCESS_ALLOWED_ACE* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        ASSERT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
        PSID sid = &allowed->SidStart;
        EXPECT_EQ(allowed->Header.AceFlags & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE),
                  OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE);
        const bool may_write = allowed->Mask & (FILE_WRITE_DATA | FILE_APPEND_DATA | DELETE | WRITE_DAC | WRITE_OWNER);
        if (!may_write) continue;
        ++writers;
        BYTE admins[SECURITY_MAX_SID_SIZE], system[SECURITY_MAX_SID_SIZE];
        DWORD n1 = sizeof admins, n2 = sizeof system;
        ASSERT_TRUE(CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, admins, &n1));
        ASSERT_TRUE(CreateWellKnownSid(WinLocalSystemSid, nullptr, system, &n2));
        EXPECT_TRUE(EqualSid(sid, admins) || EqualSid(sid, system)) << "entry " << i << " lets others write";
    }
    EXPECT_EQ(writers, 2);
    // Owned by the administrators: the owner may always rewrite the list.
    PSID owner = nullptr;
    ASSERT_TRUE(GetSecurityDescriptorOwner(sd.data(), &owner, &defaulted));
    ASSERT_TRUE(owner);
    BYTE admins[SECURITY_MAX_SID_SIZE];
    DWORD n = sizeof admins;
    ASSERT_TRUE(CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, admins, &n));
    EXPECT_TRUE(EqualSid(owner, admins));
}

// What the real platform answers under Wine, which keeps no lists: a plain folder's
// owner and list are read; a file in a folder's place is named as no folder; a folder
// made to see what the drive keeps is gone again, and shows that Wine kept nothing of
// what it was given. (A link cannot be shown here: Wine opens what a folder link on
// the host leads to, where Windows opens a junction itself.)
TEST(WorkingFolderSecurity, TheRealCallsAnswerForAFolderAFileAndNothing) {
    const std::string top = "C:\\qelmo-secured";
    ASSERT_TRUE(remove_tree(top));
    Platform& real = real_platform();
    EXPECT_EQ(real.create_secured_folder(top, kWorkingFolderSecurity), 0u);
    EXPECT_EQ(real.create_secured_folder(top, kWorkingFolderSecurity), static_cast<unsigned long>(ERROR_ALREADY_EXISTS));
    std::string sddl;
    EXPECT_EQ(real.read_folder_security(top, &sddl), 0u);
    EXPECT_EQ(sddl.substr(0, 2), "O:") << sddl;
    ASSERT_TRUE(write_file(top + "\\file", "x"));
    EXPECT_EQ(real.read_folder_security(top + "\\file", &sddl), static_cast<unsigned long>(ERROR_DIRECTORY));
    EXPECT_EQ(real.read_folder_security(top + "\\none", &sddl), static_cast<unsigned long>(ERROR_FILE_NOT_FOUND));
    std::string kept;
    EXPECT_EQ(real.probe_folder_security(top + "\\probe", kWorkingFolderSecurity, &kept), 0u);
    EXPECT_FALSE(path_exists(top + "\\probe"));
    EXPECT_FALSE(security_is_the_programs(kept)) << kept;
    EXPECT_TRUE(remove_tree(top));
}

}  // namespace
