#pragma once

#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "tests/expected_report.h"
#include "tests/reference_model.h"

namespace pwb::fuzz {

// After a run that scanned `bytes` as F.MAK to its end, or to its line too
// long (`tooLong`): standard error says the failure in words, where there
// was one, and then names the file exactly where the line model says.
inline void checkLineEndsNote(std::string_view bytes, bool tooLong,
                              const std::string& errors) {
  const testing::ReferenceLineEnds ends = testing::referenceLineEnds(bytes);
  std::string expected;
  if (tooLong) {
    // A file the note names says in the failure's own line how its lines
    // end, since they are what made the line long.
    expected =
        "objrub: F.MAK: cannot read: a line is longer than 32,766 "
        "characters";
    if (ends.named)
      expected += ends.crAlone ? " (its lines end in LF alone and in CR "
                                 "alone, not CR LF)"
                               : " (its lines end in LF alone, not CR LF)";
    expected += " (error 05)\n";
  }
  if (ends.named)
    expected += testing::foreignLineEndsNote("objrub", "F.MAK", ends.lfAlone,
                                             ends.crAlone);
  if (errors != expected) {
    printBytes("file", bytes);
    printBytes("standard error", errors);
    mismatch("the note on the file's line ends");
  }
}

}  // namespace pwb::fuzz
