#include "common/posix_host.h"
#include "modset/modset_run.h"

int main(int argc, char** argv) {
  pwb::PosixHost host(argc, argv);
  return pwb::runModset(host);
}
