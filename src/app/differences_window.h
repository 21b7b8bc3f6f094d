// DifferencesWindow: one result entry seen before it runs. Its header holds
// the summary of the whole comparison and the entry's object, kind and
// action; below, the destination's and the source's definitions side by side,
// line against line, with the lines only one side has marked; then what the
// entry would destroy; then its statements, selectable and copyable. For a
// data entry the panes say how many statements and rows it holds.
//
// Resizable; its size is kept in QSettings (Quillmere/quillmere,
// "DifferencesWindow/size") when it closes and given back the next time one
// opens.
//
// Threads: main thread only. Nothing fails: an entry without definitions
// shows that it has none.
#pragma once

#include <QWidget>

#include "script/script_item.h"

class QLabel;
class QPlainTextEdit;

namespace qm {

// The colours the panes mark lines with (their background).
inline constexpr unsigned RemovedLineColour = 0xFFD7D7;  // only the destination has it
inline constexpr unsigned AddedLineColour = 0xD7F5D7;    // only the source has it
inline constexpr unsigned FillerLineColour = 0xEEEEEE;   // stands opposite a line of the other side

class DifferencesWindow : public QWidget {
  Q_OBJECT
 public:
  // Created hidden, owned by `owner` (it stays in front of it).
  explicit DifferencesWindow(QWidget* owner);

  // Shows `item`; `summary` is the comparison's summary line.
  void ShowEntry(const ScriptItem& item, const std::string& summary);

  QLabel* SummaryLabel() const { return summary_label_; }
  QLabel* EntryLabel() const { return entry_label_; }
  QLabel* DataLossLabel() const { return loss_label_; }
  QPlainTextEdit* DestinationPane() const { return destination_pane_; }
  QPlainTextEdit* SourcePane() const { return source_pane_; }
  QPlainTextEdit* StatementsPane() const { return statements_pane_; }

  // The marks of the two panes, one character per line: ' ' same, '-' only
  // the destination's, '+' only the source's, '.' a filler line.
  const std::string& DestinationMarks() const { return destination_marks_; }
  const std::string& SourceMarks() const { return source_marks_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  QLabel* summary_label_;
  QLabel* entry_label_;
  QLabel* loss_label_;
  QPlainTextEdit* destination_pane_;
  QPlainTextEdit* source_pane_;
  QPlainTextEdit* statements_pane_;
  std::string destination_marks_;
  std::string source_marks_;
};

}  // namespace qm
