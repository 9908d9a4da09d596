#pragma once
// A test fixture for loading and saving sheet files in a temporary folder.

#include <gtest/gtest.h>

#include <string>

#include "base/text_measurer.h"
#include "files/load_status.h"
#include "files/text_file.h"
#include "support/faulty_file_system.h"
#include "support/native_file_system.h"
#include "support/sheet_dump.h"
#include "support/temp_dir.h"

namespace tvx::test {

class SheetFilesTest : public ::testing::Test {
 protected:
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
  test::NativeFileSystem posix_;
  FaultyFileSystem faulty_{posix_};
  FixedTextMeasurer measurer_{13};
};

}  // namespace tvx::test
