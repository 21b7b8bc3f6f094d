// The window's dispatch: which control event runs which operation, what is
// ignored while a job runs, the shortcuts routed by the focused control, the
// job events, SetBusy, and a click queued behind the one that starts a job.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextEdit>
#include <set>

#include "app/list_view.h"
#include "app/report_window.h"
#include "app/worker_event.h"
#include "gui_test_support.h"

namespace qm::test {
namespace {

// The second entry holds two statements with \x1d between them. Its literal is split after the
// escape because a hex escape takes in every hex digit that follows: unsplit, the "A" of ALTER
// would become part of it.
const ScriptList kThreeItems = {
    {"customers", "CREATE TABLE `customers` (`id` int)"},
    {"orders", "ALTER TABLE `orders` ADD `note` text\r\n\x1d" "ALTER TABLE `orders` ADD KEY `k` (`note`)"},
    {"v_sales", "DROP VIEW `v_sales`"},
};

// Gives each test its own main window with three result rows and a clipboard holding a known word.
// The members are public because the case tables below reach them from lambdas through a
// DispatchTest reference.
class DispatchTest : public ::testing::Test {
 public:
  void SetUp() override {
    window = ShowMainWindow();
    FillResult(*window, kThreeItems);
    // The word "before" is a marker: a test recognises a copy by the clipboard no longer holding
    // it.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
  }
  // A job still running works on the window, so it has to end before the fixture destroys the
  // window.
  void TearDown() override { window->WaitForJob(); }

  // Replaces the selection rather than adding to it; an empty set leaves no row selected.
  void SelectRows(std::set<int> rows) {
    window->ResultList()->clearSelection();
    for (int row : rows) window->ResultList()->Row(row)->setSelected(true);
  }
  std::set<int> SelectedRows() const {
    std::set<int> rows;
    for (int row = 0; row < window->ResultList()->RowCount(); ++row) {
      if (window->ResultList()->Row(row)->isSelected()) rows.insert(row);
    }
    return rows;
  }
  // Right click on row 0 through the window system, as a user's click arrives.
  void RightClickFirstRow() {
    QWidget* viewport = window->ResultList()->viewport();
    const QPoint at = window->ResultList()->visualItemRect(window->ResultList()->Row(0)).center();
    QWindow* handle = window->windowHandle();
    // The event goes to the QWindow, so the row's centre is translated from viewport to window
    // coordinates. Qt derives the context menu event from mouse input arriving there; a press sent
    // straight to the viewport would not produce one.
    const QPoint in_window = viewport->mapTo(window.get(), at);
    QTest::mousePress(handle, Qt::RightButton, Qt::NoModifier, in_window);
    QTest::mouseRelease(handle, Qt::RightButton, Qt::NoModifier, in_window);
  }

  std::unique_ptr<MainWindow> window;
};

// Each row: something the user does that a job must not see happen, whether
// it happens when idle, and that it is ignored while Busy.
TEST_F(DispatchTest, ControlsThatAreIgnoredWhileBusy) {
  struct Case {
    const char* name;
    std::function<bool(DispatchTest&)> acts;  // true when the operation ran
  };
  const Case cases[] = {
      {"source connect button opens the chooser",
       [](DispatchTest& t) {
         // Rejecting the chooser lets the click return without a connection being made. In the
         // busy round no chooser may appear, so Fired() has to come back false.
         ModalWatcher chooser("qm::ConnectionChooserDialog", [](QWidget* d) { static_cast<QDialog*>(d)->reject(); }, 500);
         QTest::mouseClick(t.window->SourceConnectButton(), Qt::LeftButton);
         return chooser.Fired();
       }},
      {"destination connect button opens the chooser",
       [](DispatchTest& t) {
         ModalWatcher chooser("qm::ConnectionChooserDialog", [](QWidget* d) { static_cast<QDialog*>(d)->reject(); }, 500);
         QTest::mouseClick(t.window->DestinationConnectButton(), Qt::LeftButton);
         return chooser.Fired();
       }},
      {"right click on ResultList shows the popup",
       [](DispatchTest& t) {
         t.SelectRows({0});
         // An open popup runs its own event loop, so the watcher has to close it for the right
         // click to return.
         ModalWatcher menu("QMenu", [](QWidget* m) { static_cast<QMenu*>(m)->close(); }, 500);
         t.RightClickFirstRow();
         return menu.Fired();
       }},
      {"Delete in ResultList asks about removal",
       [](DispatchTest& t) {
         t.SelectRows({1});
         SeenMessageBox seen;
         // Answering No keeps the rows, so the question itself is what gets tested and the row
         // count checked after each case still holds.
         auto answer = AnswerMessageBox(QMessageBox::No, &seen);
         t.window->ResultList()->setFocus();
         QTest::keyClick(t.window->ResultList(), Qt::Key_Delete);
         return seen.shown;
       }},
      {"Ctrl+C in ResultList copies",
       [](DispatchTest& t) {
         t.SelectRows({0});
         t.window->ResultList()->setFocus();
         QTest::keyClick(t.window->ResultList(), Qt::Key_C, Qt::ControlModifier);
         return QGuiApplication::clipboard()->text() != QStringLiteral("before");
       }},
      {"the popup's Execute selected item runs the selected rows",
       [](DispatchTest& t) {
         t.SelectRows({0});
         t.window->ResultList()->setFocus();
         // Sends the menu's event directly instead of opening the popup and choosing from it, so
         // the Busy check has to hold in the handler and not just in the popup.
         t.window->HandleMenuEvent(ExecuteSelectedMenuEvent);
         // No destination: the run stops at its first statement and reports it.
         const bool ran = WaitFor([&t] { return t.window->OpenedReportWindow() != nullptr; }, 3000);
         t.window->WaitForJob();
         if (ran) {
           // The report names the statement that switches the foreign key checks off, not the
           // selected CREATE TABLE: that one comes first and already fails without a connection,
           // leaving the details empty.
           EXPECT_EQ(t.window->State().Execution.ErrorReport,
                     "Command: Set FOREIGN_KEY_CHECKS = FALSE \r\nDetails: \r\n\r\n");
           // Without this the busy round would find the report of the idle round still open and
           // count it as a run.
           delete t.window->OpenedReportWindow();
         }
         return ran;
       }},
      {"Ctrl+A in ResultList selects every row",
       [](DispatchTest& t) {
         // Starts from no selection, so that all three rows being selected can only come from the
         // shortcut.
         t.SelectRows({});
         t.window->ResultList()->setFocus();
         QTest::keyClick(t.window->ResultList(), Qt::Key_A, Qt::ControlModifier);
         return t.SelectedRows() == std::set<int>{0, 1, 2};
       }},
  };
  // Each action runs twice, first idle, where it must work, then busy, where it must do nothing.
  // The idle round shows that the action reaches its control at all; without it the busy round
  // could pass for the wrong reason.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    window->SetBusy(false);
    Activate(window.get());
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    EXPECT_TRUE(c.acts(*this)) << "idle";
    // Puts the rows back in case the idle round changed the list, so both rounds start from the
    // same result.
    FillResult(*window, kThreeItems);
    window->SetBusy(true);
    Activate(window.get());
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    EXPECT_FALSE(c.acts(*this)) << "busy";
    // Still three rows after the busy round: nothing was removed or replaced behind the user's
    // back.
    EXPECT_EQ(window->ResultList()->RowCount(), 3);
  }
  window->SetBusy(false);
}

TEST_F(DispatchTest, ShortcutsAreRoutedByTheFocusedControl) {
  // DataTableList holds one entry, selected, so Delete there has something to remove.
  QTest::mouseClick(window->IncludeDataCheck(), Qt::LeftButton);
  // Filled again after the click on the check box, so the three rows are there whatever that click
  // did to the result.
  FillResult(*window, kThreeItems);
  // Puts the same entry into the state and into the list, which have to agree. It runs before
  // every case because the Delete case on DataTableList removes it, and clears first so that
  // entries do not pile up over the other cases.
  auto add_data_entry = [this] {
    window->DataTableList()->clear();
    window->State().Selection = {{"customers", {"id"}}};
    window->DataTableList()->AddRow("customers\nid")->setSelected(true);
  };
  // One key pressed with the focus on one control, and the four effects it could have. At most one
  // is true per case and all four are checked each time, so a shortcut that reaches the wrong list
  // shows up as well: Delete in DataTableList must remove the data entry and ask nothing about the
  // result rows.
  struct Case {
    const char* focus;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    bool removal_question;  // Delete in ResultList
    bool copied;            // Ctrl+C in ResultList
    bool all_selected;      // Ctrl+A in ResultList
    bool data_entry_removed;  // Delete in DataTableList
  };
  const Case cases[] = {
      {"ResultList", Qt::Key_Delete, Qt::NoModifier, true, false, false, false},
      {"ResultList", Qt::Key_C, Qt::ControlModifier, false, true, false, false},
      {"ResultList", Qt::Key_A, Qt::ControlModifier, false, false, true, false},
      {"DataTableList", Qt::Key_Delete, Qt::NoModifier, false, false, false, true},
      {"DataTableList", Qt::Key_C, Qt::ControlModifier, false, false, false, false},
      {"DataTableList", Qt::Key_A, Qt::ControlModifier, false, false, false, false},
      {"KeyColumnList", Qt::Key_Delete, Qt::NoModifier, false, false, false, false},
      {"CompareButton", Qt::Key_Delete, Qt::NoModifier, false, false, false, false},
      {"CompareButton", Qt::Key_C, Qt::ControlModifier, false, false, false, false},
      {"SourceDatabaseCombo", Qt::Key_Delete, Qt::NoModifier, false, false, false, false},
      {"SourceDatabaseCombo", Qt::Key_A, Qt::ControlModifier, false, false, false, false},
      {"DataTableCombo", Qt::Key_C, Qt::ControlModifier, false, false, false, false},
      {"IncludeDataCheck", Qt::Key_Delete, Qt::NoModifier, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.focus) + " key " + QKeySequence(c.key | c.modifiers).toString().toStdString());
    Activate(window.get());
    add_data_entry();
    // A single selected row gives Delete and Ctrl+C something to act on, while still differing
    // from the full selection Ctrl+A would leave.
    SelectRows({1});
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    auto* target = window->findChild<QWidget*>(QString::fromLatin1(c.focus));
    ASSERT_NE(target, nullptr);
    target->setFocus();
    // A control that did not take the focus would make the cases expecting no effect pass without
    // testing the routing.
    ASSERT_EQ(QApplication::focusWidget(), target);
    SeenMessageBox seen;
    auto answer = AnswerMessageBox(QMessageBox::No, &seen);
    QTest::keyClick(target, c.key, c.modifiers);
    EXPECT_EQ(seen.shown, c.removal_question);
    EXPECT_EQ(QGuiApplication::clipboard()->text() != QStringLiteral("before"), c.copied);
    EXPECT_EQ(SelectedRows() == (std::set<int>{0, 1, 2}), c.all_selected);
    // The entry has to go from the list and from the state together, or stay in both.
    EXPECT_EQ(window->DataTableList()->RowCount() == 0, c.data_entry_removed);
    EXPECT_EQ(window->State().Selection.empty(), c.data_entry_removed);
    EXPECT_EQ(window->ResultList()->RowCount(), 3);
  }
}

TEST_F(DispatchTest, ShortcutsDoNotActInReportWindow) {
  window->State().Execution.ErrorReport = "Command: DROP TABLE `x`\r\nDetails: no such table\r\n\r\n";
  // No job runs here: posting the finished event with a report already in the state is enough to
  // open the report window.
  QCoreApplication::postEvent(window.get(), new WorkerEvent(WorkerEventType::ExecuteFinished));
  ASSERT_TRUE(WaitFor([this] { return window->OpenedReportWindow() != nullptr; }));
  ReportWindow* report = window->OpenedReportWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(report));
  SelectRows({0});
  window->ResultList()->setFocus();  // the focus MainWindow keeps while inactive
  report->Editor()->setFocus();
  report->Editor()->selectAll();
  QTest::keyClick(report->Editor(), Qt::Key_C, Qt::ControlModifier);
  // The editor holds the text as lines, so the copy comes out with \n where the report has \r\n.
  // Getting the report's text also shows that the main window did not copy its selected row
  // instead.
  EXPECT_EQ(ToStd(QGuiApplication::clipboard()->text()), "Command: DROP TABLE `x`\nDetails: no such table\n\n");
  QTest::keyClick(report->Editor(), Qt::Key_A, Qt::ControlModifier);
  // Row 0 alone is still selected, so Ctrl+A stayed within the report's editor.
  EXPECT_EQ(SelectedRows(), (std::set<int>{0}));
}

TEST_F(DispatchTest, WorkerEventsSetAndClearBusy) {
  struct Case {
    WorkerEventType event;
    bool busy_after;
  };
  // Started and finished alternate, so every event has to flip the state and none can pass on what
  // the one before it left.
  const Case cases[] = {{WorkerEventType::CompareStarted, true},
                        {WorkerEventType::CompareFinished, false},
                        {WorkerEventType::ExecuteStarted, true},
                        {WorkerEventType::ExecuteFinished, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.event));
    // The event queue takes ownership of a posted event and deletes it after delivery, hence the
    // plain new.
    QCoreApplication::postEvent(window.get(), new WorkerEvent(c.event));
    QCoreApplication::processEvents();
    EXPECT_EQ(window->State().Busy, c.busy_after);
    EXPECT_EQ(window->CompareButton()->isEnabled(), !c.busy_after);
  }
  // An execution without failures opens no report.
  EXPECT_EQ(window->OpenedReportWindow(), nullptr);
}

TEST_F(DispatchTest, ExecuteFinishedWithFailuresOpensTheReportAndTheNextReplacesIt) {
  window->State().Execution.ErrorReport = "Command: A\r\nDetails: first\r\n\r\n";
  QCoreApplication::postEvent(window.get(), new WorkerEvent(WorkerEventType::ExecuteStarted));
  QCoreApplication::postEvent(window.get(), new WorkerEvent(WorkerEventType::ExecuteFinished));
  ASSERT_TRUE(WaitFor([this] { return window->OpenedReportWindow() != nullptr; }));
  // A QPointer turns null when its object is destroyed, which is how the wait further down sees
  // that the first report is really gone. A raw pointer would dangle.
  QPointer<ReportWindow> first = window->OpenedReportWindow();
  EXPECT_EQ(first->Report(), "Command: A\r\nDetails: first\r\n\r\n");
  EXPECT_EQ(first->parentWidget(), window.get());
  EXPECT_FALSE(window->State().Busy);

  window->State().Execution.ErrorReport = "Command: B\r\nDetails: second\r\n\r\n";
  QCoreApplication::postEvent(window.get(), new WorkerEvent(WorkerEventType::ExecuteStarted));
  QCoreApplication::postEvent(window.get(), new WorkerEvent(WorkerEventType::ExecuteFinished));
  // The first report may be destroyed only once the event loop runs, so this waits instead of
  // checking at once.
  ASSERT_TRUE(WaitFor([&] { return first.isNull(); }));
  ASSERT_NE(window->OpenedReportWindow(), nullptr);
  EXPECT_EQ(window->OpenedReportWindow()->Report(), "Command: B\r\nDetails: second\r\n\r\n");
  EXPECT_EQ(ToStd(window->OpenedReportWindow()->Editor()->toPlainText()), "Command: B\nDetails: second\n\n");
  // Counting the children shows that the old report was destroyed and not merely hidden behind the
  // new one.
  EXPECT_EQ(window->findChildren<ReportWindow*>().size(), 1);

  // Closing it leaves the report as it was.
  window->OpenedReportWindow()->close();
  ASSERT_TRUE(WaitFor([this] { return window->OpenedReportWindow() == nullptr; }));
  EXPECT_EQ(window->State().Execution.ErrorReport, "Command: B\r\nDetails: second\r\n\r\n");
}

// The rows were made for the databases compared: picking another one on either
// side empties the list (so "Execute selected item" cannot run them there);
// picking the compared one again keeps them.
TEST_F(DispatchTest, PickingAnotherDatabaseEmptiesTheResultList) {
  struct Case {
    const char* combo;
    int pick;  // the entry picked; entry 0 is the one compared
    bool rows_kept;
  };
  // Both sides with both outcomes: entry 1 differs from the compared database and empties the
  // rows, entry 0 is the compared one and keeps all three.
  const Case cases[] = {
      {"DestinationDatabaseCombo", 1, false},
      {"SourceDatabaseCombo", 1, false},
      {"DestinationDatabaseCombo", 0, true},
      {"SourceDatabaseCombo", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.combo) + " picks entry " + std::to_string(c.pick));
    // The combos are filled by hand on every round, since no server is connected and the round
    // before may have left one on the other entry.
    for (QComboBox* combo : {window->SourceDatabaseCombo(), window->DestinationDatabaseCombo()}) {
      combo->clear();
      combo->addItems({QStringLiteral("shop_v1"), QStringLiteral("shop_v2")});
      combo->setCurrentIndex(0);
    }
    // A comparison of shop_v1 with shop_v1 (no connections: it asks for them)
    // leaves the databases it was made for; its rows are put back after it.
    FillResult(*window, {});  // the button reads "Compare"
    // Answers the message with which the comparison asks for a connection; its content does not
    // matter here, so nothing is recorded. The watcher has to stay alive until the job is over.
    std::unique_ptr<ModalWatcher> answer = AnswerMessageBox(QMessageBox::Ok, nullptr);
    window->StartJob();
    ASSERT_TRUE(WaitFor([this] { return !window->State().Busy; }));
    window->WaitForJob();
    FillResult(*window, kThreeItems);

    auto* combo = window->findChild<QComboBox*>(QString::fromLatin1(c.combo));
    combo->setFocus();
    // setCurrentIndex does not emit activated, which Qt reserves for a choice made by the user, so
    // the signal is emitted by hand after it.
    combo->setCurrentIndex(c.pick);
    emit combo->activated(c.pick);  // as when the user picks it
    // The button offers a comparison again in every case, also where the rows are kept.
    EXPECT_EQ(ToStd(window->CompareButton()->text()), "Compare");
    EXPECT_TRUE(window->State().CompareMode);
    EXPECT_EQ(window->ResultList()->RowCount(), c.rows_kept ? 3 : 0);
    EXPECT_EQ(window->State().Scripts.size(), c.rows_kept ? 3u : 0u);
  }
}

TEST_F(DispatchTest, ChangingTheSourceDatabaseEmptiesTheDataSelection) {
  QTest::mouseClick(window->IncludeDataCheck(), Qt::LeftButton);
  window->State().Selection = {{"customers", {"id"}}};
  window->DataTableList()->AddRow("customers\nid");
  window->SourceDatabaseCombo()->addItems({QStringLiteral("a"), QStringLiteral("b")});
  window->SourceDatabaseCombo()->setFocus();
  // Adding items to an empty combo makes the first one current, so Down moves from "a" to "b" and
  // counts as a choice by the user.
  QTest::keyClick(window->SourceDatabaseCombo(), Qt::Key_Down);
  EXPECT_TRUE(window->State().Selection.empty());
  EXPECT_EQ(window->DataTableList()->RowCount(), 0);
  EXPECT_EQ(window->size(), QSize(724, 459));  // the panel stays as the box says
}

TEST_F(DispatchTest, SetBusyDisablesExactlyTheNineControlsAndShowsTheHourglass) {
  const std::set<std::string> nine = {"CompareButton",   "IncludeDataCheck", "AllPrimaryColumnsCheck",
                                      "SourceDatabaseCombo", "DestinationDatabaseCombo", "DataTableList",
                                      "KeyColumnList",   "DataTableCombo",   "AddDataTableButton"};
  // Collects the names of the disabled numbered controls among the window's direct children.
  // Comparing whole sets catches a control disabled by mistake as well as one left enabled.
  auto disabled = [this] {
    std::set<std::string> names;
    for (QWidget* child : window->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
      if (!child->property("controlNumber").isValid()) continue;
      if (!child->isEnabled()) names.insert(ToStd(child->objectName()));
    }
    return names;
  };
  EXPECT_EQ(disabled(), std::set<std::string>{});
  window->SetBusy(true);
  EXPECT_TRUE(window->State().Busy);
  // The row mode's check box, an input of the comparison too.
  std::set<std::string> disabled_while_busy = nine;
  disabled_while_busy.insert("RowModeCheck");
  EXPECT_EQ(disabled(), disabled_while_busy);
  EXPECT_EQ(window->cursor().shape(), Qt::WaitCursor);
  // Goes through nested widgets too, because a child with a cursor of its own would not show the
  // one set on the window.
  for (QWidget* child : window->findChildren<QWidget*>()) {
    if (child->window() != window.get()) continue;  // popups and dialogs are windows of their own
    EXPECT_EQ(child->cursor().shape(), Qt::WaitCursor) << ToStd(child->objectName());
  }
  window->SetBusy(false);
  EXPECT_FALSE(window->State().Busy);
  EXPECT_EQ(disabled(), std::set<std::string>{});
  EXPECT_EQ(window->cursor().shape(), Qt::ArrowCursor);
}

// Counts the job events MainWindow receives.
class WorkerEventCounter : public QObject {
 public:
  // Returning false lets every event go on to the window, so counting does not change what the
  // window does with it.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == WorkerEvent::EventType()) subtypes.push_back(static_cast<int>(static_cast<WorkerEvent*>(event)->subtype()));
    return false;
  }
  std::vector<int> subtypes;
};

TEST_F(DispatchTest, AClickQueuedBehindTheFirstStartsNoSecondJob) {
  FillResult(*window, {});  // "Compare": a comparison, which asks for the connections
  WorkerEventCounter counter;
  window->installEventFilter(&counter);
  int messages = 0;
  std::string text;
  std::unique_ptr<ModalWatcher> answer;
  // Answers one message box and then arms itself for the next, so a message from an unwanted
  // second job would be counted instead of blocking the test. It is a std::function because the
  // callback has to call it again.
  std::function<void()> watch = [&] {
    answer = std::make_unique<ModalWatcher>("QMessageBox", [&](QWidget* w) {
      ++messages;
      text = ToStd(static_cast<QMessageBox*>(w)->text());
      static_cast<QMessageBox*>(w)->done(QMessageBox::Ok);
      // Re-arming assigns to `answer` and so destroys the watcher whose callback is still running;
      // the zero timer puts that off until the callback has returned.
      QTimer::singleShot(0, [&] { watch(); });  // and any further one
    }, 3000);
  };
  watch();
  // Two whole clicks in the queue before the first is handled.
  QPushButton* button = window->CompareButton();
  const QPoint centre = button->rect().center();
  // Posted events wait in the queue, so the second press and release are already there when the
  // first click is handled. QTest::mouseClick would deliver each click at once and never build up
  // that queue.
  for (int i = 0; i < 2; ++i) {
    QCoreApplication::postEvent(button, new QMouseEvent(QEvent::MouseButtonPress, centre, button->mapToGlobal(centre),
                                                        Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
    QCoreApplication::postEvent(button, new QMouseEvent(QEvent::MouseButtonRelease, centre, button->mapToGlobal(centre),
                                                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
  }
  ASSERT_TRUE(WaitFor([&] { return counter.subtypes.size() >= 2 && !window->State().Busy; }))
      << "events " << ::testing::PrintToString(counter.subtypes) << ", busy " << window->State().Busy;
  // A second job would start only after the first has ended, so it is given some time to show
  // itself before the counts are checked.
  QTest::qWait(300);
  window->WaitForJob();
  // The events of a single job. A second one would append its own and also raise a second message.
  EXPECT_EQ(counter.subtypes, (std::vector<int>{18, 19}));
  EXPECT_EQ(messages, 1);
  EXPECT_EQ(text, "Please select a database");

  // StartJob itself refuses while the first job is under way.
  counter.subtypes.clear();
  // The watcher, the count and the event list start afresh, so this part does not depend on the
  // clicks above.
  messages = 0;
  watch();
  window->StartJob();
  window->StartJob();
  ASSERT_TRUE(WaitFor([&] { return counter.subtypes.size() >= 2 && !window->State().Busy; }))
      << "events " << ::testing::PrintToString(counter.subtypes) << ", busy " << window->State().Busy;
  QTest::qWait(300);
  EXPECT_EQ(counter.subtypes, (std::vector<int>{18, 19}));
  EXPECT_EQ(messages, 1);
  // The counter is a local and goes away before the fixture's window does, so it is taken off the
  // window first.
  window->removeEventFilter(&counter);
}

// close() delivers its event before it returns, so the signal can be counted right away, and it
// must come exactly once.
TEST_F(DispatchTest, CloseRequestEndsTheProgram) {
  QSignalSpy ended(window.get(), &MainWindow::CloseRequested);
  window->close();
  EXPECT_EQ(ended.count(), 1);
}

}  // namespace
}  // namespace qm::test
