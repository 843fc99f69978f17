#pragma once

#include <string_view>

namespace pwb {

// How a host's paths and file names behave where the hosts differ; the
// layer above applies the same rules on every host, each with its own
// values.
struct PathRules {
  // Names that differ only in case name the same file. The command tail is
  // then raised (a to z) as DOS raised it, since the raised path still
  // names the same files; where case matters it would name other ones.
  bool caseInsensitiveNames = false;
  // A path may begin with a drive letter and a colon. Where there are no
  // drives such a path names a drive that is not there.
  bool driveLetters = false;
  // A name that begins with "." is a hidden file, never listed. Where the
  // host marks hidden files otherwise, its listing leaves them out itself.
  bool dotNamesHidden = false;
  // The separator that a project directory gets appended and that host
  // paths are written with. "/" and "\" both separate components
  // everywhere.
  char separator = '/';
  // How a line of text for people (the help, the version) ends, as the
  // host's editors, pagers and consoles expect it. The report keeps its
  // own CR LF on every host.
  std::string_view textLineEnd = "\n";
  // How a user of the host makes a text file's lines end in CR LF, with
  // the tools the host has, as the note on a file whose lines end
  // otherwise says it: for lines that end in LF alone, and for lines
  // among which a CR alone ends some.
  std::string_view lfAloneConversion = "convert with unix2dos";
  std::string_view crAloneConversion = "convert with mac2unix, then unix2dos";
};

// Linux, macOS and the BSDs.
inline constexpr PathRules posixPathRules{
    .caseInsensitiveNames = false,
    .driveLetters = false,
    .dotNamesHidden = true,
    .separator = '/',
    .textLineEnd = "\n",
    .lfAloneConversion = "convert with unix2dos",
    .crAloneConversion = "convert with mac2unix, then unix2dos"};

// Windows keeps the notions of DOS: drives, backslashes, names without
// regard to case, hidden files marked by an attribute. Its users convert
// line ends with the editor or git they have: Windows has no unix2dos.
inline constexpr PathRules windowsPathRules{.caseInsensitiveNames = true,
                                            .driveLetters = true,
                                            .dotNamesHidden = false,
                                            .separator = '\\',
                                            .textLineEnd = "\r\n",
                                            .lfAloneConversion =
                                                "save it with CR LF line ends: "
                                                "your editor's line-end "
                                                "setting, or git's "
                                                "core.autocrlf",
                                            .crAloneConversion =
                                                "save it with CR LF line ends: "
                                                "your editor's line-end "
                                                "setting"};

}  // namespace pwb
