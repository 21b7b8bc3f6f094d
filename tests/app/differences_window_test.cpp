// The review of a result in the window: the Differences window of an entry
// (definitions side by side with their lines marked, the losses, the
// statements, its size kept), the rows that destroy data marked, the tooltip
// with the losses, and the message over a list a comparison left empty.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>

#include "app/command_tooltip.h"
#include "app/connection_chooser.h"
#include "app/differences_window.h"
#include "app/list_view.h"
#include "gui_test_support.h"
#include "support/test_server.h"

namespace qm::test {
namespace {

// Builds the one destructive entry the tests of both windows share. The first definition is the
// source's, the second the destination's: `legacy_ref` exists only in the destination and `total`
// goes from decimal(10,2) to decimal(12,2), so a comparison has one dropped and one changed line
// to show.
ScriptItem AlteredOrders() {
  // The statement carries a \r\n on purpose: the statements pane and the tooltip are both expected
  // to show it as a plain \n.
  ScriptItem item{"orders", "ALTER TABLE `orders` \r\n   DROP COLUMN `legacy_ref`;", EntryKind::Table,
                  EntryAction::Alter,
                  "CREATE TABLE `orders` (\n  `id` int(11) NOT NULL,\n  `total` decimal(12,2) DEFAULT NULL\n) "
                  "ENGINE=InnoDB;",
                  "CREATE TABLE `orders` (\n  `id` int(11) NOT NULL,\n  `legacy_ref` varchar(20) DEFAULT NULL,\n"
                  "  `total` decimal(10,2) DEFAULT NULL\n) ENGINE=InnoDB;"};
  // This text is expected word for word in three places: after the warning sign in the label and
  // the tooltip, and after "-- " in the statements pane. Changing it here means changing those
  // expectations too.
  item.Losses = {{0, "loses 3 non-NULL values of `orders`.`legacy_ref`", 3, false, true}};
  return item;
}

TEST(DifferencesWindowTest, DefinitionsSideBySideWithTheirLinesMarked) {
  DifferencesWindow window(nullptr);
  window.ShowEntry(AlteredOrders(), "2 entries: table 1 alter, 1 drop; 1 statement destroys data");
  window.show();
  EXPECT_EQ(ToStd(window.SummaryLabel()->text()), "2 entries: table 1 alter, 1 drop; 1 statement destroys data");
  EXPECT_EQ(ToStd(window.EntryLabel()->text()), "orders \u2014 table, alter");
  EXPECT_TRUE(window.DataLossLabel()->isVisible());
  EXPECT_EQ(ToStd(window.DataLossLabel()->text()), "\u26A0 loses 3 non-NULL values of `orders`.`legacy_ref`");
  // Line against line: the dropped column faces a filler, the changed total
  // faces its new text.
  EXPECT_EQ(window.DestinationMarks(), "  -- ");
  EXPECT_EQ(window.SourceMarks(), "  .+ ");
  EXPECT_EQ(ToStd(window.DestinationPane()->toPlainText()),
            "CREATE TABLE `orders` (\n  `id` int(11) NOT NULL,\n  `legacy_ref` varchar(20) DEFAULT NULL,\n"
            "  `total` decimal(10,2) DEFAULT NULL\n) ENGINE=InnoDB;");
  EXPECT_EQ(ToStd(window.SourcePane()->toPlainText()),
            "CREATE TABLE `orders` (\n  `id` int(11) NOT NULL,\n\n  `total` decimal(12,2) DEFAULT NULL\n) "
            "ENGINE=InnoDB;");
  // Two highlighted lines per pane, as many as there are non-blank marks. The filler counts as one
  // on the source side.
  EXPECT_EQ(window.DestinationPane()->extraSelections().size(), 2);
  EXPECT_EQ(window.SourcePane()->extraSelections().size(), 2);
  // The statements, with the loss above, selectable and copyable.
  QPlainTextEdit* statements = window.StatementsPane();
  // The loss is written as an SQL comment, so the text stays valid SQL when it is copied out as a
  // whole.
  EXPECT_EQ(ToStd(statements->toPlainText()),
            "-- loses 3 non-NULL values of `orders`.`legacy_ref`\nALTER TABLE `orders` \n   DROP COLUMN `legacy_ref`;\n");
  EXPECT_TRUE(statements->isReadOnly());
  EXPECT_TRUE(statements->textInteractionFlags() & Qt::TextSelectableByKeyboard);
  statements->selectAll();
  statements->copy();
  EXPECT_EQ(ToStd(QApplication::clipboard()->text()), ToStd(statements->toPlainText()));
}

// A data entry has no definitions, so the destination pane falls back to a count by kind of
// statement. The two INSERTs are joined by StatementSeparator and have to be counted apart: "2
// statements", then "2 INSERT".
TEST(DifferencesWindowTest, ADataEntryShowsItsCounts) {
  DifferencesWindow window(nullptr);
  ScriptItem rows{"t",
                  std::string("INSERT INTO `d`.`t` VALUES(1);") + std::string(StatementSeparator) +
                      "INSERT INTO `d`.`t` VALUES(2);",
                  EntryKind::Rows, EntryAction::Insert};
  window.ShowEntry(rows, "1 entry: rows 1 insert");
  // The window is never shown in this test, so isVisible() would be false for the label in any
  // case. isVisibleTo asks whether it would appear if the window were shown.
  EXPECT_FALSE(window.DataLossLabel()->isVisibleTo(&window));
  EXPECT_EQ(ToStd(window.DestinationPane()->toPlainText()), "(no definition: a data entry)\n2 statements\n  2 INSERT");
}

// The first window lives in its own scope, so it is closed and destroyed before the second is
// constructed. The second must have the size as soon as it is constructed, without being shown.
TEST(DifferencesWindowTest, RemembersItsSize) {
  {
    DifferencesWindow window(nullptr);
    window.show();
    window.resize(640, 410);
    window.close();
  }
  DifferencesWindow again(nullptr);
  EXPECT_EQ(again.size(), QSize(640, 410));
  // Clears the stored size, which would otherwise outlast this test and set the size of windows
  // opened later. The check above is an EXPECT, so this runs even when it fails.
  QSettings(QStringLiteral("Quillmere"), QStringLiteral("quillmere")).remove(QStringLiteral("DifferencesWindow"));
}

TEST(ResultReviewTest, RowsThatDestroyDataAreMarkedAndOpenTheirDifferences) {
  auto window = ShowMainWindow();
  // The empty last field means that the destination has no such table, which makes this the entry
  // that destroys nothing.
  ScriptItem created{"n", "CREATE TABLE `n` (`a` int);", EntryKind::Table, EntryAction::Create,
                     "CREATE TABLE `n` (`a` int);", ""};
  FillResult(*window, {created, AlteredOrders()});
  window->ShowResultReview();
  ListView* list = window->ResultList();
  ASSERT_EQ(list->RowCount(), 2);
  // NoBrush means that no foreground was ever set on the item, so the view paints it in its
  // default colour. Comparing with black would not tell the two apart.
  EXPECT_EQ(list->Row(0)->foreground(1).style(), Qt::NoBrush) << "a row that destroys nothing keeps its look";
  EXPECT_EQ(list->Row(1)->foreground(1).color(), QColor(0x8b, 0x00, 0x00));
  // The tooltip puts the losses first, then an empty line, then the statements.
  EXPECT_EQ(ToStd(EntryToolTip(window->State().Scripts[1])),
            "\u26A0 loses 3 non-NULL values of `orders`.`legacy_ref`\n\nALTER TABLE `orders` \n   DROP COLUMN `legacy_ref`;");

  // Double-click opens the row's Differences window; Enter on another row
  // shows that one in it.
  const QRect second = list->visualItemRect(list->Row(1));
  // A press first: the view opens on a double-click of the row it pressed.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, second.center());
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, second.center());
  ASSERT_TRUE(WaitFor([&] { return window->OpenedDifferencesWindow() != nullptr; }, 5000));
  DifferencesWindow* differences = window->OpenedDifferencesWindow();
  EXPECT_TRUE(differences->isVisible());
  EXPECT_EQ(ToStd(differences->EntryLabel()->text()), "orders \u2014 table, alter");
  // The summary covers the whole result, not the opened row: one create and one alter, of which
  // only the alter loses data.
  EXPECT_EQ(ToStd(differences->SummaryLabel()->text()), "2 entries: table 1 create, 1 alter; 1 statement destroys data");
  Activate(window.get());
  list->setFocus();
  list->setCurrentItem(list->Row(0));
  QTest::keyClick(list, Qt::Key_Return);
  // The same pointer as before: Enter on another row refills the window that is already open
  // instead of opening a second one.
  EXPECT_EQ(window->OpenedDifferencesWindow(), differences);
  EXPECT_EQ(ToStd(differences->EntryLabel()->text()), "n \u2014 table, create");
  // The definition is a single line, so each side has a single mark, with a filler for the
  // destination, which has no definition.
  EXPECT_EQ(differences->SourceMarks(), "+") << "a new table: every line the source's only";
  EXPECT_EQ(differences->DestinationMarks(), ".");
  differences->close();
}

// Connects one side the way a user does. The watcher is set up before the click because it drives
// the modal dialog which that click opens: it enters the connection string, connects, and leaves
// the outcome in `accepted`. The result is false both when no chooser appeared and when the
// connection failed.
bool ConnectThroughChooser(QPushButton* button, const std::string& connection_string) {
  bool accepted = false;
  ModalWatcher chooser("qm::ConnectionChooserDialog", [&](QWidget* w) {
    auto* dialog = qobject_cast<ConnectionChooserDialog*>(w);
    dialog->ConnectionStringEdit()->setText(QString::fromStdString(connection_string));
    accepted = ConnectAndWait(dialog);
    // A failed connection leaves the dialog open, so it is dismissed here; otherwise it would go
    // on blocking the window.
    if (!accepted) dialog->reject();
  });
  QTest::mouseClick(button, Qt::LeftButton);
  return chooser.Fired() && accepted;
}

// A comparison that finds nothing says so inside the list; no control of the
// window moves, and the first row of the next result takes the message away.
TEST(ResultReviewTest, AnEmptyResultSaysTheDestinationMatches) {
  TestDatabase source("gui_review_src"), destination("gui_review_dst");
  // The same table on both sides, so the comparison succeeds and has nothing to list.
  for (const TestDatabase* d : {&source, &destination}) d->Exec("CREATE TABLE same (id int)");
  auto window = ShowMainWindow();
  std::vector<std::pair<QWidget*, QRect>> geometry;
  // Takes the position of every numbered control before anything is connected, to compare them
  // once the message is up. The controlNumber property leaves out the inner widgets Qt creates for
  // itself.
  for (QWidget* w : window->findChildren<QWidget*>()) {
    if (w->property("controlNumber").isValid()) geometry.emplace_back(w, w->geometry());
  }
  // With no controls recorded, the loop that compares the positions later would pass without
  // checking anything.
  ASSERT_FALSE(geometry.empty());
  ASSERT_TRUE(ConnectThroughChooser(window->SourceConnectButton(), ConnectionString(source.name())));
  Activate(window.get());
  {
    // Without a destination the comparison does not run: an empty list then
    // says nothing about the destination.
    SeenMessageBox seen;
    auto answer = AnswerMessageBox(QMessageBox::Ok, &seen);
    QTest::mouseClick(window->CompareButton(), Qt::LeftButton);
    // Waiting for the message box too keeps the wait from ending before the job has got as far as
    // its refusal.
    ASSERT_TRUE(WaitFor([&] { return seen.shown && !window->JobRunning() && !window->State().Busy; }));
    // Both states are accepted: the label not created yet, or created and hidden.
    EXPECT_TRUE(window->NoDifferencesLabel() == nullptr || !window->NoDifferencesLabel()->isVisible());
  }
  ASSERT_TRUE(ConnectThroughChooser(window->DestinationConnectButton(), ConnectionString(destination.name())));
  Activate(window.get());
  QTest::mouseClick(window->CompareButton(), Qt::LeftButton);
  ASSERT_TRUE(WaitFor([&] { return !window->JobRunning() && !window->State().Busy; }));

  EXPECT_EQ(window->ResultList()->RowCount(), 0);
  QLabel* label = window->NoDifferencesLabel();
  ASSERT_NE(label, nullptr);
  EXPECT_TRUE(label->isVisible());
  EXPECT_EQ(ToStd(label->text()), "No differences: the destination matches the source");
  EXPECT_EQ(label->parentWidget(), window->ResultList()->viewport());
  // The label is a child of the viewport, so its geometry is in viewport coordinates and can be
  // held against the viewport's own rect.
  EXPECT_TRUE(window->ResultList()->viewport()->rect().contains(label->geometry()));
  for (const auto& [widget, rect] : geometry) EXPECT_EQ(widget->geometry(), rect) << ToStd(widget->objectName());

  FillResult(*window, {AlteredOrders()});
  EXPECT_FALSE(label->isVisible());
}

}  // namespace
}  // namespace qm::test
