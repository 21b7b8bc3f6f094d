#include "app/result_filter.h"

#include <QEvent>
#include <QFontMetrics>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QShortcut>
#include <QToolButton>
#include <algorithm>

#include "app/list_view.h"
#include "compare/object_selection.h"

namespace qm {
namespace {

// Right above ResultList (which starts at y 100), on the row of "Include
// data" after its text, under the right half of the list as CompareButton is
// (x 192, 172 wide); the corner left of CompareButton holds the Complete
// comparison and row mode boxes. IncludeDataLabel's box reaches under it, but
// its text ends far to the left and it takes no clicks.
constexpr int kStripX = 192;
constexpr int kStripWidth = 172;
constexpr int kFieldY = 73;
constexpr int kFieldHeight = 22;
// Between the count and the clear button, and between the typed text and
// the count.
constexpr int kGap = 3;

}  // namespace

ResultFilter::ResultFilter(QWidget* window, ListView* list)
    : QObject(window), list_(list), field_(new QLineEdit(window)), count_(nullptr) {
  field_->setObjectName(QStringLiteral("ResultFilterField"));
  field_->setPlaceholderText(QStringLiteral("Filter"));
  field_->setClearButtonEnabled(true);
  field_->setFocusPolicy(Qt::ClickFocus);
  field_->setGeometry(kStripX, kFieldY, kStripWidth, kFieldHeight);
  field_->installEventFilter(this);  // its clear button moves with its size

  // Inside the field at its right end, as a find bar shows its count; clicks
  // pass through to the field.
  count_ = new QLabel(field_);
  count_->setObjectName(QStringLiteral("ResultFilterCount"));
  count_->setTextFormat(Qt::PlainText);
  count_->setAutoFillBackground(false);
  count_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  count_->setAttribute(Qt::WA_TransparentForMouseEvents);
  count_->setForegroundRole(QPalette::PlaceholderText);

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

bool ResultFilter::eventFilter(QObject* watched, QEvent* event) {
  if (watched == field_ && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) PlaceCount();
  return QObject::eventFilter(watched, event);
}

QString ResultFilter::ShortCountText(int hidden) {
  if (hidden <= 0) return QString();
  return QStringLiteral("%1 hidden").arg(hidden);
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
  count_->setText(ShortCountText(hidden_));
  count_->setAccessibleName(CountText(hidden_));
  QString tip = QStringLiteral("Shows the entries whose object names hold this text, or match it as a pattern "
                               "with * ? [...]; letter case is ignored");
  if (hidden_ > 0) tip += QStringLiteral("\n") + CountText(hidden_);
  field_->setToolTip(tip);
  PlaceCount();
}

void ResultFilter::PlaceCount() {
  // Right-aligned up to the clear button (when it is laid out), and the typed
  // text kept clear of it.
  int right = field_->width() - kGap;
  for (QToolButton* button : field_->findChildren<QToolButton*>(QString(), Qt::FindDirectChildrenOnly)) {
    const QRect place = button->geometry();
    if (place.width() > 0 && place.left() > field_->width() / 2) right = std::min(right, place.left() - kGap);
  }
  const int width = count_->text().isEmpty() ? 0 : count_->fontMetrics().horizontalAdvance(count_->text());
  count_->setGeometry(std::max(0, right - width), 0, width, field_->height());
  field_->setTextMargins(0, 0, width > 0 ? width + 2 * kGap : 0, 0);
}

}  // namespace qm
