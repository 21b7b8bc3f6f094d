// The data comparison and the executor at scale, for bench/data/run.sh.
//
//   data_bench compare SOURCE_CONN DESTINATION_CONN TABLE KEY[,KEY...] [CHUNK [SCRIPT [CLIENT_SCRIPT]]]
//       compares one table; writes the entry's CommandText to SCRIPT and the
//       same statements, one a line, for the mariadb client to CLIENT_SCRIPT
//       (QM_BENCH_ROW_MODE=sync: the sync row mode; QM_BENCH_DESCENT: its
//       descent, "256,16" or "rows", chosen per chunk when unset;
//       QM_BENCH_SESSIONS: its sessions per side, 4 when unset)
//   data_bench execute DESTINATION_CONN SCRIPT [BATCH_ROWS]
//       runs a CommandText file as one entry through the execution job; with
//       BATCH_ROWS, as a data entry in bulk mode (--batch-rows)
//
// Prints one line of figures: seconds, statements, bytes, peak resident memory
// (and for compare: the chunk size and the bytes the source server sent).
// Exit status 2 on any failure, with the message on stderr.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "data/row_comparison.h"
#include "db/connection.h"
#include "execute/executor.h"
#include "script/job_host.h"
#include "script/result_view.h"

namespace {

long PeakKilobytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

std::unique_ptr<qm::db::DbConnection> Open(const std::string& connection_string) {
  qm::db::SelectOdbc();
  auto c = qm::db::OpenConnectionString(connection_string);
  if (!c) std::cerr << "cannot connect: " << qm::db::LastErrorText() << "\n";
  return c;
}

// The bytes the server has sent on this session so far (its Bytes_sent),
// or with the server's user statistics on (userstat), to every session of
// this session's account: the sync mode's further sessions count too, when
// the account is the comparison's alone (as sync.sh makes it).
unsigned long long BytesSent(qm::db::DbConnection* connection) {
  unsigned long long bytes = 0;
  if (qm::db::Query(connection,
                    "SELECT IF(@@GLOBAL.userstat, (SELECT BYTES_SENT FROM information_schema.USER_STATISTICS WHERE "
                    "USER = SUBSTRING_INDEX(CURRENT_USER(), '@', 1)), NULL)") &&
      qm::db::NextRow(connection)) {
    const std::optional<std::string> total = qm::db::ColumnValue(connection, 0);
    if (total) bytes = std::strtoull(total->c_str(), nullptr, 10);
    qm::db::FinishQuery(connection);
    if (total) return bytes;
  }
  qm::db::FinishQuery(connection);
  if (qm::db::Query(connection, "SHOW SESSION STATUS LIKE 'Bytes_sent'") && qm::db::NextRow(connection)) {
    bytes = std::strtoull(qm::db::ColumnText(connection, 1).c_str(), nullptr, 10);
  }
  qm::db::FinishQuery(connection);
  return bytes;
}

class QuietHost : public qm::JobHost {
 public:
  void PostWorkerEvent(qm::WorkerEventType) override {}
  void SetCompareMode(bool) override {}
  void ShowMessage(std::string_view) override {}
};

int Compare(int argc, char** argv) {
  if (argc < 6) return 2;
  auto source = Open(argv[2]);
  auto destination = Open(argv[3]);
  if (!source || !destination) return 2;
  qm::DataTableEntry entry{argv[4], {}};
  std::stringstream keys(argv[5]);
  for (std::string key; std::getline(keys, key, ',');) entry.KeyColumns.push_back(key);
  qm::DataComparisonOptions options;
  if (argc > 6 && std::stoul(argv[6]) > 0) options.chunk_keys = std::stoul(argv[6]);
  // The row mode, as --rows takes it.
  const char* rows = std::getenv("QM_BENCH_ROW_MODE");
  if (rows != nullptr && std::string(rows) == "sync") options.rows = qm::RowMode::Sync;
  // The sync mode's descent, as DataComparisonOptions::descent takes it:
  // "256,16" (range sizes per level), "rows" (every row's hash), unset: chosen.
  if (const char* descent = std::getenv("QM_BENCH_DESCENT"); descent != nullptr && *descent != 0) {
    options.descent.emplace();
    std::stringstream sizes(descent);
    for (std::string size; std::getline(sizes, size, ',');) {
      if (size != "rows") options.descent->push_back(std::stoul(size));
    }
  }

  // The sync mode's sessions per side (QM_BENCH_SESSIONS, 4 by default as
  // on the command line), opened as the first ones.
  options.sessions = 4;
  if (const char* sessions = std::getenv("QM_BENCH_SESSIONS"); sessions != nullptr && *sessions != 0) {
    options.sessions = std::stoul(sessions);
  }
  const std::string source_conn = argv[2], destination_conn = argv[3];
  options.open_session = [source_conn, destination_conn](qm::DataSide side) {
    return qm::db::OpenConnectionString(side == qm::DataSide::Source ? source_conn : destination_conn);
  };

  qm::ScriptList scripts;
  qm::NullResultView view;
  const unsigned long long sent_before = BytesSent(source.get());
  auto started = std::chrono::steady_clock::now();
  qm::Status status = qm::CompareData(source.get(), destination.get(), {entry}, scripts, view, nullptr, options);
  double seconds = Seconds(started);
  // What the source server sent during the comparison (this figure's own
  // statement included, a few hundred bytes).
  const unsigned long long source_bytes = BytesSent(source.get()) - sent_before;
  if (!status.ok()) {
    std::cerr << status.message() << "\n";
    return 2;
  }
  size_t statements = 0, bytes = 0;
  for (const auto& item : scripts) {
    statements += qm::SplitStatements(item.CommandText).size();
    bytes += item.CommandText.size();
  }
  long peak = PeakKilobytes();
  std::printf("seconds=%.3f statements=%zu bytes=%zu peak_kb=%ld chunk=%zu source_bytes=%llu\n", seconds, statements,
              bytes, peak, options.chunk_keys, source_bytes);
  if (argc > 7 && !scripts.empty()) {
    std::ofstream out(argv[7], std::ios::binary);
    out << scripts[0].CommandText;
  }
  if (argc > 8 && !scripts.empty()) {
    std::ofstream out(argv[8], std::ios::binary);
    out << "SET NAMES utf8mb4;\nSET SESSION sql_mode = CONCAT(@@sql_mode, ',NO_AUTO_VALUE_ON_ZERO');\n";
    std::string text = scripts[0].CommandText;
    if (text.size() >= 2) text.resize(text.size() - 2);
    for (const auto& statement : qm::SplitStatements(text)) out << statement << "\n";
  }
  return 0;
}

int Execute(int argc, char** argv) {
  if (argc < 4) return 2;
  auto destination = Open(argv[2]);
  if (!destination) return 2;
  qm::ScriptList scripts(1);
  {
    std::ifstream in(argv[3], std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    scripts[0] = {"bench", text.str(), qm::EntryKind::Rows, qm::EntryAction::Insert};
  }
  qm::ExecutionOptions options;
  if (argc > 4) options.batch_rows = std::stoul(argv[4]);
  qm::NullResultView view;
  view.AddRow("bench", qm::RowIcon::Pending);
  QuietHost host;
  qm::ExecutionState state;
  auto started = std::chrono::steady_clock::now();
  // No pause before the first statement: that one is the window's.
  qm::ExecuteJob(false, destination.get(), scripts, view, host, state, options, std::chrono::milliseconds(0));
  double seconds = Seconds(started);
  if (!state.ErrorReport.empty()) {
    std::cerr << state.ErrorReport.substr(0, 2000) << "\n";
    return 2;
  }
  std::printf("seconds=%.3f bytes=%zu peak_kb=%ld\n", seconds, scripts[0].CommandText.size(), PeakKilobytes());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "compare") return Compare(argc, argv);
  if (mode == "execute") return Execute(argc, argv);
  std::cerr << "usage: data_bench compare SOURCE DESTINATION TABLE KEYS [CHUNK [SCRIPT [CLIENT_SCRIPT]]]\n"
               "       data_bench execute DESTINATION SCRIPT [BATCH_ROWS]\n";
  return 2;
}
