#pragma once

#include <span>
#include <string_view>

#include "common/files/found_line.h"
#include "common/files/gathered_lines.h"
#include "common/files/held_places.h"
#include "common/files/line_scan.h"
#include "common/files/rewritten_file.h"

namespace pwb {

class ProjectFiles;

// Rewrites lines of a file that a LineScan has just read, in place: the
// file must still be the one scanned, every line must still read as the
// scan found it just before its write, and only the bytes of each
// rewritten line change. A writer still open when it goes (the run ending,
// say) writes the lines it was given and closes its file.
class LineWriter final {
 public:
  LineWriter(ProjectFiles& files, std::string_view path,
             const FileStatus& scanned);
  ~LineWriter();
  LineWriter(const LineWriter&) = delete;
  LineWriter& operator=(const LineWriter&) = delete;

  // Puts `replacement` over every line that the scan found to read
  // `found`: those `places` holds, then those beyond its room, found again
  // in the file. `places` is used up. Each line keeps its line end; a last
  // line without one gets CR LF. When this returns, every write but the
  // last line's has been made: a run reports the file rewritten next, and
  // only that last write, made at the close, can fail after it.
  void rewriteLines(HeldPlaces& places, std::string_view found,
                    std::string_view replacement);
  // The same for the one line at `line`.
  void rewriteLine(const LinePlace& line, std::string_view found,
                   std::string_view replacement);
  void close();

 private:
  // Lines found in order, `mayEndTheFile` where the last of them may be
  // the file's last: each waits with the others of its block, or goes in
  // one write with them, or, split by NULs, goes at once in its pieces.
  void rewrite(std::span<const LinePlace> lines, std::string_view text,
               bool mayEndTheFile);

  GatheredLines waiting_;
  RewrittenFile file_;
  FoundText found_;
};

}  // namespace pwb
