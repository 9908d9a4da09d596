#pragma once
// A test fixture for loading and saving sheet files in a temporary folder.

#include <gtest/gtest.h>

#include <string>

#include "files/load_status.h"
#include "platform/posix_file_system.h"
#include "sheet/context.h"
#include "sheet/protocol.h"
#include "sheet/text_file.h"
#include "sheet/text_measurer.h"
#include "support/faulty_file_system.h"
#include "support/sheet_dump.h"
#include "support/temp_dir.h"

namespace tvx::test {

class SheetFilesTest : public ::testing::Test {
 protected:
  SheetFilesTest() {
    ctx_.Measurer = &measurer_;
    ctx_.Protocol = &protocol_;
    ctx_.Files = &faulty_;
  }
  void TearDown() override { DiscardIoCode(); }

  // Reading old files and writing format A, as a run to format A does.
  Context& ToA() {
    ctx_.ReadA = false;
    ctx_.WriteA = true;
    return ctx_;
  }
  // Reading format A and writing old files.
  Context& ToOld() {
    ctx_.ReadA = true;
    ctx_.WriteA = false;
    return ctx_;
  }

  static std::string OldHeader() { return std::string(kHeaderLiteral); }
  static std::string AHeader() { return std::string(kHeaderLiteral) + std::string(kFormatAMarker); }

  // The message of the error `save` raises, or "" when it raises none.
  template <typename Save>
  static std::string SaveError(Save save) {
    try {
      save();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }

  TempDir dir_;
  PosixFileSystem posix_;
  FaultyFileSystem faulty_{posix_};
  FixedTextMeasurer measurer_{13};
  ProtocolLines protocol_;
  Context ctx_;
};

}  // namespace tvx::test
