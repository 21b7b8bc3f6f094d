// The multi-column list view of the window (ResultList, DataTableList,
// KeyColumnList): a flat QTreeWidget with a header, a sunken border, optional
// grid lines and rows given as one text whose column texts are separated by
// line feeds. With grid lines the rows are a little taller than their text,
// so the line under a row never covers its descenders or underscores.
//
// Threads: main thread only.
#pragma once

#include <QTreeWidget>
#include <string_view>

namespace qm {

class ListView : public QTreeWidget {
  Q_OBJECT
 public:
  static constexpr size_t MaxColumnBytes = 4096;
  // Pixels added above and below a row's text while grid lines are on.
  static constexpr int GridRowPadding = 2;

  explicit ListView(QWidget* parent);

  // Row text: the part before the first line feed goes to column 0, the part
  // up to the next line feed to column 1, and so on; parts beyond the last
  // column are not shown.
  QTreeWidgetItem* AddRow(std::string_view text, const QIcon& icon = QIcon());

  void SetGridLines(bool on);
  bool GridLines() const { return grid_lines_; }

  // Whether the selection stays visible while the list has no focus.
  void SetSelectionShownWithoutFocus(bool shown);
  bool SelectionShownWithoutFocus() const { return selection_without_focus_; }

  int RowCount() const { return topLevelItemCount(); }
  QTreeWidgetItem* Row(int index) const { return topLevelItem(index); }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  bool grid_lines_ = false;
  bool selection_without_focus_ = true;
};

}  // namespace qm
