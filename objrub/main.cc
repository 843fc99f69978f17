#include "common/posix_host.h"
#include "objrub/objrub_run.h"

int main(int argc, char** argv) {
  pwb::PosixHost host(argc, argv);
  return pwb::runObjrub(host);
}
