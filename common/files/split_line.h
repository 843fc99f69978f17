#pragma once

#include <string_view>

#include "common/files/found_line.h"
#include "common/files/gathered_lines.h"
#include "common/files/rewritten_file.h"

namespace pwb {

// Rewrites a line whose text NUL bytes split (the line reader leaves them
// out of the text): the line must first still read as found, its text
// between the NULs and the line ends around it; then `text` goes over the
// other bytes, and only the stretches of bytes it changes are written,
// each between two NULs, a block at a time. The NULs may be a sparse
// file's hole, which a write would have to store: so the rewrite never
// needs a new block. The CR LF that a last line without a line end gets
// goes with the stretch that ends the line, or, after NULs that end it,
// waits in `waiting` for the close.
void rewriteSplitLine(RewrittenFile& file, const FoundText& found,
                      const LinePlace& line, std::string_view text,
                      GatheredLines& waiting);

}  // namespace pwb
