#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace pwb {

class Console;

// The console's line: items wrap, or start a new line, at its end.
inline constexpr int lineWidth = 80;

// Where the report goes: a terminal shown as the 80-column console, or a
// redirected byte stream. The report writer's layout rules sit above this.
class ReportDestination {
 public:
  virtual ~ReportDestination() = default;

  // Characters already on the current line; 80 in the pending wrap.
  virtual int position() const = 0;
  // The columns `text` takes on the line: one a byte, unless the
  // destination shows characters in cells of their own.
  virtual std::size_t columns(std::string_view text) const {
    return text.size();
  }
  virtual void writeCharacters(std::string_view text) = 0;
  virtual void newLine() = 0;
  // The PC text attribute: background in bits 4-6, blink in bit 7.
  virtual void setAttribute(std::uint8_t attribute) = 0;
  virtual void clearScreen() = 0;
  // Text of the failure report and key wait, outside the layout rules;
  // each CR LF in it is a new line.
  virtual void writePlain(std::string_view text) = 0;
  // Makes everything written so far reach the output.
  virtual void flush() = 0;
  // Last call of a run: hands the terminal back as it was found.
  virtual void finish() = 0;
};

// The screen destination when standard output is a usable terminal,
// otherwise the redirected one.
std::unique_ptr<ReportDestination> makeReportDestination(Console& console);

}  // namespace pwb
