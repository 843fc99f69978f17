/*
 * Sets up the native host, lets an information request such as --help end the program with its own
 * exit code, and otherwise runs the debug switch.
 */
#include "common/host/native_host.h"
#include "common/run/program_info.h"
#include "common/run/run_end.h"
#include "modset/modset_info.h"
#include "modset/modset_run.h"

int main(int argc, char** argv) {
  pwb::NativeHost host(argc, argv, pwb::outOfMemoryReport("MODSET"));
  if (const auto exitCode = pwb::answerInfoRequest(
          host.console(), host.files().pathRules(), pwb::modsetInfo))
    return *exitCode;
  return pwb::runModset(host.files(), host.console());
}
