#pragma once

#include <functional>
#include <span>

#include "common/files/found_line.h"
#include "common/files/gathered_lines.h"
#include "common/files/held_places.h"
#include "common/files/rewritten_file.h"

namespace pwb {

// Finds the lines beyond the room of `places` again, reading the file a
// second time from the last place held, and hands each roomful of them to
// `rewrite` (`last` for the roomful that holds the file's last), once its
// digest is the one the scan made:
// the file is the one scanned, so the same lines follow; a file that
// changed unseen (its size and time put back) gets nothing written from
// places the report did not name, and the run ends with 75. What waits in
// `waiting` goes out before each roomful is read on, so that a failing
// read finds every line given before it rewritten. `places` is used up.
void rewriteFoundAgain(
    RewrittenFile& file, HeldPlaces& places, const FoundText& found,
    GatheredLines& waiting,
    const std::function<void(std::span<const LinePlace>, bool last)>& rewrite);

}  // namespace pwb
