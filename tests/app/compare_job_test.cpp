// CompareJob's conversation with the window, recorded: its first and last
// events, the emptied result, the message when a side is not connected, and
// what a failed read of the engine leaves behind.
#include <gtest/gtest.h>

#include "app/compare_job.h"
#include "support/recording_views.h"
#include "support/test_server.h"
#include "support/text_helpers.h"

namespace qm::test {
namespace {

TEST(CompareJobTest, ASideThatIsNotConnectedAsksForADatabase) {
  auto connected = Connect();
  ASSERT_NE(connected, nullptr);
  struct Case {
    const char* name;
    db::DbConnection* source;
    db::DbConnection* destination;
  };
  const Case cases[] = {{"neither side", nullptr, nullptr},
                        {"only the source", connected.get(), nullptr},
                        {"only the destination", nullptr, connected.get()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptList scripts = {{"left", "over from before"}};
    RecordingResultView view;
    view.AddRow("left\nover from before", RowIcon::Done);
    view.calls.clear();
    RecordingJobHost host;
    CompareJob(c.source, c.destination, "", "", {}, scripts, view, host);
    EXPECT_EQ(host.calls, (std::vector<std::string>{"event 18", "message Please select a database", "event 19"}));
    EXPECT_EQ(view.calls, std::vector<std::string>{"remove-all"});
    EXPECT_EQ(Entries(scripts), std::vector<Entry>{});
    EXPECT_TRUE(host.compare_mode);
  }
}

TEST(CompareJobTest, AFailedReadIsShownAndLeavesTheResultEmpty) {
  // A source whose current database has gone: the first catalogue read fails.
  auto source = Connect();
  auto destination = Connect();
  ASSERT_NE(source, nullptr);
  ASSERT_NE(destination, nullptr);
  const std::string doomed = UniqueName("gui_gone");
  ExecOrFail(source.get(), "CREATE DATABASE `" + doomed + "`");
  ExecOrFail(source.get(), "USE `" + doomed + "`");
  ExecOrFail(source.get(), "CREATE TABLE `t` (`id` int)");
  ExecOrFail(destination.get(), "DROP DATABASE `" + doomed + "`");

  ScriptList scripts;
  RecordingResultView view;
  RecordingJobHost host;
  CompareJob(source.get(), destination.get(), doomed, doomed, {}, scripts, view, host);
  ASSERT_EQ(host.calls.size(), 3u);
  EXPECT_EQ(host.calls.front(), "event 18");
  EXPECT_TRUE(StartsWithText(host.calls[1], "message "));
  EXPECT_TRUE(ContainsText(host.calls[1], "source"));
  EXPECT_EQ(host.calls.back(), "event 19");
  EXPECT_EQ(Entries(scripts), std::vector<Entry>{});
  EXPECT_TRUE(view.rows.empty());
  EXPECT_TRUE(host.compare_mode);
}

}  // namespace
}  // namespace qm::test
