/*
 * Polls for modal widgets and answers them from inside their own event loops, so that a test can
 * click a button whose handler blocks in a dialog. The watcher has to exist before that click,
 * because the click returns only when the dialog has closed. AnswerMessageBox, MessageBoxSequence
 * and ConnectThroughChooser supply the action for a ModalWatcher. Other helpers fill the result
 * list or turn rows, icons and tooltips into plain strings that a test can compare.
 */
#include "gui_test_support.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QHelpEvent>
#include <QToolTip>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <QTreeWidget>

#include "app/connection_chooser.h"
#include "app/icons.h"
#include "app/job_bridge.h"
#include "app/list_view.h"

namespace qm::test {

// Time is counted in ticks of 10 ms, not read from a clock: with the default of 20000 the timer
// stops at tick 2001, and an event loop that is held up stretches the wait.
ModalWatcher::ModalWatcher(const char* class_name, Action act, int timeout_ms)
    : class_name_(class_name), act_(std::move(act)), timeout_ms_(timeout_ms) {
  timer_.setInterval(10);
  QObject::connect(&timer_, &QTimer::timeout, [this] {
    elapsed_ += 10;
    // An open menu is a popup and not a modal widget, so it has to be asked for separately.
    QWidget* modal = class_name_ == "QMenu" ? QApplication::activePopupWidget() : QApplication::activeModalWidget();
    // The name is compared with the meta-object's, so a class in a namespace needs its full name,
    // as in "qm::ConnectionChooserDialog".
    if (modal != nullptr && modal->inherits(class_name_.constData()) && modal->isVisible()) {
      // Stopped before the action, which may run an event loop itself (ConnectAndWait does); a
      // timer still ticking would start the action a second time on the same widget.
      timer_.stop();
      fired_ = true;
      act_(modal);
      return;
    }
    if (elapsed_ > timeout_ms_) timer_.stop();
  });
  timer_.start();
}

ModalWatcher::~ModalWatcher() { timer_.stop(); }

// `seen` may be null when the content does not matter; otherwise it must outlive the watcher's
// wait, as it is written when the box appears.
std::unique_ptr<ModalWatcher> AnswerMessageBox(QMessageBox::StandardButton button, SeenMessageBox* seen) {
  return std::make_unique<ModalWatcher>("QMessageBox", [button, seen](QWidget* widget) {
    auto* box = qobject_cast<QMessageBox*>(widget);
    if (seen != nullptr) {
      seen->shown = true;
      seen->title = box->windowTitle();
      seen->text = box->text();
      seen->informative = box->informativeText();
      seen->icon = box->icon();
      seen->buttons = box->standardButtons();
    }
    QAbstractButton* target = box->button(button);
    if (target != nullptr) {
      QTest::mouseClick(target, Qt::LeftButton);
    } else {
      // A box without the wanted button is closed all the same, so that its event loop ends and
      // the test can go on to fail on what was recorded.
      box->done(QMessageBox::Cancel);
    }
  });
}

MessageBoxSequence::MessageBoxSequence(std::vector<QMessageBox::StandardButton> buttons,
                                       std::vector<SeenMessageBox>* seen)
    : buttons_(std::move(buttons)), seen_(seen) {
  // One entry per expected box from the start: a box that never opens leaves its entry with
  // `shown` false. Unlike in AnswerMessageBox, `seen` must not be null.
  seen_->assign(buttons_.size(), SeenMessageBox{});
  WatchNext();
}

void MessageBoxSequence::WatchNext() {
  if (answered_ >= static_cast<int>(buttons_.size())) return;
  watcher_ = std::make_unique<ModalWatcher>("QMessageBox", [this](QWidget* widget) {
    // `last_` is a QPointer and turns null when the box is destroyed, so a later box at the same
    // address is not taken for the old one.
    if (widget == last_) {  // the one just answered has not gone yet
      QTimer::singleShot(10, [this] { WatchNext(); });
      return;
    }
    last_ = widget;
    auto* box = qobject_cast<QMessageBox*>(widget);
    SeenMessageBox& seen = (*seen_)[static_cast<size_t>(answered_)];
    seen = {true, box->windowTitle(), box->text(), box->informativeText(), box->icon(), box->standardButtons()};
    const QMessageBox::StandardButton button = buttons_[static_cast<size_t>(answered_)];
    ++answered_;
    // Deferred, because WatchNext replaces `watcher_`, which owns the callback running here.
    QTimer::singleShot(0, [this] { WatchNext(); });
    if (QAbstractButton* target = box->button(button)) {
      QTest::mouseClick(target, Qt::LeftButton);
    } else {
      box->done(QMessageBox::Cancel);
    }
  });
}

bool WaitFor(const std::function<bool()>& done, int timeout_ms) {
  return QTest::qWaitFor(done, timeout_ms);
}

bool ConnectAndWait(ConnectionChooserDialog* dialog) {
  // The dialog may be destroyed while the event loop runs, so it is followed through a QPointer,
  // and a null one counts as closed.
  QPointer<ConnectionChooserDialog> chooser(dialog);
  QTest::mouseClick(dialog->ConnectButton(), Qt::LeftButton);
  // The attempt runs on a thread of its own; Connect is enabled again when it
  // ends without a connection.
  WaitFor([&] { return !chooser || !chooser->isVisible() || chooser->ConnectButton()->isEnabled(); }, 60000);
  // A wait that ran out after 60 seconds with the chooser still open gives false too, just like a
  // refusal.
  return !chooser || !chooser->isVisible();
}

void FillResult(MainWindow& window, const ScriptList& items) {
  window.State().Scripts = items;
  WindowResultView view(window.ResultList(), window.Icons());
  view.RemoveAllRows();
  for (const ScriptItem& item : items) {
    view.AddRow(RowText(item.ObjectName, CommandPreview(item.CommandText)), RowIcon::Pending);
  }
  window.SetCompareMode(items.empty());
}

void Activate(QWidget* window) {
  window->activateWindow();
  if (!QTest::qWaitForWindowActive(window)) ADD_FAILURE() << "window did not become active";
}

std::unique_ptr<MainWindow> ShowMainWindow() {
  auto window = std::make_unique<MainWindow>(LoadProgramIcons());
  window->show();
  window->activateWindow();
  if (!QTest::qWaitForWindowActive(window.get())) ADD_FAILURE() << "MainWindow did not become active";
  return window;
}

// Empty cells keep their bar: a two-column row with only "lonely" in it reads "lonely|".
std::vector<std::string> RowTexts(const QTreeWidget* list) {
  std::vector<std::string> rows;
  for (int i = 0; i < list->topLevelItemCount(); ++i) {
    QString text;
    for (int column = 0; column < list->columnCount(); ++column) {
      if (column > 0) text += QLatin1Char('|');
      text += list->topLevelItem(i)->text(column);
    }
    rows.push_back(ToStd(text));
  }
  return rows;
}

std::string ToStd(const QString& text) { return text.toStdString(); }

bool ConnectThroughChooser(QPushButton* button, const std::string& connection_string, const QString& user,
                           const QString& password) {
  bool accepted = false;
  ModalWatcher chooser("qm::ConnectionChooserDialog", [&](QWidget* w) {
    auto* dialog = qobject_cast<ConnectionChooserDialog*>(w);
    dialog->ConnectionStringEdit()->setText(QString::fromStdString(connection_string));
    dialog->UserEdit()->setText(user);
    dialog->PasswordEdit()->setText(password);
    accepted = ConnectAndWait(dialog);
    if (!accepted) {
      ADD_FAILURE() << "refused: " << dialog->MessageLabel()->text().toStdString();
      // A refused chooser stays open; without this the click below would not return.
      dialog->reject();
    }
  });
  QTest::mouseClick(button, Qt::LeftButton);
  // Fired() is false when no chooser opened at all.
  return chooser.Fired() && accepted;
}

std::string IconName(const MainWindow& window, int row) {
  // Copies of a QIcon share its cache key, so the key tells which of the program's icons the row
  // was given. The row must exist.
  const qint64 key = window.ResultList()->Row(row)->icon(0).cacheKey();
  const ProgramIcons& icons = window.Icons();
  if (key == icons.Pending.cacheKey()) return "pending";
  if (key == icons.Running.cacheKey()) return "running";
  if (key == icons.Done.cacheKey()) return "done";
  if (key == icons.DoneWithWarnings.cacheKey()) return "done-with-warnings";
  if (key == icons.Failed.cacheKey()) return "failed";
  return "?";
}

std::string ReadFile(const QString& path) { return ReadFile(path.toStdString()); }

void WriteFile(const QString& path, const std::string& text) { WriteFile(path.toStdString(), text); }

// The ampersand is decoded last: "&amp;lt;" has to become "&lt;", and decoding it first would turn
// it into "<".
std::string Unwrapped(const QString& tip) {
  QString text = tip;
  text.remove(QStringLiteral("<pre>")).remove(QStringLiteral("</pre>"));
  return ToStd(text.replace(QStringLiteral("&lt;"), QStringLiteral("<"))
                   .replace(QStringLiteral("&gt;"), QStringLiteral(">"))
                   .replace(QStringLiteral("&amp;"), QStringLiteral("&")));
}

std::string ToolTipAt(QWidget* widget, const QRect& rect) {
  // A hidden tooltip lingers a moment, so a marker shown first tells
  // "nothing" apart from the last text.
  const QString marker = QStringLiteral("(no tooltip)");
  QToolTip::showText(widget->mapToGlobal(rect.center()), marker, widget);
  const QPoint centre = rect.center();
  QHelpEvent help(QEvent::ToolTip, centre, widget->mapToGlobal(centre));
  // sendEvent returns after the widget has handled the event, so the tooltip can be read straight
  // away.
  QCoreApplication::sendEvent(widget, &help);
  const QString shown = QToolTip::isVisible() ? QToolTip::text() : QString();
  return shown == marker ? std::string() : Unwrapped(shown);
}

ProgressRecorder::ProgressRecorder(MainWindow& window, QTreeWidget* list, int row)
    : window_(window), list_(list), row_(row) {
  window.CompareButton()->installEventFilter(this);
}

bool ProgressRecorder::eventFilter(QObject* watched, QEvent* event) {
  // Asking for tooltips below sends further events; `probing_` keeps a tooltip change they cause
  // from being recorded or starting another probe.
  if (watched == window_.CompareButton() && event->type() == QEvent::ToolTipChange && !probing_) {
    probing_ = true;
    QPushButton* button = window_.CompareButton();
    Seen s{Unwrapped(button->toolTip()), {}, {}, window_.State().Busy, button->isEnabled(),
           std::chrono::steady_clock::now()};
    // With no such row in the list, `row` stays empty.
    if (QTreeWidgetItem* item = list_->topLevelItem(row_)) {
      s.row = ToolTipAt(list_->viewport(), list_->visualItemRect(item));
    }
    s.button_shown = ToolTipAt(button, button->rect());
    seen.push_back(s);
    probing_ = false;
  }
  // The event is only observed; the button still receives it.
  return false;
}

}  // namespace qm::test
