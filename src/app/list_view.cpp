#include "app/list_view.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QStyledItemDelegate>

namespace qm {
namespace {

// Rows of a list with grid lines get some room above and below their text:
// the grid line is drawn on a row's last pixel line, where a tight row has its
// descenders and underscores.
class GridRowDelegate : public QStyledItemDelegate {
 public:
  explicit GridRowDelegate(ListView* list) : QStyledItemDelegate(list), list_(list) {}
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    if (list_->GridLines()) size.rheight() += 2 * ListView::GridRowPadding;
    return size;
  }

 private:
  ListView* list_;
};

}  // namespace

ListView::ListView(QWidget* parent) : QTreeWidget(parent) {
  setRootIsDecorated(false);
  setItemsExpandable(false);
  setUniformRowHeights(true);
  setAllColumnsShowFocus(true);
  setFrameShape(QFrame::StyledPanel);
  setFrameShadow(QFrame::Sunken);
  setTextElideMode(Qt::ElideRight);
  header()->setStretchLastSection(false);
  header()->setSectionsMovable(false);
  setItemDelegate(new GridRowDelegate(this));
}

QTreeWidgetItem* ListView::AddRow(std::string_view text, const QIcon& icon) {
  auto* item = new QTreeWidgetItem();
  const int columns = columnCount();
  size_t start = 0;
  for (int column = 0; column < columns; ++column) {
    size_t end = text.find('\n', start);
    std::string_view part = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // A line end "\r\n" leaves its carriage return on the part before it;
    // it is not part of what the column shows.
    if (!part.empty() && part.back() == '\r') part.remove_suffix(1);
    // A column shows a few hundred characters at most; a long first line (a
    // whole INSERT while the comparison runs) is cut on a character boundary.
    if (part.size() > MaxColumnBytes) {
      size_t cut = MaxColumnBytes;
      while (cut > 0 && (static_cast<unsigned char>(part[cut]) & 0xC0) == 0x80) --cut;
      part = part.substr(0, cut);
    }
    item->setText(column, QString::fromUtf8(part.data(), static_cast<qsizetype>(part.size())));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  if (!icon.isNull()) item->setIcon(0, icon);
  addTopLevelItem(item);
  return item;
}

void ListView::SetGridLines(bool on) {
  grid_lines_ = on;
  doItemsLayout();  // the rows' height depends on it
  viewport()->update();
}

void ListView::SetSelectionShownWithoutFocus(bool shown) {
  selection_without_focus_ = shown;
  QPalette p = palette();
  if (shown) {
    p.setBrush(QPalette::Inactive, QPalette::Highlight, p.brush(QPalette::Active, QPalette::Highlight));
    p.setBrush(QPalette::Inactive, QPalette::HighlightedText, p.brush(QPalette::Active, QPalette::HighlightedText));
  } else {
    // Without the focus a selected row looks like any other row.
    p.setBrush(QPalette::Inactive, QPalette::Highlight, p.brush(QPalette::Inactive, QPalette::Base));
    p.setBrush(QPalette::Inactive, QPalette::HighlightedText, p.brush(QPalette::Inactive, QPalette::Text));
  }
  setPalette(p);
}

void ListView::keyPressEvent(QKeyEvent* event) {
  // Delete, Ctrl+C and Ctrl+A belong to the window's shortcuts, which decide
  // by the focused control what they do; the list's own select-all and copy
  // never act behind them.
  const QKeyCombination key = event->keyCombination();
  if (key == QKeyCombination(Qt::Key_Delete) || key == QKeyCombination(Qt::ControlModifier, Qt::Key_C) ||
      key == QKeyCombination(Qt::ControlModifier, Qt::Key_A)) {
    event->accept();
    return;
  }
  QTreeWidget::keyPressEvent(event);
}

void ListView::drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QTreeWidget::drawRow(painter, option, index);
  if (!grid_lines_) return;
  painter->save();
  painter->setPen(palette().color(QPalette::Mid));
  const QRect r = option.rect;
  painter->drawLine(r.left(), r.bottom(), r.right(), r.bottom());
  int x = -header()->offset();
  for (int column = 0; column < columnCount(); ++column) {
    x += columnWidth(column);
    painter->drawLine(x - 1, r.top(), x - 1, r.bottom());
  }
  painter->restore();
}

}  // namespace qm
