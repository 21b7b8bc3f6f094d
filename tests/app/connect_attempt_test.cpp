// The chooser's Connect against a server that does not answer: the attempt
// runs on a thread of its own, so the window keeps working and Cancel closes
// the chooser at once; a connection the abandoned attempt still makes is
// closed when it arrives.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "app/connection_chooser.h"
#include "gui_test_support.h"
#include "support/stalling_relay.h"
#include "support/test_server.h"

namespace qm::test {
namespace {

ConnectionChooserDialog* AsChooser(QWidget* widget) { return qobject_cast<ConnectionChooserDialog*>(widget); }

// What the chooser looked like while its attempt was stalled, and how its
// Cancel went.
struct StalledAttempt {
  qint64 connect_click_ms = -1;  // how long pressing Connect held the main thread
  bool timer_ran = false;        // a timer of the main thread fired during the attempt
  std::string message;
  bool connect_enabled = true;
  bool open_after_cancel = true;
};

// Opens the side's chooser, connects through `connection_string` to a server
// that does not answer, waits a little and presses Cancel.
StalledAttempt CancelAStalledAttempt(QPushButton* side_button, const std::string& connection_string) {
  StalledAttempt seen;
  ModalWatcher chooser("qm::ConnectionChooserDialog", [&](QWidget* w) {
    ConnectionChooserDialog* dialog = AsChooser(w);
    dialog->ConnectionStringEdit()->setText(QString::fromStdString(connection_string));
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(dialog->ConnectButton(), Qt::LeftButton);
    seen.connect_click_ms = clock.elapsed();
    QTimer::singleShot(50, [&seen] { seen.timer_ran = true; });
    QTest::qWait(400);
    seen.message = dialog->MessageLabel()->text().toStdString();
    seen.connect_enabled = dialog->ConnectButton()->isEnabled();
    QTest::mouseClick(dialog->CancelButton(), Qt::LeftButton);
    seen.open_after_cancel = dialog->isVisible();
  });
  QTest::mouseClick(side_button, Qt::LeftButton);
  EXPECT_TRUE(chooser.Fired());
  return seen;
}

class ConnectAttemptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db::SelectOdbc();
    window = ShowMainWindow();
  }
  std::unique_ptr<MainWindow> window;
};

TEST_F(ConnectAttemptTest, CancelDuringAStalledConnectClosesTheChooserAtOnce) {
  auto relay = StallingRelay::Silent();  // accepts, never answers: the attempt would wait the 20 s
  ASSERT_NE(relay->port(), 0);
  QElapsedTimer clock;
  clock.start();
  const StalledAttempt seen = CancelAStalledAttempt(window->SourceConnectButton(), relay->ConnectionString());
  EXPECT_LT(clock.elapsed(), 10000);
  EXPECT_LT(seen.connect_click_ms, 2000);
  EXPECT_TRUE(seen.timer_ran);
  EXPECT_EQ(seen.message, "Connecting...");
  EXPECT_FALSE(seen.connect_enabled);  // one attempt at a time
  EXPECT_FALSE(seen.open_after_cancel);
  EXPECT_EQ(relay->Accepted(), 1);
  EXPECT_EQ(window->State().SourceConnection, nullptr);
  EXPECT_EQ(window->SourceDatabaseCombo()->count(), 0);

  // The window goes on: the other side connects while the abandoned attempt
  // still waits.
  bool connected = false;
  ModalWatcher next("qm::ConnectionChooserDialog", [&](QWidget* w) {
    ConnectionChooserDialog* dialog = AsChooser(w);
    dialog->ConnectionStringEdit()->setText(QString::fromStdString(ConnectionString()));
    connected = ConnectAndWait(dialog);
    if (!connected) dialog->reject();
  });
  QTest::mouseClick(window->DestinationConnectButton(), Qt::LeftButton);
  ASSERT_TRUE(next.Fired());
  EXPECT_TRUE(connected);
  EXPECT_TRUE(db::IsOpen(window->State().DestinationConnection.get()));
}

TEST_F(ConnectAttemptTest, TheConnectionOfAnAbandonedAttemptIsClosedWhenItArrives) {
  auto relay = StallingRelay::Held(Server().port);
  ASSERT_NE(relay->port(), 0);
  const StalledAttempt seen = CancelAStalledAttempt(window->DestinationConnectButton(), relay->ConnectionString());
  EXPECT_FALSE(seen.open_after_cancel);
  EXPECT_EQ(relay->Closed(), 0);
  // The server answers now: the attempt logs in, finds itself abandoned and
  // closes its connection.
  relay->Release();
  EXPECT_TRUE(WaitFor([&] { return relay->Closed() == 1; }, 30000)) << "closed: " << relay->Closed();
  QTest::qWait(100);  // anything it posted has been delivered
  EXPECT_EQ(window->State().DestinationConnection, nullptr);
  EXPECT_EQ(window->DestinationDatabaseCombo()->count(), 0);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

}  // namespace
}  // namespace qm::test
