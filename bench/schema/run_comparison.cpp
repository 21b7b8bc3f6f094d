// Times the comparison pipeline between two databases, as the command line
// runs it, and reports the peak memory of the process.
//
//   schema_bench_compare SOURCE_CONNECTION DESTINATION_CONNECTION [RUNS]
//
// Prints one line per run: "run N: S seconds, E entries, script D" (D a digest
// of every entry's name and text, so two builds can be checked for the same
// script), then "best: S seconds" and "peak memory: K KiB". RUNS 0 connects
// only, which gives the memory of the process before any comparison.
// QM_BENCH_RULES=complete compares tables by the complete rules (the command
// line's default); unset or classic, by the classic ones.
// Exits 2 when a comparison fails.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "compare/comparison.h"
#include "db/connection.h"
#include "script/result_view.h"

namespace {

// FNV-1a over every entry's name and command, each followed by a 0x00 byte.
std::uint64_t Digest(const qm::ScriptList& scripts) {
  std::uint64_t h = 1469598103934665603ULL;
  auto add = [&](const std::string& text) {
    for (unsigned char c : text) h = (h ^ c) * 1099511628211ULL;
    h = (h ^ 0) * 1099511628211ULL;
  };
  for (const qm::ScriptItem& item : scripts) {
    add(item.ObjectName);
    add(item.CommandText);
  }
  return h;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s SOURCE_CONNECTION DESTINATION_CONNECTION [RUNS]\n", argv[0]);
    return 2;
  }
  const int runs = argc > 3 ? std::atoi(argv[3]) : 3;
  qm::db::SelectOdbc();
  auto source = qm::db::OpenConnectionString(argv[1]);
  if (!source) {
    std::fprintf(stderr, "source: %s\n", qm::db::LastErrorText().c_str());
    return 2;
  }
  auto destination = qm::db::OpenConnectionString(argv[2]);
  if (!destination) {
    std::fprintf(stderr, "destination: %s\n", qm::db::LastErrorText().c_str());
    return 2;
  }

  qm::ComparisonOptions options;
  if (const char* rules = std::getenv("QM_BENCH_RULES"); rules != nullptr && std::string(rules) == "complete") {
    options.rules = qm::ComparisonRules::Complete;
  }
  double best = 0;
  for (int run = 1; run <= runs; ++run) {
    qm::ScriptList scripts;
    qm::NullResultView view;
    auto start = std::chrono::steady_clock::now();
    qm::Status status = qm::RunComparison(source.get(), destination.get(), "", "", {}, options, scripts, view);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!status.ok()) {
      std::fprintf(stderr, "%s\n", status.message().c_str());
      return 2;
    }
    std::printf("run %d: %.3f seconds, %zu entries, script %016llx\n", run, seconds, scripts.size(),
                static_cast<unsigned long long>(Digest(scripts)));
    if (run == 1 || seconds < best) best = seconds;
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("best: %.3f seconds\npeak memory: %ld KiB\n", best, usage.ru_maxrss);
  return 0;
}
