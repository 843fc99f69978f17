#pragma once

#include "common/report/report_destination.h"

namespace pwb {

class Console;

// Standard output as a file or pipe: the report's bytes exactly, lines
// ended by CR LF, no wrapping, no colour, never an escape sequence.
class RedirectedDestination final : public ReportDestination {
 public:
  explicit RedirectedDestination(Console& console);
  ~RedirectedDestination() override;

  int position() const override;
  void writeCharacters(std::string_view text) override;
  void newLine() override;
  void setAttribute(std::uint8_t attribute) override;
  void clearScreen() override;
  void writePlain(std::string_view text) override;
  void flush() override;
  void finish() override;

 private:
  void append(std::string_view bytes);

  Console& console_;
  // Bytes handed to the console and not yet written out.
  bool holding_ = false;
  // Column the next byte would take on a line of unlimited length, from 1.
  long column_ = 1;
};

}  // namespace pwb
