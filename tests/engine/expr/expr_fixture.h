// The tables expression tests run on: the movie table of the demonstration
// in area 1 and a small price list in area 2, both real files in a fresh
// directory, and helpers that compile and show values.
#pragma once

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <string>

#include "engine/expr/kxparser.h"
#include "engine/index/kxndxlow.h"
#include "engine/table/dbf4.h"
#include "support/dbf_builder.h"
#include "support/test_support.h"

namespace kx::test {

// Numbers in their shortest exact form.
inline std::string Shortest(double x) {
  char buffer[64];
  auto r = std::to_chars(buffer, buffer + sizeof buffer, x);
  return std::string(buffer, r.ptr);
}

class ExprTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetEngine();
    KxparserInit();
    OpenTables();
  }
  void TearDown() override {
    for (ParseBufferStruct*& e : compiled_) DisposeExpr(e);
    ResetEngine();
    KxparserInit();
  }

  // movie: 1 Alien (plot block 1), 2 all blank, 3 Brazil (deleted).
  // prices: 1 Alien 12.50, 2 Brazil 9.99.
  void OpenTables() {
    DbfImage movie;
    movie.version = 0x83;
    movie.fields = {{"TITLE", 'C', 20}, {"YEAR", 'N', 4},      {"COLOR", 'L', 1}, {"RUNTIME", 'N', 3},
                    {"STARS", 'C', 50}, {"DIRECTOR", 'C', 20}, {"PLOT", 'M', 10}, {"PREMIERE", 'D', 8}};
    movie.records = {
        movie.Record({"Alien", "1979", "T", "117", "Sigourney Weaver", "Ridley Scott", "1", "19790525"}),
        movie.Record({}),
        movie.Record({"Brazil", "1985", "y", "95", "Jonathan Pryce", "Terry Gilliam", "", "19851218"}, true),
    };
    WriteFileBytes(dir_.File("movie.dbf"), movie.Bytes());
    // A dBASE III memo file: next free block 2, block 1 holds two lines.
    std::string memo(1024, '\0');
    memo[0] = 2;
    const std::string text = "Line one\r\nLine two\x1A\x1A";
    memo.replace(512, text.size(), text);
    WriteFileBytes(dir_.File("movie.dbt"), memo);
    DbfImage prices;
    prices.fields = {{"TITLE", 'C', 20}, {"PRICE", 'N', 7, 2}, {"SOLD", 'D', 8}, {"STOCK", 'L', 1}};
    prices.records = {prices.Record({"Alien", "12.50", "20240301", "N"}), prices.Record({"Brazil", "9.99", "", "T"})};
    WriteFileBytes(dir_.File("prices.dbf"), prices.Bytes());
    Select(1);
    Use(dir_.File("movie.dbf"));
    ASSERT_EQ(0, DBFError) << EngineError();
    Select(2);
    Use(dir_.File("prices.dbf"));
    ASSERT_EQ(0, DBFError) << EngineError();
    Go(1);
    Select(1);
    Go(1);
  }

  // Compiled expressions are freed at the end of the test.
  ParseBufferStruct* Compile(const std::string& text) {
    ParseBufferStruct* e = AssignExpr(text);
    if (e != nullptr) compiled_.push_back(e);
    return e;
  }

  // "C:text", "N:number" (shortest form), "L:T", "D:YYYYMMDD" or "D:blank",
  // "M:text", or "error 351: what" when the text does not compile.
  std::string Value(const std::string& text) {
    ParseBufferStruct* e = Compile(text);
    if (e == nullptr) {
      const std::string frame = "Error in expression : ";
      std::string what = ErrorMessage.starts_with(frame) ? ErrorMessage.substr(frame.size()) : ErrorMessage;
      return "error " + std::to_string(DBFError) + ": " + what.substr(0, what.find("\r\n"));
    }
    const void* result = Evaluate(e);
    switch (e->ResultType) {
      case 'C':
      case 'M':
        return std::string(1, e->ResultType) + ":" + ResultAsText(result);
      case 'L':
        return ResultAsLogical(result) ? "L:T" : "L:F";
      case 'D': {
        const double day = ResultAsDouble(result);
        return day == kBlankDate ? "D:blank" : "D:" + Internal2DBF(day);
      }
      default:
        return "N:" + Shortest(ResultAsDouble(result));
    }
  }

  TempDir dir_;
  std::vector<ParseBufferStruct*> compiled_;
};

}  // namespace kx::test
