// The filter over ResultList: a text field ("Filter") right above the list's
// right half, on the row of "Include data" after its text, with the count of the rows it hides
// at the field's right end ("3 hidden"; its tooltip says "3 entries hidden by
// the filter"), as a find bar shows its count. A row stays shown when its Object
// column passes FilterShows (object_selection.h): a part of the name, or a
// shell pattern for the whole name, letter case ignored.
//
// Rows are hidden, never removed or moved: they stay in ScriptList order with
// their icons, and clearing the field shows them again. A row hidden by the
// filter counts as not selected, and the window's Execute (all rows or the
// selected ones) passes it over; rows added later (a comparison's) are
// filtered as they arrive.
//
// The field takes the focus by a click or Ctrl+F, not by the Tab key, so the
// window's Tab order stays as it is.
//
// Threads: main thread only.
#pragma once

#include <QObject>
#include <vector>

class QLabel;
class QLineEdit;
class QWidget;

namespace qm {

class ListView;

class ResultFilter : public QObject {
  Q_OBJECT
 public:
  // Places the field and the count on `window`, over the strip that
  // ListView `list` and the window's controls leave free.
  ResultFilter(QWidget* window, ListView* list);

  QLineEdit* Field() const { return field_; }
  QLabel* CountLabel() const { return count_; }
  int HiddenCount() const { return hidden_; }
  // Whether `row` is hidden by the filter (false beyond the list's end).
  bool RowHidden(int row) const;
  // One flag per row of the list.
  std::vector<bool> HiddenRows() const;
  // Takes the selection off the rows the filter hides.
  void DeselectHidden();
  // While a job runs the field shows the window's hourglass instead of its
  // text cursor; it stays usable (a filter changed meanwhile changes nothing
  // the job does: an execution took its rows when it started).
  void SetBusy(bool busy);

  // "3 entries hidden by the filter", "1 entry ...", "" for none.
  static QString CountText(int hidden);
  // "3 hidden", "" for none: what the field shows.
  static QString ShortCountText(int hidden);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Apply();
  void ApplyToRows(int first, int last);
  void ShowCount();
  void PlaceCount();

  ListView* list_;
  QLineEdit* field_;
  QLabel* count_;
  int hidden_ = 0;
};

}  // namespace qm
