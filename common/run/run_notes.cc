/*
 * Builds, as strings, the lines a run shows on standard error, and leaves writing them to the
 * caller. Paths, directories and the pieces of a failure note pass through shownOnErrors before
 * they join a line, while the program's name is only lower-cased. Each finished line carries its
 * own new line.
 */
#include "common/run/run_notes.h"

#include <cstdio>

namespace pwb {

std::string shownOnErrors(std::string_view text) {
  std::string shown(text);
  // Compared as unsigned, since a signed char holds bytes from 0x80 up as negative numbers, which
  // would all turn into "?".
  for (char& c : shown)
    if (static_cast<unsigned char>(c) < 0x20 || c == '\x7f') c = '?';
  return shown;
}

namespace {

// The program as it is called: "objrub".
std::string calledName(std::string_view programName) {
  std::string name;
  for (const char c : programName)
    name += c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
  return name;
}

}  // namespace

std::string notePrefix(std::string_view programName) {
  return calledName(programName) + ": ";
}

std::string failureNoteLine(std::string_view programName, int errorNumber,
                            const FailureNote& note) {
  std::string line = calledName(programName);
  // Each piece brings its own ": ", so an empty one leaves no doubled colon.
  for (const std::string_view piece : {note.subject, note.doing, note.cause})
    if (!piece.empty()) line += ": " + shownOnErrors(piece);
  // Error 5 gives " (error 05)"; sixteen bytes hold up to five digits with the new line.
  char number[16];
  std::snprintf(number, sizeof number, " (error %02d)\n", errorNumber);
  return line + number;
}

std::string missingDirectoryNote(std::string_view programName,
                                 std::string_view directory) {
  std::string note = notePrefix(programName);
  note += "directory '";
  note += shownOnErrors(directory);
  note += "' not found\n";
  return note;
}

std::string foreignLineEndsNote(std::string_view programName,
                                const ForeignLineEndsNote& file,
                                const PathRules& rules) {
  std::string note = notePrefix(programName);
  note += shownOnErrors(file.path);
  // Each case opens a parenthesis that is closed after the switch; a file with both kinds gets the
  // CR conversion.
  switch (file.ends) {
    case ForeignLineEnds::lfAlone:
      note += ": lines end in LF alone, not CR LF; LF alone ends no line (";
      note += rules.lfAloneConversion;
      break;
    case ForeignLineEnds::crAlone:
      note += ": lines end in CR alone, not CR LF (";
      note += rules.crAloneConversion;
      break;
    case ForeignLineEnds::lfAndCrAlone:
      note +=
          ": lines end in LF alone and in CR alone, not CR LF; LF alone ends "
          "no line (";
      note += rules.crAloneConversion;
      break;
  }
  note += ")\n";
  return note;
}

}  // namespace pwb
