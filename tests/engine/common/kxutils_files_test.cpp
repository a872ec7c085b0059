// Kxutils file routines on real files in a fresh directory: existence and
// use, copying (never onto itself), erasing by mask with the not-erased
// list, renaming (never replacing), time stamps as texts, name checks,
// temporary names, on-disk spellings and searching a file. Files held by
// another open are held in this process and in a second program.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "engine/common/kxutils.h"
#include "engine/datetime/timedate.h"
#include "platform/os/file.h"
#include "platform/os/system.h"
#include "support/second_program.h"
#include "support/test_support.h"

namespace kx {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

// Exercises the file routines against real files and checks three things after a call: the code
// left in DBFError, the text left in ErrorMessage, and what is really on disk. The routines report
// through these globals rather than return codes, so a test reads them right after the call,
// before another engine call can replace them. Expected contents are read back through the test
// helpers or std::filesystem, not through the routines being tested. The fixture gives a test its
// own directory and resets the engine around it. The search tests add a callback that talks to the
// test through globals, since it takes no arguments.
constexpr uint16_t kDenyAll = os::kModeReadWrite | os::kShareDenyAll;           // 18
constexpr uint16_t kReadWriteShared = os::kModeReadWrite | os::kShareDenyNone;  // 66

class KxutilsFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::ResetEngine();
    KxutilsInit();
  }
  // Tests leave settings such as CenturyOn and the date format of Set_Date(4) changed when they
  // end, so they depend on this reset. The printer hook is put back to null here by hand.
  void TearDown() override {
    KxutilsInit();
    PrinterOutput = nullptr;
    test::ResetEngine();
  }
  // Returns the full path, so the result can go straight to the routine under test. A directory
  // named inside the name must exist first, as Data/Films does in the path test.
  std::string Make(const std::string& name, const std::string& bytes = "data") {
    WriteFileBytes(dir_.File(name), bytes);
    return dir_.File(name);
  }
  // A function that returns a value cannot use ASSERT, so a failed read is recorded with EXPECT
  // and the result stays at the -1 it started with, which matches no stamp used here.
  int64_t Stamp(const std::string& path) {
    int64_t seconds = -1;
    EXPECT_EQ(0, os::GetFileTime(path, &seconds)) << path;
    return seconds;
  }

  // Googletest builds a new fixture object for each test, so files made by one test are not seen
  // by the next.
  TempDir dir_;
};

TEST_F(KxutilsFilesTest, FileExistsFindsFilesNotDirectories) {
  Make("movie.dbf");
  Make(".hidden");
  fs::create_directory(dir_.path() / "sub");
  EXPECT_TRUE(FileExists(dir_.File("movie.dbf")));
  // The name on disk is lower case: lookup ignores case even where the file system does not.
  EXPECT_TRUE(FileExists(dir_.File("MOVIE.DBF")));
  // A leading dot hides a file from the erase mask further down, but naming it in full finds it.
  EXPECT_TRUE(FileExists(dir_.File(".hidden")));
  EXPECT_TRUE(FileExists(dir_.File("*.DBF")));
  EXPECT_FALSE(FileExists(dir_.File("*.ndx")));
  EXPECT_FALSE(FileExists(dir_.File("sub")));
  // This mask matches only the directory "sub", so a match alone is not enough: it has to be a
  // file.
  EXPECT_FALSE(FileExists(dir_.File("su?")));
  EXPECT_FALSE(FileExists(dir_.File("missing.dbf")));
  EXPECT_FALSE(FileExists(""));
}

TEST_F(KxutilsFilesTest, FileInUseIsFalseForFreeAndMissingFiles) {
  const std::string path = Make("free.dbf");
  EXPECT_FALSE(FileInUse(path));
  EXPECT_FALSE(FileInUse(dir_.File("missing.dbf")));
  // The test's own open is closed again: the file is free afterwards.
  os::File exclusive;
  // An open that denies all sharing would fail if FileInUse had left a handle of its own behind.
  EXPECT_EQ(0, exclusive.Open(path, kDenyAll));
}

// The bool chooses who holds the file: false for this process, true for the second program. Both
// are needed because a lock seen between processes need not be seen between two opens in one
// process.
class KxutilsHeldFileTest : public KxutilsFilesTest, public ::testing::WithParamInterface<bool> {};

TEST_P(KxutilsHeldFileTest, AFileHeldElsewhereIsInUseAndKeptIntact) {
  const std::string path = Make("held.dbf", "held contents");
  const std::string source = Make("source.dbf", "new contents");
  test::FileHolder holder(GetParam());
  // Even an open that shares everything with others counts as use, so both modes must give the
  // same refusals.
  for (uint16_t mode : {kDenyAll, kReadWriteShared}) {
    ASSERT_EQ(0, holder.Open(path, mode)) << mode;
    EXPECT_TRUE(FileInUse(path)) << mode;

    // The target must be refused before it is truncated; the contents check at the end of the
    // round would show an emptied file.
    CopyFile(source, path);
    EXPECT_EQ(32, DBFError) << mode;
    EXPECT_EQ("Error writing " + path + " [CopyFile(" + source + "," + path + ")]", ErrorMessage);

    EraseFile(path);
    EXPECT_EQ(32, DBFError) << mode;
    EXPECT_EQ("Error erasing " + path, ErrorMessage);

    // The new name is free, so the refusal can only come from the held source.
    RenameFile(path, dir_.File("other.dbf"));
    EXPECT_EQ(32, DBFError) << mode;
    EXPECT_EQ("Error renaming " + path + " to " + dir_.File("other.dbf"), ErrorMessage);

    // Checked after all three refused calls, so damage done by the copy, the erase or the rename
    // would show here.
    EXPECT_EQ("held contents", ReadFileBytes(path));
    // The file must be free again before the next mode opens it. An ASSERT ends the test here,
    // because a holder that is still open would make the second round meaningless.
    ASSERT_EQ(0, holder.Close());
    EXPECT_FALSE(FileInUse(path));
  }
}

// The generator turns the bool into a readable test name, so a failure shows at once which kind of
// holder was involved.
INSTANTIATE_TEST_SUITE_P(Peers, KxutilsHeldFileTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "OtherProcess" : "SameProcess"; });

TEST_F(KxutilsFilesTest, CopyFileCopiesContentsAndTimeStamp) {
  std::string bytes;
  // 251 is prime, so the pattern repeats every 251 bytes and does not line up with a block size
  // that is a power of two; a block lost, doubled or swapped changes the result. The values run
  // from 0 to 250, so zero bytes and bytes above 127 are covered too.
  for (int i = 0; i < 200000; ++i) bytes += static_cast<char>(i * 7 % 251);
  const std::string source = Make("big.dbf", bytes);
  // A fixed stamp far in the past cannot be confused with the time at which the copy is written.
  ASSERT_EQ(0, os::SetFileTime(source, 1000000000));
  const std::string dest = Make("copy.dbf", std::string(300000, 'x'));  // longer: must shrink
  CopyFile(source, dest);
  ASSERT_EQ(0, DBFError) << test::EngineError();
  EXPECT_EQ(bytes, ReadFileBytes(dest));
  EXPECT_EQ(1000000000, Stamp(dest));

  // With no bytes to write, the target must still be created and the call must still succeed.
  const std::string empty = Make("empty.dbf", "");
  CopyFile(empty, dir_.File("empty2.dbf"));
  EXPECT_EQ(0, DBFError) << test::EngineError();
  EXPECT_EQ("", ReadFileBytes(dir_.File("empty2.dbf")));
}

TEST_F(KxutilsFilesTest, CopyFileNeverCopiesAFileOntoItself) {
  const std::string source = Make("movie.dbf", "precious");
  // A hard link is a second name for the same file with nothing in its path to show it, so
  // comparing resolved paths cannot detect this case; the identity of the file has to be compared.
  fs::create_hard_link(source, dir_.path() / "hard.dbf");
  fs::create_symlink(source, dir_.path() / "soft.dbf");
  fs::create_directory(dir_.path() / "sub");
  // The spellings are, in order: the same path, another case, a detour through "sub", the same
  // detour with backslashes and mixed case, the hard link and the symbolic link. The directory
  // "sub" has to exist for the detours to resolve.
  const std::string others[] = {
      source,
      dir_.File("MOVIE.DBF"),
      dir_.File("sub/../movie.dbf"),
      dir_.File("sub\\..\\Movie.Dbf"),
      dir_.File("hard.dbf"),
      dir_.File("soft.dbf"),
  };
  for (const auto& dest : others) {
    CopyFile(source, dest);
    EXPECT_EQ(220, DBFError) << dest;
    EXPECT_EQ("File cannot be copied onto itself. [CopyFile(" + source + "," + dest + ")]", ErrorMessage);
    // Opening the target for writing would truncate the source as well, so the refusal has to come
    // before that open.
    EXPECT_EQ("precious", ReadFileBytes(source)) << dest;
  }
}

TEST_F(KxutilsFilesTest, CopyFileReportsWhatFailed) {
  const std::string missing = dir_.File("missing.dbf");
  const std::string dest = dir_.File("dest.dbf");
  CopyFile(missing, dest);
  EXPECT_EQ(2, DBFError);
  EXPECT_EQ("Error reading " + missing + " [CopyFile(" + missing + "," + dest + ")]", ErrorMessage);
  // A failed read must not leave an empty target behind, so the source is opened before the target
  // is created.
  EXPECT_FALSE(fs::exists(dest));

  const std::string source = Make("movie.dbf");
  const std::string nowhere = dir_.File("no/such/dir/copy.dbf");
  CopyFile(source, nowhere);
  // A missing directory gives 3, while the missing file above gives 2, and the message names the
  // target instead of the source.
  EXPECT_EQ(3, DBFError);
  EXPECT_EQ("Error writing " + nowhere + " [CopyFile(" + source + "," + nowhere + ")]", ErrorMessage);
}

std::string printed;
// Appends instead of assigning, because a report may arrive in more than one call. The 0 it
// returns leaves DBFError at 0 in the test below.
int CapturePrinter(const char* bytes, size_t length) {
  printed.append(bytes, length);
  return 0;
}

TEST_F(KxutilsFilesTest, CopyFileToPrnGoesToThePrinter) {
  const std::string source = Make("report.txt", "line 1\r\nline 2\r\n");
  SaveAndRestore<decltype(PrinterOutput)> keep_printer(&PrinterOutput, nullptr);
  CopyFile(source, "prn");
  EXPECT_EQ(160, DBFError);  // no printer installed
  // The buffer is a global and may still hold bytes from an earlier run of the test in the same
  // process.
  printed.clear();
  PrinterOutput = &CapturePrinter;
  CopyFile(source, "PRN");
  EXPECT_EQ(0, DBFError) << test::EngineError();
  EXPECT_EQ("line 1\r\nline 2\r\n", printed);
  // The device name, in either case, must go to the hook and not become a file in the current
  // directory or in the root.
  EXPECT_FALSE(fs::exists("PRN"));
  EXPECT_FALSE(fs::exists("/PRN"));
}

TEST_F(KxutilsFilesTest, EraseFileByMaskErasesPlainFilesAndKeepsTheFailures) {
  for (const char* name : {"a.tmp", "B.TMP", "c.Tmp", "keep.txt", ".dot.tmp", "held1.tmp", "held2.tmp"}) Make(name);
  // A directory whose name fits the mask: it must survive and must not be counted as a failure.
  fs::create_directory(dir_.path() / "dir.tmp");
  // One file is held shared and one exclusively; either way of holding is enough to stop the
  // erase.
  os::File first, second;
  ASSERT_EQ(0, first.Open(dir_.File("held1.tmp"), kReadWriteShared));
  ASSERT_EQ(0, second.Open(dir_.File("held2.tmp"), kDenyAll));

  const std::string mask = dir_.File("*.TMP");
  EraseFile(mask);
  EXPECT_EQ(5, DBFError);
  // The count is 2 although four names ending in .tmp remain: the dot file and the directory are
  // passed over, not failed.
  EXPECT_EQ("Could not erase 2 files like " + mask, ErrorMessage);
  for (const char* gone : {"a.tmp", "B.TMP", "c.Tmp"}) EXPECT_FALSE(fs::exists(dir_.path() / gone)) << gone;
  for (const char* kept : {"keep.txt", ".dot.tmp", "held1.tmp", "held2.tmp", "dir.tmp"})
    EXPECT_TRUE(fs::exists(dir_.path() / kept)) << kept;

  TSearchRec rec;
  // Each call takes one entry off the list and fills rec. When the list is empty it returns false
  // and clears the name, so a caller can loop until false.
  ASSERT_TRUE(NotErased(rec));
  EXPECT_EQ("held2.tmp", rec.Name);  // last in, first out
  ASSERT_TRUE(NotErased(rec));
  EXPECT_EQ("held1.tmp", rec.Name);
  EXPECT_FALSE(NotErased(rec));
  EXPECT_EQ("", rec.Name);

  // The next erase starts a new list.
  EraseFile(mask);
  // The erase just above put both held files on the list again, and nothing has read them since.
  // Freeing one now does not take it off that list.
  first.Close();
  // A mask that matches nothing is a success with code 0, unlike a plain name that is missing,
  // which gives 2. It still empties the list, as the NotErased check shows.
  EraseFile(dir_.File("*.none"));
  EXPECT_EQ(0, DBFError) << test::EngineError();
  EXPECT_FALSE(NotErased(rec));
  second.Close();
  // Both holders are closed by now, so the same mask that failed for two files erases them without
  // error.
  EraseFile(mask);
  EXPECT_EQ(0, DBFError) << test::EngineError();
  EXPECT_FALSE(fs::exists(dir_.path() / "held2.tmp"));
}

TEST_F(KxutilsFilesTest, EraseFileOfOneName) {
  const std::string path = Make("Movie.DBF");
  EraseFile(dir_.File("MOVIE.dbf"));
  EXPECT_EQ(0, DBFError) << test::EngineError();
  EXPECT_FALSE(fs::exists(path));
  // The file is already gone: for a single name without wildcards, a missing file is an error.
  EraseFile(path);
  EXPECT_EQ(2, DBFError);
  EXPECT_EQ("Error erasing " + path, ErrorMessage);
}

TEST_F(KxutilsFilesTest, RenameFileNeverReplacesATarget) {
  const std::string old_name = Make("old.dbf", "old");
  const std::string target = Make("target.dbf", "target");
  RenameFile(old_name, target);
  // Only the fact of an error is checked, not its code. What matters is that both files keep their
  // contents, since a plain POSIX rename would silently replace the target.
  EXPECT_NE(0, DBFError);
  EXPECT_EQ("Error renaming " + old_name + " to " + target, ErrorMessage);
  EXPECT_EQ("old", ReadFileBytes(old_name));
  EXPECT_EQ("target", ReadFileBytes(target));

  RenameFile(old_name, dir_.File("new.dbf"));
  EXPECT_EQ(0, DBFError) << test::EngineError();
  EXPECT_EQ("old", ReadFileBytes(dir_.File("new.dbf")));
  EXPECT_FALSE(fs::exists(old_name));

  // A change of case only is a rename of the same file.
  RenameFile(dir_.File("new.dbf"), dir_.File("NEW.DBF"));
  EXPECT_EQ(0, DBFError) << test::EngineError();
  // Looked up with std::filesystem, which keeps to the exact case on a case-sensitive file system;
  // FileExists ignores case and would find either spelling. A lookup of the target that ignores
  // case finds the source itself, and that must not count as an existing target.
  EXPECT_TRUE(fs::exists(dir_.path() / "NEW.DBF"));
  EXPECT_FALSE(fs::exists(dir_.path() / "new.dbf"));

  RenameFile(dir_.File("missing.dbf"), dir_.File("x.dbf"));
  EXPECT_EQ(2, DBFError);
}

TEST_F(KxutilsFilesTest, FileDatesRoundTripThroughTheirTexts) {
  const std::string path = Make("dated.dbf");
  // Leading, trailing and repeated inner spaces are accepted.
  ASSERT_TRUE(SetFileDate(path, "  03/15/2024   13:45:30 ")) << test::EngineError();
  // CenturyOn is still off here, so the year 2024 comes back as 24; the next checks turn it on and
  // get four digits from the same stamp.
  EXPECT_EQ("03/15/24 13:45:30", GetFileDate(path));
  CenturyOn = true;
  EXPECT_EQ("03/15/2024 13:45:30", GetFileDate(dir_.File("DATED.DBF")));
  EXPECT_EQ("03/15/2024 13:45:30", GetFileDate(dir_.File("dat*.dbf")));

  // Eight-character dates read their century from the Epoch.
  CenturyOn = false;
  ASSERT_TRUE(SetFileDate(path, "07/04/99 08:00:00")) << test::EngineError();
  CenturyOn = true;
  EXPECT_EQ("07/04/1999 08:00:00", GetFileDate(path));

  // The display form of the date setting is read and written.
  Set_Date(4);  // dd.mm.yy, German
  // CenturyOn is still true from the step before, which is why the year 2030 comes back in four
  // digits.
  ASSERT_TRUE(SetFileDate(path, "24.12.2030 18:00:05")) << test::EngineError();
  EXPECT_EQ("24.12.2030 18:00:05", GetFileDate(path));

  EXPECT_EQ("", GetFileDate(dir_.File("missing.dbf")));
}

TEST_F(KxutilsFilesTest, SetFileDateRefusesInvalidTimes) {
  const std::string path = Make("dated.dbf");
  ASSERT_EQ(0, os::SetFileTime(path, 1000000000));
  // The first rows go one past a limit: hour 24, minute 60, second 60. February 30 fails even in
  // the leap year 2024, and 13 is no month. The rest have letters or a sign among the digits, or
  // lack the time, the seconds or the whole text.
  const char* bad[] = {
      "03/15/2024 24:00:00", "03/15/2024 12:60:00", "03/15/2024 12:00:60", "03/15/2024 25:99:99", "02/30/2024 12:00:00",
      "13/01/2024 12:00:00", "03/15/2024 1a:00:00", "03/15/2024 -1:00:00", "03/15/2024",          "",
      "03/15/2024 12:00",    "ab/cd/efgh ij:kl:mn",
  };
  for (const char* text : bad) {
    EXPECT_FALSE(SetFileDate(path, text)) << text;
    EXPECT_EQ(220, DBFError) << text;
    // The message quotes the trimmed text and begins with a space, because no description stands
    // before the bracket.
    EXPECT_EQ(" [SetFileDate(" + TrimAll(text) + ")]", ErrorMessage);
    EXPECT_EQ(1000000000, Stamp(path)) << text;
  }
  // The text is valid this time, so the code is the file's 2 and not the 220 of a refused text.
  EXPECT_FALSE(SetFileDate(dir_.File("missing.dbf"), "03/15/2024 12:00:00"));
  EXPECT_EQ(2, DBFError);
  EXPECT_EQ(" [SetFileDate(03/15/2024 12:00:00)]", ErrorMessage);
}

TEST_F(KxutilsFilesTest, FileAgeCountsDaysHoursMinutesAndSeconds) {
  const std::string path = Make("old.dbf");
  int64_t now = 0;
  {
    // The current time, read as a file stamp.
    const std::string probe = Make("probe");
    // Taking the time from a new file's stamp uses the same clock and resolution as the stamps
    // that are compared later.
    now = Stamp(probe);
  }
  // Two days, 3 hours, 4 minutes and 5 seconds make 183845 seconds. The 3 hours leave room for a
  // shift of one hour either way without changing the day count.
  const int64_t age = 2 * 86400 + 3 * 3600 + 4 * 60 + 5;
  ASSERT_EQ(0, os::SetFileTime(path, now - age));
  TKxDateTime result;
  bool ok = false;
  FileAge(path, result, ok);
  ASSERT_TRUE(ok);
  // Month and Year are left out of the sum, which holds only because both are checked to be 0
  // below.
  const int64_t seconds = result.Day * 86400 + result.Hour * 3600 + result.Min * 60 + result.Sec;
  // The clock moves on while the test runs, and a change to or from summer
  // time in between moves the local calendar by an hour.
  EXPECT_GE(seconds, age - 3600);
  EXPECT_LE(seconds, age + 3600 + 600);
  EXPECT_EQ(2, result.Day);
  EXPECT_EQ(0, result.Year);
  EXPECT_EQ(0, result.Month);

  // A stamp ten days in the future gives an age of zero, not a negative one, and still reports
  // success.
  ASSERT_EQ(0, os::SetFileTime(path, now + 86400 * 10));
  FileAge(path, result, ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(0, result.Day + result.Hour + result.Min + result.Sec);

  FileAge(dir_.File("missing.dbf"), result, ok);
  EXPECT_FALSE(ok);
}

// Runs a block with the current directory set to a test directory.
class CurrentDirectory {
 public:
  // The old directory is saved in the initializer list, which runs before the body changes it.
  explicit CurrentDirectory(const fs::path& path) : saved_(fs::current_path()) { fs::current_path(path); }
  // Runs at the end of the test body, while the fixture's directory still exists, so the process
  // is not left inside a directory that is being removed.
  ~CurrentDirectory() { fs::current_path(saved_); }

 private:
  fs::path saved_;
};

TEST_F(KxutilsFilesTest, ValidFileNameProbesWithoutTouchingExistingFiles) {
  CurrentDirectory here(dir_.path());
  Make("keep.txt", "keep me");
  fs::create_directory(dir_.path() / "adir");
  EXPECT_TRUE(ValidFileName("keep.txt"));
  EXPECT_TRUE(ValidFileName("C:\\keep.txt"));
  EXPECT_EQ("keep me", ReadFileBytes(dir_.File("keep.txt")));
  // The bare name is probed in the current directory: an existing file of
  // that name stays as it was.
  EXPECT_TRUE(ValidFileName("adir/keep.txt"));
  EXPECT_EQ("keep me", ReadFileBytes(dir_.File("keep.txt")));

  EXPECT_TRUE(ValidFileName("new.dbf"));
  // Outer spaces are dropped, the backslash separates, and one missing directory level is
  // accepted. With two missing levels, as in no/such/new.dbf below, the name is refused.
  EXPECT_TRUE(ValidFileName("  sub\\new.dbf  "));
  EXPECT_FALSE(fs::exists(dir_.path() / "new.dbf"));
  EXPECT_FALSE(fs::exists(dir_.path() / "sub"));  // made and removed again

  EXPECT_FALSE(ValidFileName(""));
  EXPECT_FALSE(ValidFileName("   "));
  EXPECT_FALSE(ValidFileName("adir/"));
  EXPECT_FALSE(ValidFileName("adir"));  // a directory is no file
  EXPECT_FALSE(ValidFileName("no/such/new.dbf"));
  // Common file systems limit a single name to 255 bytes, so 300 cannot be created.
  EXPECT_FALSE(ValidFileName(std::string(300, 'n')));
  // The path goes through a plain file as if it were a directory.
  EXPECT_FALSE(ValidFileName("keep.txt/new.dbf"));
}

TEST_F(KxutilsFilesTest, UniqueFileNameMakesANewEmptyFile) {
  const auto saved = os::EnvironmentVariable("TMPDIR");
  // Temporary names are made under TMPDIR; pointing it at the test directory allows an exact check
  // of the parent path.
  setenv("TMPDIR", dir_.path().c_str(), 1);
  const std::string first = UniqueFileName();
  const std::string second = UniqueFileName();
  EXPECT_EQ(0, DBFError) << test::EngineError();
  EXPECT_NE(first, second);
  for (const auto& name : {first, second}) {
    const fs::path path(name);
    EXPECT_TRUE(path.is_absolute()) << name;
    EXPECT_EQ(dir_.path(), path.parent_path());
    // rfind with position 0 can only match at the start, so this is a prefix test.
    EXPECT_EQ(0u, path.filename().string().rfind("KXP", 0)) << name;
    EXPECT_EQ(".TMP", path.extension());
    EXPECT_EQ("", ReadFileBytes(name));
  }
  // An unusable TMPDIR gives an error and an empty name rather than a file in some other
  // directory.
  setenv("TMPDIR", dir_.File("missing").c_str(), 1);
  EXPECT_EQ("", UniqueFileName());
  EXPECT_NE(0, DBFError);
  EXPECT_EQ("Error requesting unique file name [UniqueFilename]", ErrorMessage);
  if (saved)
    setenv("TMPDIR", saved->c_str(), 1);
  else
    unsetenv("TMPDIR");
}

TEST_F(KxutilsFilesTest, PathFormsGiveTheSpellingOnDisk) {
  fs::create_directories(dir_.path() / "Data" / "Films");
  Make("Data/Films/Movie.DBF");
  const std::string base = dir_.path().string();
  EXPECT_EQ(base + "/Data/Films/Movie.DBF", ShortPathToLongPath(base + "/DATA/films/movie.dbf  "));
  // Separators stay as the caller wrote them, including the backslash at the end; only the letters
  // of each part are corrected.
  EXPECT_EQ(base + "/Data\\Films\\", LongPathToShortPath(base + "/data\\FILMS\\"));
  EXPECT_EQ("C:" + base + "/Data", ShortPathToLongPath("C:" + base + "/DATA"));
  // One missing part, here in the middle, makes the whole result empty instead of a half-corrected
  // path.
  EXPECT_EQ("", ShortPathToLongPath(base + "/Data/Missing/Movie.DBF"));
  EXPECT_EQ("", LongPathToShortPath(base + "/Data/Films/none.dbf"));
}

std::vector<int64_t> hits;
int64_t* watched_pos = nullptr;
size_t stop_after = 0;
// SearchFile writes the hit to the caller's variable before it calls this routine, so the position
// is read through watched_pos. A stop_after of 0 means no limit; otherwise the hit that reaches
// the limit sets ExitSearch.
void RecordHit() {
  hits.push_back(*watched_pos);
  if (stop_after != 0 && hits.size() >= stop_after) ExitSearch = true;
}

class KxutilsSearchTest : public KxutilsFilesTest {
 protected:
  // A file with "Needle" (in changing case) at the given 0-based offsets.
  std::string MakeFile(size_t size, std::initializer_list<size_t> offsets) {
    std::string bytes(size, '.');
    const char* spellings[] = {"Needle", "NEEDLE", "needle"};
    size_t k = 0;
    // Replaces six bytes with six, so the size stays as asked. An offset must leave room for the
    // whole word, as 199994 does in 200000 bytes.
    for (size_t at : offsets) bytes.replace(at, 6, spellings[k++ % 3]);
    return Make("haystack.txt", bytes);
  }
  std::vector<int64_t> Search(const std::string& path, size_t stop = 0) {
    hits.clear();
    stop_after = stop;
    watched_pos = &pos_;
    // Installed only after the globals are set, because RecordHit follows watched_pos at the first
    // hit. It is removed again after the search so that later searches run without it.
    SetSearchTo(&RecordHit);
    SearchFile(path, "nEEdle", pos_);
    SetSearchTo(nullptr);
    return hits;
  }
  int64_t pos_ = -1;
};

TEST_F(KxutilsSearchTest, FirstHitWithoutScanRoutine) {
  const std::string path = MakeFile(1000, {100, 500});
  int64_t pos = -1;
  SearchFile(path, "NEEDLE", pos);
  EXPECT_EQ(0, DBFError) << test::EngineError();
  // Offset 100 is reported as 101, since positions count from 1. With no scan routine the search
  // ends at the first hit, so the one at offset 500 does not appear.
  EXPECT_EQ(101, pos);
  SearchFile(path, "absent", pos);
  EXPECT_EQ(0, pos);
  SearchFile(path, "   ", pos);
  EXPECT_EQ(0, pos);
}

TEST_F(KxutilsSearchTest, ScanRoutineSeesEveryHitAcrossBlockBoundaries) {
  // Blocks are 65520 bytes, each starting five bytes before the end of the
  // last: two hits share the first block, one straddles its end, one ends
  // and one starts on the end of the second block (131035).
  const std::string path = MakeFile(200000, {10, 20, 65517, 131029, 131035, 199994});
  // Each value is the offset plus 1. The second block starts at 65515 and so holds the whole hit
  // at 65517. The third starts at 131030: it misses the first byte of the hit at 131029, which is
  // therefore not reported twice, but holds all of the one at 131035. An overlap of word length
  // minus one gives exactly this.
  const std::vector<int64_t> expected = {11, 21, 65518, 131030, 131036, 199995};
  EXPECT_EQ(expected, Search(path));
  EXPECT_EQ(199995, pos_);  // the last hit stays
  EXPECT_EQ(0, DBFError) << test::EngineError();
}

TEST_F(KxutilsSearchTest, ScanRoutineCanStopTheSearch) {
  const std::string path = MakeFile(100000, {10, 20, 70000});
  // The hit at offset 70000 lies in the second block and must not be reached once the routine has
  // asked to stop.
  EXPECT_EQ((std::vector<int64_t>{11, 21}), Search(path, 2));
  EXPECT_EQ(21, pos_);
}

TEST_F(KxutilsSearchTest, MissingFileIsReported) {
  const std::string missing = dir_.File("missing.txt");
  int64_t pos = -1;
  SearchFile(missing, "x", pos);
  // The variable went in as -1, so the 0 shows that it is set even when the file cannot be opened.
  EXPECT_EQ(0, pos);
  EXPECT_EQ(2, DBFError);
  EXPECT_EQ("[SearchFile(" + missing + ",x)]", ErrorMessage);
}

}  // namespace
}  // namespace kx
