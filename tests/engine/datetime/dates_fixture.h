// The fixture of the date and time tests: known date settings, errors
// recorded instead of halting, and the last error as "code message".
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "engine/common/kxcommon.h"
#include "engine/datetime/timedate.h"

namespace kx::test {

class DatesTest : public ::testing::Test {
 protected:
  void SetUp() override { Defaults(); }
  void TearDown() override { Defaults(); }

  // Format code, century switch and the first year of the two-digit window.
  static void UseDates(uint8_t code, bool century, uint16_t epoch = 1929) {
    CenturyOn = century;
    Set_Date(code);
    Set_Epoch_To(epoch);
  }

  static std::string LastError() { return DBFError == 0 ? "no error" : std::to_string(DBFError) + " " + ErrorMessage; }

  static void ClearError() {
    DBFError = 0;
    ErrorMessage.clear();
  }

 private:
  static void Defaults() {
    AutoHalt = false;
    ExceptionMode = false;
    UserErrorHandler = nullptr;
    ClearError();
    TimeError = 0;
    TimeSymbol = ':';
    UseDates(0, false, 1929);
  }
};

}  // namespace kx::test
