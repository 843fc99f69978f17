#include "common/report_destination.h"

#include "common/host.h"
#include "common/redirected_destination.h"

namespace pwb {

std::unique_ptr<ReportDestination> makeReportDestination(Host& host) {
  return std::make_unique<RedirectedDestination>(host);
}

}  // namespace pwb
