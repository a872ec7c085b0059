// A clean printing unit for each test: output switches off, the printer
// file in a fresh temporary directory, no scripted answers or write faults
// left over.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/common/kxcommon.h"
#include "engine/print/kxprint.h"
#include "platform/os/codepage.h"
#include "platform/os/file.h"
#include "platform/os/file_faults_internal.h"
#include "platform/os/ui.h"
#include "support/test_support.h"

namespace kx::test {

class PrintTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetEngine();
    KxprintInit();
    Console_On = Print_On = Alternate_On = false;
    Safety_On = false;
    DOSError = 0;
    UserPrinterCheck = nullptr;
    PrinterFileName = dir_.File("printer.prn");
    shown_before_ = os::HeadlessUi().shown().size();
  }

  void TearDown() override {
    os::SetWriteFaultHook(nullptr);
    KxprintDone();
    Safety_On = false;
    UserPrinterCheck = nullptr;
  }

  // What reached the printer file so far; empty when it was never made.
  std::string Printed() const {
    if (!std::filesystem::exists(PrinterFileName)) return {};
    return ReadFileBytes(PrinterFileName);
  }

  // Boxes shown since the test began.
  size_t BoxesShown() const { return os::HeadlessUi().shown().size() - shown_before_; }
  const os::HeadlessUiService::Shown& LastBox() const { return os::HeadlessUi().shown().back(); }

  TempDir dir_;
  size_t shown_before_ = 0;
};

}  // namespace kx::test
