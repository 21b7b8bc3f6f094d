// Helpers for driving the real window on the offscreen platform: answering a
// modal dialog that is about to open, waiting for a condition while the event
// loop runs, reading back what a message box said, and filling a result list
// as a finished comparison leaves it; connecting a side through the chooser.
#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/connection_chooser.h"
#include "app/main_window.h"
#include "script/script_item.h"
#include "support/text_helpers.h"

namespace qm::test {

// What a message box showed.
struct SeenMessageBox {
  bool shown = false;
  QString title;
  QString text;
  QString informative;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons buttons;
};

// Watches for the next modal widget of the class named (or, for "QMenu", the
// next popup menu) and runs `act` on it once it is active (from inside its own
// event loop). Gives up after
// `timeout_ms`. Keep the returned object alive while the dialog may open.
class ModalWatcher {
 public:
  using Action = std::function<void(QWidget*)>;
  ModalWatcher(const char* class_name, Action act, int timeout_ms = 20000);
  ~ModalWatcher();
  bool Fired() const { return fired_; }

 private:
  QTimer timer_;
  QByteArray class_name_;
  Action act_;
  bool fired_ = false;
  int elapsed_ = 0;
  int timeout_ms_;
};

// Answers the next message box with `button`, recording what it showed.
std::unique_ptr<ModalWatcher> AnswerMessageBox(QMessageBox::StandardButton button, SeenMessageBox* seen);

// Answers the next message boxes, one after the other, with `buttons`,
// recording each in `seen` (resized to match).
class MessageBoxSequence {
 public:
  MessageBoxSequence(std::vector<QMessageBox::StandardButton> buttons, std::vector<SeenMessageBox>* seen);
  int Answered() const { return answered_; }

 private:
  void WatchNext();
  std::vector<QMessageBox::StandardButton> buttons_;
  std::vector<SeenMessageBox>* seen_;
  std::unique_ptr<ModalWatcher> watcher_;
  QPointer<QWidget> last_;
  int answered_ = 0;
};

// Runs the event loop until `done` holds or `timeout_ms` passes; returns `done()`.
bool WaitFor(const std::function<bool()>& done, int timeout_ms = 20000);

// Presses the chooser's Connect and runs the event loop until the attempt
// ends: the chooser closed (true) or shows why the connection was refused.
bool ConnectAndWait(ConnectionChooserDialog* dialog);

// Fills ScriptList and ResultList as a comparison that produced `items` leaves
// them (the short preview, the pending icon, the button reading "Execute").
void FillResult(MainWindow& window, const ScriptList& items);

// Makes the window the active one again (a closed dialog leaves no window
// active on the offscreen platform).
void Activate(QWidget* window);

// A window shown and active, its ReportWindow and dialogs closed on exit.
std::unique_ptr<MainWindow> ShowMainWindow();

// The row texts of a list, one "col0|col1" text per row.
std::vector<std::string> RowTexts(const QTreeWidget* list);

std::string ToStd(const QString& text);

// Presses `button` and, in the chooser that opens, types the connection
// string, user and password and presses Connect. True when the chooser closed
// connected; a refusal fails the test with the chooser's message.
bool ConnectThroughChooser(QPushButton* button, const std::string& connection_string, const QString& user = QString(),
                           const QString& password = QString());

// The icon a row of the result list shows, by its name ("pending", "running",
// "done", "done-with-warnings", "failed"; "?" for any other).
std::string IconName(const MainWindow& window, int row);

// A progress tooltip's text without its HTML (<pre>, the escapes).
std::string Unwrapped(const QString& tip);

// What a tooltip event at the centre of `widget`'s `rect` shows ("" when it
// shows nothing).
std::string ToolTipAt(QWidget* widget, const QRect& rect);

// Each tooltip CompareButton is given while the window's job runs, with what
// row `row` of `list` and the (disabled) button showed at that moment.
class ProgressRecorder : public QObject {
 public:
  ProgressRecorder(MainWindow& window, QTreeWidget* list, int row);
  struct Seen {
    std::string button;        // the button's tooltip text
    std::string row;           // the row's tooltip, asked for then
    std::string button_shown;  // the button's tooltip, asked for then
    bool busy;
    bool button_enabled;
    std::chrono::steady_clock::time_point at;
  };
  std::vector<Seen> seen;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  MainWindow& window_;
  QTreeWidget* list_;
  int row_;
  bool probing_ = false;
};

// ReadFile and WriteFile for a path as Qt gives it.
std::string ReadFile(const QString& path);
void WriteFile(const QString& path, const std::string& text);

}  // namespace qm::test
