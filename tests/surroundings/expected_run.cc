#include "tests/surroundings/expected_run.h"

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <set>

#include "tests/expected_report.h"
#include "tests/reference_model.h"
#include "tests/surroundings/changed_file_views.h"

namespace pwb::testing::surroundings {

namespace {

ScannedFile* find(Listing& listing, const std::string& name) {
  for (auto* list : {&listing.makefiles, &listing.statusFiles})
    for (ScannedFile& file : *list)
      if (file.name == name) return &file;
  return nullptr;
}

// The lengths the changed file may be seen cut at while it is scanned.
std::vector<std::string> viewsWhileScanned(const Change& change,
                                           const std::string& before,
                                           const Search& search) {
  switch (change.kind) {
    case ChangeKind::append: {
      const std::string after = before + change.bytes;
      return distinctPrefixScans(after, before.size(), after.size(),
                                 search.line, search.firstOnly);
    }
    case ChangeKind::truncate: {
      std::vector<std::string> views = distinctPrefixScans(
          before, change.length, before.size(), search.line, search.firstOnly);
      // A read racing the truncation may copy the page it cuts once its
      // tail is cleared, and the pages after it before they go: NULs from
      // the new end to that page's end, the old bytes after them.
      const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
      const std::size_t pageEnd =
          std::min(before.size(), (change.length + page - 1) / page * page);
      if (pageEnd <= change.length) return views;
      std::string torn = before;
      std::fill(torn.begin() + static_cast<std::ptrdiff_t>(change.length),
                torn.begin() + static_cast<std::ptrdiff_t>(pageEnd), '\0');
      for (std::string& view :
           distinctPrefixScans(torn, change.length + 1, torn.size(),
                               search.line, search.firstOnly))
        views.push_back(std::move(view));
      return views;
    }
    case ChangeKind::replace:
    case ChangeKind::remove:
      // The scan holds the file it opened and reads it whole.
      return {before};
    case ChangeKind::inPlace: {
      // Old or new, or a read that copied the pages the write spans on
      // either side of it may see them apart.
      const std::optional<std::string> after = applyChange(change, before);
      std::vector<std::string> views = {before};
      if (!after) return views;
      views.push_back(*after);
      const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
      const std::size_t end = change.offset + change.bytes.size();
      for (std::size_t cut = (change.offset / page + 1) * page; cut < end;
           cut += page) {
        views.push_back(before.substr(0, cut) + after->substr(cut));
        views.push_back(after->substr(0, cut) + before.substr(cut));
      }
      return views;
    }
  }
  return {before};
}

std::string key(const Trace& trace) {
  std::string text = trace.report;
  for (const Step& step : trace.steps)
    text += std::to_string(static_cast<int>(step.kind)) + step.name + ":" +
            std::to_string(step.failure) + step.note + ";";
  for (const Rewrite& rewrite : trace.rewrites)
    text += rewrite.name + std::to_string(rewrite.offset) + rewrite.bytes;
  return text + std::to_string(static_cast<int>(trace.timing));
}

}  // namespace

std::vector<Trace> expectedTraces(const ToolCall& call, const Project& project,
                                  const std::optional<Change>& change,
                                  const Limits& limits) {
  std::vector<Trace> traces;
  std::set<std::string> seen;
  const auto add = [&](Trace trace, std::string name, ChangeTiming timing,
                       const std::map<std::string, std::string>& initial) {
    trace.name = std::move(name);
    trace.timing = timing;
    trace.initial = initial;
    if (seen.insert(key(trace)).second) traces.push_back(std::move(trace));
  };
  const Listing asLaidOut = listingOf(project.files);
  if (!change) {
    add(buildTrace(call, asLaidOut, limits), "as laid out", ChangeTiming::none,
        project.files);
    return traces;
  }
  const std::string& name = change->name;
  const std::string& before = project.files.at(name);
  const std::optional<std::string> after = applyChange(*change, before);

  // Changed before the listing: the run finds the changed directory.
  std::map<std::string, std::string> changed = project.files;
  if (after)
    changed[name] = *after;
  else
    changed.erase(name);
  add(buildTrace(call, listingOf(changed), limits), "changed before the run",
      ChangeTiming::beforeScan, changed);

  if (!after) {
    // Removed after the listing, before the scan opened it.
    Listing gone = asLaidOut;
    if (ScannedFile* file = find(gone, name)) file->openFailure = 53;
    add(buildTrace(call, gone, limits), "removed before its scan",
        ChangeTiming::beforeScan, changed);
  }
  // Changed while it is scanned: what the scan sees, then a failed writer.
  const Search search = searchFor(call.tool, isStatusFile(asLaidOut, name));
  for (const std::string& view : viewsWhileScanned(*change, before, search)) {
    Listing seenWhileScanned = asLaidOut;
    if (ScannedFile* file = find(seenWhileScanned, name)) {
      file->bytes = view;
      // Its status shows any change but one in place with its time put
      // back: that only the lines read back can show.
      if (change->kind == ChangeKind::inPlace)
        file->readBack = after;
      else
        file->writerFailure = after ? 75 : 53;
    }
    add(buildTrace(call, seenWhileScanned, limits),
        "changed while scanned, seen " + std::to_string(view.size()) +
            " bytes long",
        ChangeTiming::duringScan, project.files);
  }
  // Changed after the check before its rewrite, unless it was made while
  // the run was held before it.
  if (change->whileHeld) return traces;
  Trace afterCheck = buildTrace(call, asLaidOut, limits);
  if (change->kind == ChangeKind::truncate)
    for (Step& step : afterCheck.steps)
      if (step.kind == StepKind::write && step.name == name)
        step.mayFailUnwritten.push_back(75);
  add(std::move(afterCheck), "changed after its rewrite's check",
      ChangeTiming::afterCheck, project.files);
  return traces;
}

}  // namespace pwb::testing::surroundings
