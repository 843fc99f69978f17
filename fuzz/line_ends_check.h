#pragma once

#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "tests/expected_report.h"
#include "tests/reference_model.h"

namespace pwb::fuzz {

// After a run that scanned `bytes` as F.MAK to its end, or to its line too
// long: standard error names the file exactly where the line model says.
inline void checkLineEndsNote(std::string_view bytes,
                              const std::string& errors) {
  const testing::ReferenceLineEnds ends = testing::referenceLineEnds(bytes);
  const std::string note =
      ends.named ? testing::foreignLineEndsNote("objrub", "F.MAK", ends.lfAlone,
                                                ends.crAlone)
                 : "";
  if (errors != note) {
    printBytes("file", bytes);
    printBytes("standard error", errors);
    mismatch("the note on the file's line ends");
  }
}

}  // namespace pwb::fuzz
