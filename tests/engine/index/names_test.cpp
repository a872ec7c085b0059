// The names of the files a table brings with it: the table keeps the
// spelling given, and its memo, index and semaphore files take its stem and
// an extension in the case of its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "engine/index/kxndx_sema.h"
#include "index_fixture.h"

namespace kx {
namespace {

class FileNamesTest : public test::IndexUnitTest {
 protected:
  std::set<std::string> Entries(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename());
    return names;
  }
};

TEST_F(FileNamesTest, EveryFileFollowsTheSpellingOfTheTable) {
  struct Case {
    const char* created;  // as given to CreateDbf and Use
    std::set<std::string> files;
  };
  const Case cases[] = {
      {"people.dbf", {"people.dbf", "people.dbt", "people.mdx", "people.@S@"}},
      {"people", {"people.dbf", "people.dbt", "people.mdx", "people.@S@"}},
      {"movie.DBF", {"movie.DBF", "movie.DBT", "movie.MDX", "movie.@S@"}},
      {"Movie", {"Movie.DBF", "Movie.DBT", "Movie.MDX", "Movie.@S@"}},
      {"MOVIE.dbf", {"MOVIE.dbf", "MOVIE.dbt", "MOVIE.mdx", "MOVIE.@S@"}},
  };
  const std::vector<FieldRecord> fields = {{"NAME", 'C', 8, 0}, {"NOTES", 'M', 10, 0}};
  int n = 0;
  for (const Case& c : cases) {
    const std::string dir = dir_.File(std::to_string(++n));
    std::filesystem::create_directory(dir);
    const std::string name = dir + "/" + c.created;
    dbfRecord created;
    CreateDbf(created, name, 2, fields.data());
    ASSERT_EQ(0, DBFError) << c.created << ": " << test::EngineError();
    Use(name);
    ASSERT_EQ(0, DBFError) << c.created << ": " << test::EngineError();
    ASSERT_TRUE(IndexOnOne("NAME", "")) << c.created << ": " << test::EngineError();
    EXPECT_EQ(c.files, Entries(dir)) << c.created;
    CloseDatabases();
  }
}

}  // namespace
}  // namespace kx
