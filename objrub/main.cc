#include "common/posix_host.h"
#include "common/program_info.h"
#include "objrub/objrub_info.h"
#include "objrub/objrub_run.h"

int main(int argc, char** argv) {
  pwb::PosixHost host(argc, argv);
  if (const auto exitCode = pwb::answerInfoRequest(host, pwb::objrubInfo))
    return *exitCode;
  return pwb::runObjrub(host);
}
