#include "common/posix_host.h"
#include "common/program_info.h"
#include "modset/modset_info.h"
#include "modset/modset_run.h"

int main(int argc, char** argv) {
  pwb::PosixHost host(argc, argv);
  if (const auto exitCode = pwb::answerInfoRequest(host, pwb::modsetInfo))
    return *exitCode;
  return pwb::runModset(host);
}
