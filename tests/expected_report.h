#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace pwb::testing {

// The reports the tools must print, written out independently of the code
// that prints them.

// Lines, each ended by CR LF, as PWB writes its files.
inline std::string crlfLines(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\r\n";
  return bytes;
}

// objrub's five header lines for `pattern` ("dir/*.MAK") and `makefiles`.
inline std::string objrubHeader(const std::string& pattern, int makefiles) {
  return "\r\nOBJRUB 1.00 15-Nov-93\r\nUsing " + pattern + "\r\nCleaning " +
         std::to_string(makefiles) +
         " PWB project make files, Library template, of #$(OBJS)\r\n\r\n";
}

// modset's four header lines for the project directory `directory`.
inline std::string modsetHeader(const std::string& directory, int makefiles,
                                int statusFiles,
                                const std::string& modeWord = "DEBUG") {
  return "MODSET 1.00 20-Jun-94\r\nChecking " + std::to_string(makefiles) +
         " .MAK & " + std::to_string(statusFiles) +
         " .STS PWB project files\r\nAll \"" + directory +
         "*.MAK/STS\" being set to " + modeWord + " mode\r\n\r\n";
}

// An item printed with printZone in one of the first four zones of a line,
// with the blanks up to the next zone.
inline std::string zone(const std::string& item) {
  std::string text = item;
  text.resize((item.size() / 14 + 1) * 14, ' ');
  return text;
}

// One row of modset's report; a row without a status file ends in an
// empty zone.
inline std::string modsetRow(const std::string& makefile,
                             const std::string& makeResult,
                             const std::string& statusFile = "",
                             const std::string& statusResult = "") {
  std::string row = zone(makefile) + zone(makeResult);
  row += statusFile.empty() ? zone("") : zone(statusFile) + zone(statusResult);
  return row + "\r\n";
}

// objrub's six-character field of a marker's position: its last six
// hexadecimal digits, right-aligned.
inline std::string positionField(std::int64_t position) {
  char digits[24];
  std::snprintf(digits, sizeof digits, "%6llX",
                static_cast<unsigned long long>(position));
  const std::string text = digits;
  return text.substr(text.size() - 6);
}

// The failure report's start, "\r\nError 53 occurred in module OBJRUB   at
// address ", up to the location.
inline std::string failureLineStart(int number, const std::string& module) {
  char message[32];
  std::snprintf(message, sizeof message, "Error %02d occurred", number);
  std::string field = module;
  field.resize(8, ' ');
  return "\r\n" + std::string(message) + " in module " + field + " at address ";
}

}  // namespace pwb::testing
