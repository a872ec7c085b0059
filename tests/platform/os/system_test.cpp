// Tests of the system facts: locale names to countries, the environment,
// disk space, file times and the machine's version and memory.
#include "platform/os/system.h"

#include <sys/stat.h>
#include <sys/utsname.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "platform/os/file.h"
#include "support/test_support.h"

namespace kx::os {
namespace {

using kx::test::TempDir;
using kx::test::WriteFileBytes;

// The region decides where it matters (en_US gives 0, en_GB gives 2), while an encoding or an @
// modifier changes nothing. Letter case counts, so EN_us gives 0, and a region must match whole:
// en_USA falls back to the plain en result, 2.
TEST(SystemTest, CountryFromLocaleName) {
  const std::map<std::string, int> cases = {
      {"de_DE.UTF-8", 5},
      {"de_AT", 5},
      {"de", 5},
      {"en_US.UTF-8", 0},
      {"en_US", 0},
      {"en_GB.UTF-8", 2},
      {"en", 2},
      {"en_AU@euro", 2},
      {"es_ES", 6},
      {"es_MX.UTF-8", 6},
      {"fr_CA.UTF-8", 7},
      {"fr_CA", 7},
      {"fr_FR@euro", 4},
      {"fr_BE", 4},
      {"fr", 4},
      {"it_IT.UTF-8", 3},
      {"ru_RU.KOI8-R", 8},
      {"ru", 8},
      {"C", 0},
      {"C.UTF-8", 0},
      {"POSIX", 0},
      {"", 0},
      {"nl_NL", 0},
      {"deu_DEU", 0},
      {"en_USA", 2},
      {"fr_CAN", 4},
      {"EN_us", 0},
      {"en.UTF-8", 2},
  };
  for (const auto& [name, country] : cases) EXPECT_EQ(country, CountryFromLocaleName(name)) << name;
}

// Sets the locale variables for one test and puts them back afterwards.
class LocaleEnvironment {
 public:
  LocaleEnvironment() {
    for (const char* name : kNames) {
      // The value is copied into a string before unsetenv, which may leave the pointer from getenv
      // dangling. A variable that was unset gets no entry in saved_.
      if (const char* value = std::getenv(name)) saved_[name] = value;
      unsetenv(name);
    }
  }
  ~LocaleEnvironment() {
    for (const char* name : kNames) {
      auto it = saved_.find(name);
      // No entry means the variable was unset before the test, so it is removed again rather than
      // set to an empty string, which is a different state.
      if (it == saved_.end())
        unsetenv(name);
      else
        setenv(name, it->second.c_str(), 1);
    }
  }
  void Set(const char* name, const char* value) { setenv(name, value, 1); }

 private:
  // Set takes any name, but just the names in this list are put back, so a test that sets another
  // variable must add it here.
  static constexpr const char* kNames[] = {"LC_ALL", "LC_MESSAGES", "LC_TIME", "LANG"};
  std::map<std::string, std::string> saved_;
};

TEST(SystemTest, LocaleNameComesFromTheFirstSetVariable) {
  // The variables are added from the weakest to the strongest, so each new one must win over those
  // already set: LANG, LC_TIME, LC_MESSAGES, then LC_ALL.
  LocaleEnvironment env;
  EXPECT_EQ("", LocaleNameFromEnvironment());
  env.Set("LANG", "it_IT.UTF-8");
  EXPECT_EQ("it_IT.UTF-8", LocaleNameFromEnvironment());
  env.Set("LC_TIME", "fr_CA");
  EXPECT_EQ("fr_CA", LocaleNameFromEnvironment());
  env.Set("LC_MESSAGES", "de_DE");
  EXPECT_EQ("de_DE", LocaleNameFromEnvironment());
  env.Set("LC_ALL", "");  // empty counts as unset
  EXPECT_EQ("de_DE", LocaleNameFromEnvironment());
  env.Set("LC_ALL", "ru_RU");
  EXPECT_EQ("ru_RU", LocaleNameFromEnvironment());
}

TEST(SystemTest, EnvironmentVariableTellsUnsetFromEmpty) {
  setenv("KX_TEST_EMPTY", "", 1);
  setenv("KX_TEST_VALUE", "a=b", 1);
  unsetenv("KX_TEST_UNSET");
  // The optional is compared, not just the string: an empty variable must give a present, empty
  // value.
  EXPECT_EQ(std::optional<std::string>(""), EnvironmentVariable("KX_TEST_EMPTY"));
  EXPECT_EQ(std::optional<std::string>("a=b"), EnvironmentVariable("KX_TEST_VALUE"));
  EXPECT_EQ(std::nullopt, EnvironmentVariable("KX_TEST_UNSET"));
  unsetenv("KX_TEST_EMPTY");
  unsetenv("KX_TEST_VALUE");
}

TEST(SystemTest, DiskFreeBytes) {
  TempDir dir;
  std::filesystem::create_directory(dir.File("Sub"));
  const auto space = std::filesystem::space(dir.path());
  // The directory was made as Sub, so a positive count shows that SUB was found without regard to
  // letter case.
  const int64_t free_bytes = DiskFreeBytes(dir.File("SUB"));
  EXPECT_GT(free_bytes, 0);
  // Other programs write meanwhile; the same file system gives the same order.
  EXPECT_LT(free_bytes, static_cast<int64_t>(space.capacity));
  EXPECT_GE(DiskFreeBytes(""), 0);
  EXPECT_EQ(-1, DiskFreeBytes(dir.File("missing/dir")));
}

TEST(SystemTest, FileTimesThroughEnginePaths) {
  TempDir dir;
  WriteFileBytes(dir.File("stamp.dbf"), "x");
  ASSERT_EQ(0, SetFileTime(dir.File("STAMP.DBF"), 1700000000));
  int64_t seconds = 0;
  ASSERT_EQ(0, GetFileTime(dir.File("Stamp.Dbf"), &seconds));
  EXPECT_EQ(1700000000, seconds);
  // stat reads the time by the exact name on disk, which catches the case where SetFileTime and
  // GetFileTime agree with each other but not with the file's modification time.
  struct stat st {};
  ASSERT_EQ(0, stat(dir.File("stamp.dbf").c_str(), &st));
  EXPECT_EQ(1700000000, st.st_mtime);
  EXPECT_EQ(kErrAccessDenied, SetFileTime(dir.File("stamp.dbf"), -1));
  ASSERT_EQ(0, GetFileTime(dir.File("stamp.dbf"), &seconds));
  EXPECT_EQ(1700000000, seconds);
  // A value other than 0 goes in, so the 0 after the call proves that a failed read clears its
  // output.
  seconds = 99;
  EXPECT_EQ(kErrFileNotFound, GetFileTime(dir.File("missing"), &seconds));
  EXPECT_EQ(0, seconds);
  EXPECT_EQ(kErrFileNotFound, SetFileTime(dir.File("missing"), 0));
  EXPECT_EQ(3, SetFileTime(dir.File("nodir/missing"), 0));
}

TEST(SystemTest, KernelVersionAndMemory) {
  utsname names{};
  ASSERT_EQ(0, uname(&names));
  const std::string release = names.release;
  const OsVersion version = KernelVersion();
  EXPECT_EQ(release.substr(0, release.find('.')), std::to_string(version.major));
  // A find result of 0 means the release starts with major.minor: a release of 6.8.0 must give
  // major 6 and minor 8.
  EXPECT_EQ(0u, release.find(std::to_string(version.major) + "." + std::to_string(version.minor)));
  EXPECT_GT(PhysicalMemoryBytes(), 1u << 20);
}

TEST(SystemTest, CurrentDirectory) { EXPECT_EQ(std::filesystem::current_path().string(), CurrentDirectory()); }

}  // namespace
}  // namespace kx::os
