/*
 * Sets up the native host, answers an information request such as --help with its exit code, and
 * otherwise runs the marker cleaner.
 */
#include "common/host/native_host.h"
#include "common/run/program_info.h"
#include "common/run/run_end.h"
#include "objrub/objrub_info.h"
#include "objrub/objrub_run.h"

int main(int argc, char** argv) {
  pwb::NativeHost host(argc, argv, pwb::outOfMemoryReport("OBJRUB"));
  if (const auto exitCode = pwb::answerInfoRequest(
          host.console(), host.files().pathRules(), pwb::objrubInfo))
    return *exitCode;
  return pwb::runObjrub(host.files(), host.console());
}
