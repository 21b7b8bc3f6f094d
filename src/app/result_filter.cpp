#include "app/result_filter.h"

#include <QFontMetrics>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QShortcut>

#include "app/list_view.h"
#include "compare/object_selection.h"

namespace qm {
namespace {

// Left of CompareButton (x 192) and under ResultList (which ends at y 405):
// the field, then the count, inside the window's 459 pixels.
constexpr int kStripX = 12;
constexpr int kStripWidth = 176;
constexpr int kFieldY = 409;
constexpr int kFieldHeight = 24;
constexpr int kCountY = 435;
constexpr int kCountHeight = 18;

}  // namespace

ResultFilter::ResultFilter(QWidget* window, ListView* list)
    : QObject(window), list_(list), field_(new QLineEdit(window)), count_(new QLabel(window)) {
  field_->setObjectName(QStringLiteral("ResultFilterField"));
  field_->setPlaceholderText(QStringLiteral("Filter"));
  field_->setClearButtonEnabled(true);
  field_->setFocusPolicy(Qt::ClickFocus);
  field_->setToolTip(QStringLiteral("Shows the entries whose object names hold this text, or match it as a "
                                    "pattern with * ? [...]; letter case is ignored"));
  field_->setGeometry(kStripX, kFieldY, kStripWidth, kFieldHeight);

  count_->setObjectName(QStringLiteral("ResultFilterCount"));
  count_->setTextFormat(Qt::PlainText);
  count_->setAutoFillBackground(false);
  count_->setGeometry(kStripX, kCountY, kStripWidth, kCountHeight);

  auto* find = new QShortcut(QKeySequence::Find, window);
  find->setContext(Qt::WidgetWithChildrenShortcut);
  connect(find, &QShortcut::activated, field_, [this] {
    field_->setFocus(Qt::ShortcutFocusReason);
    field_->selectAll();
  });

  connect(field_, &QLineEdit::textChanged, this, [this] { Apply(); });
  QAbstractItemModel* model = list_->model();
  connect(model, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex& parent, int first, int last) {
    if (parent.isValid()) return;
    ApplyToRows(first, last);
    ShowCount();
  });
  connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this,
          [this](const QModelIndex& parent, int first, int last) {
            if (parent.isValid()) return;
            for (int row = first; row <= last; ++row) {
              if (RowHidden(row)) --hidden_;
            }
            ShowCount();
          });
  connect(model, &QAbstractItemModel::modelReset, this, [this] {
    hidden_ = 0;
    ShowCount();
  });
  ShowCount();
}

QString ResultFilter::CountText(int hidden) {
  if (hidden <= 0) return QString();
  return hidden == 1 ? QStringLiteral("1 entry hidden by the filter")
                     : QStringLiteral("%1 entries hidden by the filter").arg(hidden);
}

bool ResultFilter::RowHidden(int row) const {
  QTreeWidgetItem* item = list_->Row(row);
  return item != nullptr && item->isHidden();
}

std::vector<bool> ResultFilter::HiddenRows() const {
  std::vector<bool> hidden(static_cast<size_t>(list_->RowCount()), false);
  for (int row = 0; row < list_->RowCount(); ++row) hidden[static_cast<size_t>(row)] = RowHidden(row);
  return hidden;
}

void ResultFilter::DeselectHidden() {
  QItemSelectionModel* selection = list_->selectionModel();
  for (int row = 0; row < list_->RowCount(); ++row) {
    QTreeWidgetItem* item = list_->Row(row);
    if (item->isHidden() && item->isSelected()) {
      selection->select(list_->model()->index(row, 0), QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
    }
  }
}

void ResultFilter::SetBusy(bool busy) { field_->setCursor(busy ? Qt::WaitCursor : Qt::IBeamCursor); }

void ResultFilter::Apply() {
  if (list_->RowCount() > 0) ApplyToRows(0, list_->RowCount() - 1);
  ShowCount();
}

void ResultFilter::ApplyToRows(int first, int last) {
  const QByteArray filter = field_->text().toUtf8();
  for (int row = first; row <= last; ++row) {
    QTreeWidgetItem* item = list_->Row(row);
    if (item == nullptr) continue;
    const QByteArray name = item->text(0).toUtf8();
    const bool hide = !FilterShows(std::string_view(filter.constData(), static_cast<size_t>(filter.size())),
                                   std::string_view(name.constData(), static_cast<size_t>(name.size())));
    if (hide == item->isHidden()) continue;
    if (hide) {
      ++hidden_;
      item->setSelected(false);  // what cannot be seen is not acted on
    } else {
      --hidden_;
    }
    item->setHidden(hide);
  }
}

void ResultFilter::ShowCount() {
  // The window's font, made smaller where a long count would not fit.
  const QString text = CountText(hidden_);
  QFont font = count_->parentWidget()->font();
  while (QFontMetrics(font).horizontalAdvance(text) > count_->width() && font.pointSizeF() > 6.0) {
    font.setPointSizeF(font.pointSizeF() - 0.5);
  }
  count_->setFont(font);
  count_->setText(text);
  count_->setToolTip(text);
}

}  // namespace qm
