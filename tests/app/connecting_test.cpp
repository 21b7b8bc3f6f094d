// Connecting both sides through the chooser against the test server: the data
// sources it lists, a refused connection that keeps it open with the driver's
// message, Cancel, user and password, the databases of each side with the
// current one preselected, and USE sent for the source only.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <cstdlib>

#include "app/connection_chooser.h"
#include "app/list_view.h"
#include "db/catalogue.h"
#include "gui_test_support.h"
#include "support/test_server.h"

namespace qm::test {
namespace {

// Two databases for the whole binary and a private data-source file naming
// them, in effect before the first ODBC call of the process.
class ConnectingEnvironment : public ::testing::Environment {
 public:
  // The databases come first because the data-source file has to contain the first one's generated
  // name.
  void SetUp() override {
    first = std::make_unique<TestDatabase>("gui_conn_a");
    second = std::make_unique<TestDatabase>("gui_conn_b");
    first->Exec("CREATE TABLE `alpha` (`id` int PRIMARY KEY, `name` varchar(20))");
    first->Exec("CREATE VIEW `alpha_view` AS SELECT `id` FROM `alpha`");
    second->Exec("CREATE TABLE `beta` (`id` int PRIMARY KEY)");
    // The process id keeps test binaries running at the same time from overwriting each other's
    // file.
    ini_path = std::string(std::getenv("QUILLMERE_BINARY_DIR") ? std::getenv("QUILLMERE_BINARY_DIR") : "/tmp") +
               "/gui_connecting_test_" + std::to_string(getpid()) + ".ini";
    const ServerInfo& s = Server();
    // Only the first source names a DATABASE. Tests rely on the difference: connecting through the
    // second must leave the database combo without a selection.
    std::string ini = "[qm_gui_first]\nDriver=" + s.driver + "\nSERVER=127.0.0.1\nPORT=" + s.port +
                      "\nUID=root\nDATABASE=" + first->name() + "\n\n[qm_gui_second]\nDriver=" + s.driver +
                      "\nSERVER=127.0.0.1\nPORT=" + s.port + "\nUID=root\n";
    QFile file(QString::fromStdString(ini_path));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(ini.c_str());
    file.close();
    // The final 1 replaces an ODBCINI already set, so the user's own data sources do not turn up
    // in the lists the tests compare exactly.
    setenv("ODBCINI", ini_path.c_str(), 1);
  }
  void TearDown() override {
    first.reset();
    second.reset();
    QFile::remove(QString::fromStdString(ini_path));
  }
  std::unique_ptr<TestDatabase> first, second;
  std::string ini_path;
};

// Registered during static initialisation, so gtest runs SetUp before the first test and TearDown
// after the last. gtest owns and deletes the object; this pointer only lets the tests reach the
// database names.
ConnectingEnvironment* const environment =
    static_cast<ConnectingEnvironment*>(::testing::AddGlobalTestEnvironment(new ConnectingEnvironment));

ConnectionChooserDialog* AsChooser(QWidget* widget) { return qobject_cast<ConnectionChooserDialog*>(widget); }

std::vector<std::string> ComboItems(const QComboBox* combo) {
  std::vector<std::string> items;
  for (int i = 0; i < combo->count(); ++i) items.push_back(combo->itemText(i).toStdString());
  return items;
}

// Each test gets a window of its own, so no connection or result carries over from the test
// before.
class ConnectingTest : public ::testing::Test {
 protected:
  void SetUp() override { window = ShowMainWindow(); }
  std::unique_ptr<MainWindow> window;
};

TEST_F(ConnectingTest, ChooserListsTheDataSourcesWithTheirDrivers) {
  std::vector<std::string> rows;
  QString preset;
  bool masked = false;
  // The watcher has to exist before the click that opens the chooser, because that click does not
  // return until the dialog has closed. The callback therefore reads everything into locals and
  // must end by closing the dialog.
  ModalWatcher chooser("qm::ConnectionChooserDialog", [&](QWidget* w) {
    ConnectionChooserDialog* dialog = AsChooser(w);
    rows = RowTexts(dialog->SourceList());
    preset = dialog->ConnectionStringEdit()->text();
    masked = dialog->PasswordEdit()->echoMode() == QLineEdit::Password;
    QTest::mouseClick(dialog->CancelButton(), Qt::LeftButton);
  });
  QTest::mouseClick(window->SourceConnectButton(), Qt::LeftButton);
  ASSERT_TRUE(chooser.Fired());
  const std::string driver = Server().driver;
  // RowTexts joins a row's columns with "|": the source's name, its driver and its kind.
  EXPECT_EQ(rows, (std::vector<std::string>{"qm_gui_first|" + driver + "|User", "qm_gui_second|" + driver + "|User"}));
  EXPECT_EQ(preset.toStdString(), "DSN=qm_gui_first;");
  EXPECT_TRUE(masked);
  EXPECT_EQ(window->State().SourceConnection, nullptr);  // Cancel yields none
}

TEST_F(ConnectingTest, ADataSourceChosenInTheListConnectsThatSide) {
  ModalWatcher chooser("qm::ConnectionChooserDialog", [&](QWidget* w) {
    ConnectionChooserDialog* dialog = AsChooser(w);
    // Row 1 is qm_gui_second, the source without a database, and not the one the chooser starts
    // on.
    QTreeWidgetItem* second = dialog->SourceList()->topLevelItem(1);
    ASSERT_NE(second, nullptr);
    dialog->SourceList()->setCurrentItem(second);
    dialog->SourceList()->setFocus();
    QTest::keyClick(dialog->SourceList(), Qt::Key_Return);  // activating the row connects
  });
  QTest::mouseClick(window->DestinationConnectButton(), Qt::LeftButton);
  ASSERT_TRUE(chooser.Fired());
  ASSERT_TRUE(db::IsOpen(window->State().DestinationConnection.get()));
  const std::vector<std::string> items = ComboItems(window->DestinationDatabaseCombo());
  // The combo lists the server's databases, which include others than these two, so only their
  // presence is checked.
  EXPECT_THAT(items, ::testing::Contains(environment->first->name()));
  EXPECT_THAT(items, ::testing::Contains(environment->second->name()));
  // That data source names no database: nothing is preselected.
  EXPECT_EQ(window->DestinationDatabaseCombo()->currentIndex(), -1);
}

// Three attempts in one dialog: a wrong port, a wrong password, then a good string. The first two
// must leave it open with a message, and the third must still succeed after them.
TEST_F(ConnectingTest, ARefusedConnectionKeepsTheChooserOpenWithTheDriversMessage) {
  // The ";}" at the end would cut the value short if it went into the connection string unquoted.
  // The check below looks for the part before it, so even a truncated password in the message is
  // caught.
  const std::string secret = "not-the-password;}";
  std::string after_wrong_port, after_wrong_password;
  bool open_after_refusals = false;
  ModalWatcher chooser("qm::ConnectionChooserDialog", [&](QWidget* w) {
    ConnectionChooserDialog* dialog = AsChooser(w);
    const ServerInfo& s = Server();
    dialog->ConnectionStringEdit()->setText(QString::fromStdString("DRIVER={" + s.driver + "};SERVER=127.0.0.1;PORT=1;"));
    ConnectAndWait(dialog);
    after_wrong_port = dialog->MessageLabel()->text().toStdString();

    dialog->ConnectionStringEdit()->setText(QString::fromStdString(ConnectionString()));
    dialog->UserEdit()->setText(QStringLiteral("root"));
    dialog->PasswordEdit()->setText(QString::fromStdString(secret));
    ConnectAndWait(dialog);
    after_wrong_password = dialog->MessageLabel()->text().toStdString();
    // Read before the third attempt, since a successful connection closes the dialog.
    open_after_refusals = dialog->isVisible();

    dialog->ConnectionStringEdit()->setText(QString::fromStdString(ConnectionString(environment->first->name())));
    // Left filled, these fields would send the wrong password again with the good connection
    // string.
    dialog->UserEdit()->clear();
    dialog->PasswordEdit()->clear();
    ConnectAndWait(dialog);
  });
  QTest::mouseClick(window->SourceConnectButton(), Qt::LeftButton);
  ASSERT_TRUE(chooser.Fired());
  EXPECT_TRUE(ContainsText(after_wrong_port, "Can't connect to server on '127.0.0.1'"));
  EXPECT_TRUE(ContainsText(after_wrong_password, "Access denied for user 'root'"));
  EXPECT_FALSE(ContainsText(after_wrong_password, "not-the-password"));
  EXPECT_TRUE(open_after_refusals);

  ASSERT_TRUE(db::IsOpen(window->State().SourceConnection.get()));
  EXPECT_EQ(window->SourceDatabaseCombo()->currentText().toStdString(), environment->first->name());
  // The combo's text alone would not prove that the session is in that database, so the connection
  // is asked too.
  EXPECT_EQ(db::CurrentDatabaseName(window->State().SourceConnection.get()), environment->first->name());
}

TEST_F(ConnectingTest, UserAndPasswordWithAwkwardCharacters) {
  const std::string user = UniqueName("qmgui_u");
  // Holds the characters with a meaning in a connection string: ";" ends a value, "{" and "}"
  // quote one, "=" follows a key. Quoted it reads {p;a}}s{s=w rd}, with the closing brace doubled.
  const std::string password = "p;a}s{s=w rd";
  auto admin = Connect();
  ExecOrFail(admin.get(), "CREATE USER '" + user + "'@'127.0.0.1' IDENTIFIED BY 'p;a}s{s=w rd'");
  ExecOrFail(admin.get(), "GRANT SELECT ON *.* TO '" + user + "'@'127.0.0.1'");
  const ServerInfo& s = Server();
  // Carries neither UID nor PWD, so the login can only come from the two fields of the chooser.
  const std::string no_user = "DRIVER={" + s.driver + "};SERVER=127.0.0.1;PORT=" + s.port + ";DATABASE=" +
                              environment->second->name() + ";";
  EXPECT_TRUE(ConnectThroughChooser(window->SourceConnectButton(), no_user, QString::fromStdString(user),
                                    QString::fromStdString(password)));
  ASSERT_TRUE(db::IsOpen(window->State().SourceConnection.get()));
  // CURRENT_USER() returns the account the server matched, which shows that the name and the
  // awkward password both arrived whole.
  auto rows = QueryRows(window->State().SourceConnection.get(), "SELECT CURRENT_USER()");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0].value_or("NULL"), user + "@127.0.0.1");
  EXPECT_EQ(window->SourceDatabaseCombo()->currentText().toStdString(), environment->second->name());
  ExecOrFail(admin.get(), "DROP USER '" + user + "'@'127.0.0.1'");
}

// Checks the string building alone, without a server. A value that is given removes its key in
// either spelling and any letter case, then goes at the end; an empty one leaves the string's own
// key in place. The result ends with a semicolon even if the base did not.
TEST(WithCredentialsTest, ReplacesTheKeysThatAreGiven) {
  struct Case {
    const char* name;
    const char* base;
    const char* user;
    const char* password;
    const char* result;
  };
  // In the third case the braces keep {o;ld} together, so PWD and Password both go as whole pairs
  // and DSN=shop;PWD=new; remains. Splitting at each semicolon would leave "ld}" behind. In the
  // fourth, p}w{ becomes {p}}w{}: only the closing brace is doubled.
  const Case cases[] = {
      {"nothing given", "DSN=shop;UID=deploy", "", "", "DSN=shop;UID=deploy;"},
      {"user replaces UID and USER", "DSN=shop;uid=deploy;USER=x;", "admin", "", "DSN=shop;UID=admin;"},
      {"password replaces PWD and PASSWORD", "DSN=shop;PWD=old;Password={o;ld}", "", "new", "DSN=shop;PWD=new;"},
      {"values that need braces", "DSN=shop", "a;b", "p}w{", "DSN=shop;UID={a;b};PWD={p}}w{};"},
      {"a braced value with a semicolon stays whole", "DRIVER={MariaDB Unicode};OPTION={a;b};", "u", "",
       "DRIVER={MariaDB Unicode};OPTION={a;b};UID=u;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WithCredentials(c.base, c.user, c.password), c.result);
  }
}

// Both sides start in the first database and then pick the second. Only the source's session may
// move; the destination's pick changes its combo and not its current database.
TEST_F(ConnectingTest, TheSourceIsMadeCurrentTheDestinationIsNot) {
  ASSERT_TRUE(ConnectThroughChooser(window->SourceConnectButton(), ConnectionString(environment->first->name())));
  ASSERT_TRUE(ConnectThroughChooser(window->DestinationConnectButton(), ConnectionString(environment->first->name())));
  // Opens the data panel, whose table combo is filled from the source.
  QTest::mouseClick(window->IncludeDataCheck(), Qt::LeftButton);
  EXPECT_EQ(ComboItems(window->DataTableCombo()), std::vector<std::string>{"alpha"});  // base tables only

  for (QComboBox* combo : {window->SourceDatabaseCombo(), window->DestinationDatabaseCombo()}) {
    const int index = combo->findText(QString::fromStdString(environment->second->name()));
    ASSERT_GE(index, 0);
    combo->setFocus();
    // Setting the index from code does not emit activated, which Qt keeps for a user's choice, so
    // the signal is sent by hand below.
    combo->setCurrentIndex(index);
    emit combo->activated(index);  // as when the user picks it
  }
  EXPECT_EQ(db::CurrentDatabaseName(window->State().SourceConnection.get()), environment->second->name());
  db::FinishQuery(window->State().SourceConnection.get());
  EXPECT_EQ(db::CurrentDatabaseName(window->State().DestinationConnection.get()), environment->first->name());
  db::FinishQuery(window->State().DestinationConnection.get());
  // The table list has followed the source into the second database, where beta is the only table.
  EXPECT_EQ(ComboItems(window->DataTableCombo()), std::vector<std::string>{"beta"});
}

// Pressing a side's button gives up its connection before the chooser opens, so Cancel cannot
// bring the old one back. The checks inside the callback look at the window while the chooser is
// still open.
TEST_F(ConnectingTest, CancellingAfterAWorkingConnectionLeavesTheSideEmpty) {
  for (QPushButton* button : {window->SourceConnectButton(), window->DestinationConnectButton()}) {
    SCOPED_TRACE(button->objectName().toStdString());
    ASSERT_TRUE(ConnectThroughChooser(button, ConnectionString(environment->first->name())));
    QComboBox* combo =
        button == window->SourceConnectButton() ? window->SourceDatabaseCombo() : window->DestinationDatabaseCombo();
    EXPECT_GT(combo->count(), 0);
    // Turned off so that the return to "Compare" is a visible change and not the state the window
    // was already in.
    window->SetCompareMode(false);
    ModalWatcher chooser("qm::ConnectionChooserDialog", [&](QWidget* w) {
      // The old connection is gone before the chooser asks.
      EXPECT_EQ(button == window->SourceConnectButton() ? window->State().SourceConnection.get()
                                                         : window->State().DestinationConnection.get(),
                nullptr);
      EXPECT_EQ(combo->count(), 0);
      EXPECT_EQ(window->CompareButton()->text().toStdString(), "Compare");
      QTest::mouseClick(AsChooser(w)->CancelButton(), Qt::LeftButton);
    });
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(chooser.Fired());
    EXPECT_EQ(combo->count(), 0);
    EXPECT_TRUE(window->State().CompareMode);
  }
  // Checked again after both rounds: working on the destination has not revived the source.
  EXPECT_EQ(window->State().SourceConnection, nullptr);
  EXPECT_EQ(window->State().DestinationConnection, nullptr);
}

// The rows were made for the connection a "..." button closes: connecting that
// side again, or cancelling, leaves nothing of them to execute.
TEST_F(ConnectingTest, ConnectingASideEmptiesTheResultList) {
  const ScriptList items = {{"alpha", "ALTER TABLE `alpha` ADD `note` text"}};
  for (QPushButton* button : {window->SourceConnectButton(), window->DestinationConnectButton()}) {
    // Two buttons times two outcomes gives four rounds. From the second round on, the result comes
    // from a list filled again, as each round ends with it empty.
    for (bool cancel : {false, true}) {
      SCOPED_TRACE(button->objectName().toStdString() + (cancel ? ", cancelled" : ", connected"));
      FillResult(*window, items);
      ASSERT_EQ(window->ResultList()->RowCount(), 1);
      if (cancel) {
        ModalWatcher chooser("qm::ConnectionChooserDialog", [](QWidget* w) { AsChooser(w)->reject(); });
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_TRUE(chooser.Fired());
      } else {
        ASSERT_TRUE(ConnectThroughChooser(button, ConnectionString(environment->first->name())));
      }
      EXPECT_EQ(window->ResultList()->RowCount(), 0);
      EXPECT_EQ(Entries(window->State().Scripts), std::vector<Entry>{});
      EXPECT_EQ(window->CompareButton()->text().toStdString(), "Compare");
    }
  }
}

// Each side's chooser starts on the data source that side used last; a side's
// first chooser starts on one that the other side is not using.
TEST_F(ConnectingTest, EachChooserPreselectsItsSidesPreviousDataSource) {
  // One press of a side's button. The steps share one window and build on each other, so their
  // order is part of the test.
  struct Step {
    const char* side;
    const char* connect_through;  // the row pressed Connect on; nullptr: the preselected one
    const char* preselected;
  };
  // The fourth step starts on qm_gui_second but connects through qm_gui_first. The fifth then
  // expects qm_gui_first, which shows that a side remembers the source it connected with, not the
  // one it was offered.
  const Step steps[] = {
      {"source", nullptr, "qm_gui_first"},
      {"destination", nullptr, "qm_gui_second"},  // not the source's
      {"source", nullptr, "qm_gui_first"},
      {"destination", "qm_gui_first", "qm_gui_second"},
      {"destination", nullptr, "qm_gui_first"},  // its own previous, although the source uses it too
      {"source", nullptr, "qm_gui_first"},
  };
  for (const Step& step : steps) {
    const bool source = std::string(step.side) == "source";
    SCOPED_TRACE(std::string(step.side) + " expecting " + step.preselected);
    QString preselected, preset;
    ModalWatcher chooser("qm::ConnectionChooserDialog", [&](QWidget* w) {
      ConnectionChooserDialog* dialog = AsChooser(w);
      QTreeWidgetItem* current = dialog->SourceList()->currentItem();
      // A tree can have a current row that is not selected. That case gives an empty string, which
      // fails the comparison below.
      preselected = current != nullptr && current->isSelected() ? current->text(0) : QString();
      // Read before another row is made current, so it belongs to the preselected source.
      preset = dialog->ConnectionStringEdit()->text();
      if (step.connect_through != nullptr) {
        const QList<QTreeWidgetItem*> rows =
            dialog->SourceList()->findItems(QString::fromLatin1(step.connect_through), Qt::MatchExactly);
        ASSERT_EQ(rows.size(), 1);
        dialog->SourceList()->setCurrentItem(rows.first());
      }
      // After a refusal the chooser would stay open and the click below would never return, so the
      // failure is recorded and the dialog closed.
      if (!ConnectAndWait(dialog)) {
        ADD_FAILURE() << "refused: " << dialog->MessageLabel()->text().toStdString();
        dialog->reject();
      }
    });
    QTest::mouseClick(source ? window->SourceConnectButton() : window->DestinationConnectButton(), Qt::LeftButton);
    ASSERT_TRUE(chooser.Fired());
    EXPECT_EQ(preselected.toStdString(), step.preselected);
    EXPECT_EQ(preset.toStdString(), std::string("DSN=") + step.preselected + ";");
    EXPECT_TRUE(db::IsOpen(source ? window->State().SourceConnection.get()
                                  : window->State().DestinationConnection.get()));
  }
}

// A press during a job must neither open the chooser nor touch the connection, which the job may
// be using.
TEST_F(ConnectingTest, ConnectButtonsAreIgnoredWhileBusy) {
  ASSERT_TRUE(ConnectThroughChooser(window->SourceConnectButton(), ConnectionString(environment->first->name())));
  // Kept to compare identity: the side must still hold this very connection, not a new one to the
  // same database.
  db::DbConnection* before = window->State().SourceConnection.get();
  window->SetBusy(true);
  ModalWatcher chooser("qm::ConnectionChooserDialog", [](QWidget* w) { AsChooser(w)->reject(); }, 300);
  QTest::mouseClick(window->SourceConnectButton(), Qt::LeftButton);
  // Waiting runs the event loop, so a chooser that opens late, and not within the click, would be
  // noticed too.
  QTest::qWait(350);
  EXPECT_FALSE(chooser.Fired());
  EXPECT_EQ(window->State().SourceConnection.get(), before);
  EXPECT_TRUE(db::IsOpen(before));
  window->SetBusy(false);
}

}  // namespace
}  // namespace qm::test
