#include "app/main_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStyle>
#include <QToolTip>
#include <algorithm>

#include "app/command_tooltip.h"
#include "app/compare_job.h"
#include "app/data_panel.h"
#include "app/data_progress.h"
#include "app/execution_progress.h"
#include "app/job_bridge.h"
#include "app/list_view.h"
#include "app/report_window.h"
#include "app/result_filter.h"
#include "app/worker_event.h"
#include "execute/executor.h"

namespace qm {
namespace {

QString Caption() { return QString::fromUtf8(ProgramCaption.data(), static_cast<qsizetype>(ProgramCaption.size())); }

constexpr Qt::WindowFlags MainWindowFlags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                            Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                                            Qt::WindowCloseButtonHint;

template <typename W>
W* Place(W* widget, const char* name, int number, int x, int y, int width, int height) {
  widget->setObjectName(QString::fromLatin1(name));
  widget->setProperty("controlNumber", number);
  widget->setGeometry(x, y, width, height);
  return widget;
}

// The two check boxes are 12 x 12 pixels with their captions beside them as
// labels; their box is drawn to fit that square whole.
class TwelvePixelCheckStyle : public QProxyStyle {
 public:
  int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
    if (metric == PM_IndicatorWidth || metric == PM_IndicatorHeight) return 12;
    return QProxyStyle::pixelMetric(metric, option, widget);
  }
};

QLabel* MakeLabel(QWidget* parent, const QString& text) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);  // an ampersand is just an ampersand
  label->setAutoFillBackground(false);  // the text sits straight on the window's background
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  return label;
}

QComboBox* MakeCombo(QWidget* parent) {
  auto* combo = new QComboBox(parent);
  combo->setEditable(false);
  combo->setInsertPolicy(QComboBox::NoInsert);
  return combo;
}

}  // namespace

MainWindow::MainWindow(ProgramIcons icons) : QWidget(nullptr, MainWindowFlags), icons_(std::move(icons)) {
  CreateMainWindow();
}

MainWindow::~MainWindow() {
  if (report_window_) disconnect(report_window_, nullptr, this, nullptr);  // its end ends nothing now
  WaitForJob();
  db::Close(state_.SourceConnection);
  db::Close(state_.DestinationConnection);
}

void MainWindow::BuildMainWindowControls() {
  setObjectName(QStringLiteral("MainWindow"));
  setFixedSize(CreatedClientWidth, ClientHeight);

  // Created in this order, which is also the order of the Tab key.
  compare_button_ = Place(new QPushButton(QStringLiteral("Compare"), this), "CompareButton", 2, 192, 409, 172, 44);
  source_label_ = Place(MakeLabel(this, QStringLiteral("Source Database")), "SourceLabel", 3, 12, 12, 100, 16);
  destination_label_ =
      Place(MakeLabel(this, QStringLiteral("Destination Database")), "DestinationLabel", 4, 12, 44, 128, 16);
  source_connect_button_ =
      Place(new QPushButton(QStringLiteral("..."), this), "SourceConnectButton", 5, 324, 4, 40, 28);
  destination_connect_button_ =
      Place(new QPushButton(QStringLiteral("..."), this), "DestinationConnectButton", 6, 324, 36, 40, 28);
  source_combo_ = Place(MakeCombo(this), "SourceDatabaseCombo", 7, 148, 4, 172, 28);
  destination_combo_ = Place(MakeCombo(this), "DestinationDatabaseCombo", 8, 148, 36, 172, 28);
  result_list_ = Place(new ListView(this), "ResultList", 9, 12, 100, 352, 305);
  data_table_list_ = Place(new ListView(this), "DataTableList", 10, 381, 186, 333, 265);
  key_column_list_ = Place(new ListView(this), "KeyColumnList", 11, 381, 72, 240, 111);
  data_table_combo_ = Place(MakeCombo(this), "DataTableCombo", 12, 381, 37, 332, 28);
  add_table_button_ = Place(new QPushButton(this), "AddDataTableButton", 13, 624, 72, 88, 111);
  include_data_check_ = Place(new QCheckBox(this), "IncludeDataCheck", 14, 12, 76, 12, 12);
  include_data_label_ = Place(MakeLabel(this, QStringLiteral("Include data")), "IncludeDataLabel", 15, 32, 76, 332, 16);
  all_primary_check_ = Place(new QCheckBox(this), "AllPrimaryColumnsCheck", 16, 381, 9, 12, 12);
  all_primary_label_ = Place(MakeLabel(this, QStringLiteral("Include all primary columns")), "AllPrimaryColumnsLabel",
                             17, 399, 9, 312, 18);
  // Below the result list, beside the Compare button, where no other control
  // lies (the row mode's box takes the rest of that corner); it carries its
  // caption itself. The Tab key keeps to the controls it
  // has always visited: Alt+M or a click toggles the box.
  complete_check_ = new QCheckBox(QStringLiteral("Co&mplete comparison"), this);
  complete_check_->setFocusPolicy(Qt::ClickFocus);
  complete_check_->setObjectName(QStringLiteral("CompleteComparisonCheck"));
  complete_check_->setGeometry(12, 407, 176, 20);
  complete_check_->setToolTip(
      QStringLiteral("Compare every key, constraint, table option, partitioning and column order, "
                     "scripted so that one run of the script converges"));
  // The row mode's box comes after the controls above, in the free corner
  // left of CompareButton, so none of them moves; shown with the data panel.
  row_mode_check_ = Place(new QCheckBox(this), "RowModeCheck", 18, 12, 434, 12, 12);
  row_mode_label_ = Place(MakeLabel(this, QStringLiteral("Also update changed rows and delete surplus rows")),
                          "RowModeLabel", 19, 32, 430, 156, 26);
  row_mode_label_->setWordWrap(true);
  row_mode_label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  FitFontToLabels();

  // Not one of the window's sixteen controls: it lies where none is and
  // takes no part in the Tab order.
  result_filter_ = new ResultFilter(this, result_list_);

  auto* check_style = new TwelvePixelCheckStyle();
  check_style->setParent(this);
  include_data_check_->setStyle(check_style);
  all_primary_check_->setStyle(check_style);
  row_mode_check_->setStyle(check_style);

  const int small_icon = style()->pixelMetric(QStyle::PM_SmallIconSize);
  result_list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  result_list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  result_list_->SetSelectionShownWithoutFocus(true);
  result_list_->SetGridLines(false);
  result_list_->setIconSize(QSize(small_icon, small_icon));
  result_list_->setContextMenuPolicy(Qt::CustomContextMenu);

  data_table_list_->setSelectionMode(QAbstractItemView::SingleSelection);
  data_table_list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  data_table_list_->SetSelectionShownWithoutFocus(false);
  data_table_list_->SetGridLines(true);

  key_column_list_->setSelectionMode(QAbstractItemView::SingleSelection);
  key_column_list_->setSelectionBehavior(QAbstractItemView::SelectItems);
  key_column_list_->setAllColumnsShowFocus(false);
  key_column_list_->SetSelectionShownWithoutFocus(false);
  key_column_list_->SetGridLines(false);
}

void MainWindow::FitFontToLabels() {
  // The label sizes are fixed; the desktop's font may be wider than the one
  // they were laid out for, so the window's font shrinks until every label
  // shows its whole text.
  QLabel* const labels[] = {source_label_, destination_label_, include_data_label_, all_primary_label_};
  QFont font = this->font();
  auto fits = [&labels](const QFont& f) {
    const QFontMetrics metrics(f);
    for (QLabel* label : labels) {
      if (metrics.horizontalAdvance(label->text()) > label->width() || metrics.height() > label->height()) return false;
    }
    return true;
  };
  while (!fits(font) && font.pointSizeF() > 6.0) font.setPointSizeF(font.pointSizeF() - 0.5);
  setFont(font);

  // The row mode's caption shares the corner beside CompareButton with the
  // complete comparison's box: it gets two lines, in a font that fits them.
  QFont row_font = font;
  auto fits_two_lines = [this](const QFont& f) {
    const QRect needed = QFontMetrics(f).boundingRect(QRect(0, 0, row_mode_label_->width(), 1000),
                                                      Qt::TextWordWrap, row_mode_label_->text());
    return needed.height() <= row_mode_label_->height();
  };
  while (!fits_two_lines(row_font) && row_font.pointSizeF() > 6.0) row_font.setPointSizeF(row_font.pointSizeF() - 0.5);
  row_mode_label_->setFont(row_font);
}

void KeepInsideScreen(QWidget* window) {
  QScreen* screen = window->screen();
  if (screen == nullptr) return;
  const QRect area = screen->availableGeometry();
  const QRect frame = window->frameGeometry();
  if (frame.right() <= area.right()) return;
  window->move(std::max(area.x(), area.right() + 1 - frame.width()), frame.y());
}

void MainWindow::PlaceOnScreen() {
  // Centred in the part of the screen that windows may use, at the size the
  // window opens with; a window larger than that part keeps its top-left
  // corner (and so its title bar) inside it.
  QScreen* screen = this->screen();
  if (screen == nullptr) return;
  const QRect area = screen->availableGeometry();
  const QSize size = frameGeometry().size();
  move(std::max(area.x(), area.x() + (area.width() - size.width()) / 2),
       std::max(area.y(), area.y() + (area.height() - size.height()) / 2));
}

void MainWindow::CreateMainWindow() {
  BuildMainWindowControls();

  popup_ = new QMenu(this);
  popup_->setObjectName(QStringLiteral("ResultPopupMenu"));
  popup_->addAction(QStringLiteral("Select all item\tCtrl+A"))->setData(SelectAllMenuEvent);
  popup_->addAction(QStringLiteral("Copy selected item\tCtrl+C"))->setData(CopySelectedMenuEvent);
  popup_->addAction(QStringLiteral("Remove selected item\tDEL"))->setData(RemoveSelectedMenuEvent);
  popup_->addSeparator();
  popup_->addAction(QStringLiteral("Execute selected item"))->setData(ExecuteSelectedMenuEvent);

  result_list_->setColumnCount(2);
  result_list_->setHeaderLabels({QStringLiteral("Object"), QStringLiteral("Command")});
  result_list_->setColumnWidth(0, 100);
  result_list_->setColumnWidth(1, result_list_->width() - 104);

  key_column_list_->setColumnCount(1);
  key_column_list_->setHeaderLabels({QStringLiteral("Source Column")});
  key_column_list_->setColumnWidth(0, key_column_list_->width() - 4);

  data_table_list_->setColumnCount(2);
  data_table_list_->setHeaderLabels({QStringLiteral("Tables"), QStringLiteral("Columns")});
  data_table_list_->setColumnWidth(0, 100);
  data_table_list_->setColumnWidth(1, data_table_list_->width() - 104);

  add_table_button_->setIcon(icons_.Add);
  add_table_button_->setIconSize(QSize(32, 32));

  data_panel_ = std::make_unique<DataPanel>(this,
                                            DataPanelControls{data_table_combo_, key_column_list_, data_table_list_,
                                                              add_table_button_, include_data_check_,
                                                              all_primary_check_, row_mode_check_, row_mode_label_},
                                            state_, [this] { SetCompareMode(true); });
  data_panel_->Refresh(false);
  PlaceOnScreen();  // at the narrow width the window opens with

  // One shortcut per key, on the window and its controls only (not on
  // ReportWindow, where Ctrl+C copies the editor's text); HandleMenuEvent
  // routes each by the control that has the focus.
  const struct {
    QKeySequence key;
    int number;
  } shortcuts[] = {
      {QKeySequence(Qt::Key_Delete), RemoveSelectedMenuEvent},
      {QKeySequence(Qt::CTRL | Qt::Key_C), CopySelectedMenuEvent},
      {QKeySequence(Qt::CTRL | Qt::Key_A), SelectAllMenuEvent},
  };
  for (const auto& s : shortcuts) {
    auto* shortcut = new QShortcut(s.key, this);
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    const int number = s.number;
    connect(shortcut, &QShortcut::activated, this, [this, number] { HandleMenuEvent(number); });
  }

  ConnectControls();
  result_list_->viewport()->installEventFilter(this);
  data_table_list_->viewport()->installEventFilter(this);
  data_progress_ = new DataProgressRelay(
      this, [this](const std::string& table, const QString& text) { ShowDataProgress(table, text); });

  setWindowTitle(Caption());
  setWindowIcon(icons_.Program);
}

void MainWindow::ConnectControls() {
  connect(compare_button_, &QPushButton::clicked, this, &MainWindow::StartJob);
  connect(source_connect_button_, &QPushButton::clicked, this, [this] {
    if (!state_.Busy) ConnectSource();
  });
  connect(destination_connect_button_, &QPushButton::clicked, this, [this] {
    if (!state_.Busy) ConnectDestination();
  });
  // The controls below are disabled while a job runs; an event that still
  // reaches one then (queued before it was disabled) must not touch what the
  // job is using. Another database on either side empties the result list:
  // its rows were made for the one compared and must not run on this one.
  connect(source_combo_, &QComboBox::activated, this, [this] {
    if (state_.Busy) return;
    if (source_combo_->currentText().toStdString() != compared_source_database_) ClearResult();
    SelectSourceDatabase();
  });
  connect(destination_combo_, &QComboBox::activated, this, [this] {
    if (state_.Busy) return;
    if (destination_combo_->currentText().toStdString() != compared_destination_database_) ClearResult();
    SetCompareMode(true);
  });
  connect(result_list_, &QWidget::customContextMenuRequested, this, [this](const QPoint& position) {
    if (!state_.Busy) ShowResultPopup(result_list_->viewport()->mapToGlobal(position));
  });
  // Double-click or Enter on a row: its Differences window (a double-click
  // that also activates the row shows the same entry twice, harmlessly).
  const auto open_differences = [this](QTreeWidgetItem* item) {
    OpenDifferencesWindow(result_list_->indexOfTopLevelItem(item));
  };
  connect(result_list_, &QTreeWidget::itemActivated, this, open_differences);
  connect(result_list_, &QTreeWidget::itemDoubleClicked, this, open_differences);
  // The data panel's controls are connected by DataPanel.
}

void MainWindow::SetCompareMode(bool compare) {
  state_.CompareMode = compare;
  compare_button_->setText(compare ? QStringLiteral("Compare") : QStringLiteral("Execute"));
}

void MainWindow::ClearResult() {
  state_.Scripts.clear();
  result_list_->clear();
  SetCompareMode(true);
}

void MainWindow::SetBusy(bool busy) {
  state_.Busy = busy;
  QWidget* const controls[] = {compare_button_,   include_data_check_, all_primary_check_,
                               source_combo_,     destination_combo_,  data_table_list_,
                               key_column_list_,  data_table_combo_,   add_table_button_};
  // The focus leaves a control about to be disabled for ResultList, where the
  // job's rows appear; passed on along the Tab order it would reach the
  // source's "..." button, and the next Space would drop that connection.
  if (busy && std::find(std::begin(controls), std::end(controls), focusWidget()) != std::end(controls)) {
    result_list_->setFocus();
  }
  for (QWidget* control : controls) control->setEnabled(!busy);
  complete_check_->setEnabled(!busy);
  row_mode_check_->setEnabled(!busy);
  result_filter_->SetBusy(busy);
  // The hourglass over the window and every control in it.
  if (busy) {
    setCursor(Qt::WaitCursor);
  } else {
    unsetCursor();
  }
}

void MainWindow::RunOnWorker(std::function<void()> body) {
  if (job_thread_.joinable()) job_thread_.join();  // the last job has posted its end event already
  job_running_ = true;
  job_thread_ = std::thread([this, body = std::move(body)] {
    body();
    job_running_ = false;
  });
}

void MainWindow::StartJob() {
  // Busy is entered here rather than when the start event arrives, so a click
  // already queued behind this one cannot start a second job.
  if (state_.Busy) return;
  if (!state_.CompareMode) {
    StartExecuteJob(false);
    return;
  }
  if (!data_panel_->ConfirmKeys()) return;
  SetBusy(true);
  ClearExecutionStatus();  // the last run's summary says nothing of the rows to come
  const std::string source_database = source_combo_->currentText().toStdString();
  const std::string destination_database = destination_combo_->currentText().toStdString();
  compared_source_database_ = source_database;
  compared_destination_database_ = destination_database;
  compared_selection_ = state_.Selection;
  ComparisonOptions options;
  options.rules = complete_check_->isChecked() ? ComparisonRules::Complete : ComparisonRules::Classic;
  options.data = state_.DataOptions;
  compared_options_ = options;
  RunOnWorker([this, source_database, destination_database, options] {
    WindowResultView view(result_list_, icons_);
    view.SetDataProgress(data_progress_);
    WindowJobHost host(this);
    CompareJob(state_.SourceConnection.get(), state_.DestinationConnection.get(), source_database,
               destination_database, state_.Selection, state_.Scripts, view, host, options, &compared_to_end_);
  });
}

void MainWindow::StartExecuteJob(bool selection) {
  if (state_.Busy) return;
  SetBusy(true);
  execution_rows_.clear();
  const int rows = std::min(result_list_->RowCount(), static_cast<int>(state_.Scripts.size()));
  std::vector<bool> hidden = result_filter_->HiddenRows();
  for (int row = 0; row < rows; ++row) {
    if (hidden[static_cast<size_t>(row)]) continue;
    if (!selection || ResultRowSelected(row)) execution_rows_.push_back(row);
  }
  auto stop = std::make_shared<ExecutionStop>([this] {
    QMetaObject::invokeMethod(this, [this] { ShowStoppedExecution(); }, Qt::QueuedConnection);
  });
  execution_stop_ = stop;
  ClearExecutionStatus();
  ExecutionOptions options;  // the window's: every entry runs whatever fails
  options.progress = WindowExecutionProgress(this, execution_rows_);
  RunOnWorker([this, selection, stop, hidden = std::move(hidden), options]() mutable {
    ExecuteAndCheck(selection, stop.get(), std::move(hidden), options);
  });
}

bool MainWindow::JobHeld() const { return execution_stop_ != nullptr && execution_stop_->Held(); }

void MainWindow::WaitForJob() {
  while (job_running_ && !JobHeld()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  if (!job_thread_.joinable()) return;
  if (JobHeld()) {
    job_thread_.detach();  // it waits before an entry until the process ends and touches nothing meanwhile
  } else {
    job_thread_.join();
  }
}

bool MainWindow::event(QEvent* event) {
  if (event->type() == WorkerEvent::EventType()) {
    HandleWorkerEvent(static_cast<WorkerEvent*>(event)->subtype());
    return true;
  }
  return QWidget::event(event);
}

void MainWindow::HandleWorkerEvent(WorkerEventType subtype) {
  switch (subtype) {
    case WorkerEventType::CompareStarted:
    case WorkerEventType::ExecuteStarted:
      SetBusy(true);
      break;
    case WorkerEventType::CompareFinished:
      SetBusy(false);
      ClearDataProgress();
      result_list_->setFocus();
      ShowResultReview();
      break;
    case WorkerEventType::ExecuteFinished:
      SetBusy(false);
      ShowExecutionSummaryToolTip();
      result_list_->setFocus();
      if (closing_ == Closing::Stopping) {
        ShowStoppedExecution();  // the close came during the last entry
        break;
      }
      execution_stop_.reset();
      ShowExecutionSummary();
      if (!state_.Execution.ErrorReport.empty()) {
        OpenReportWindow();
        report_window_->SetReport(state_.Execution.ErrorReport);
      }
      break;
  }
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == data_table_list_->viewport() && event->type() == QEvent::ToolTip) {
    // While its rows are compared, a table's row tells how far that is.
    auto* help = static_cast<QHelpEvent*>(event);
    QTreeWidgetItem* item = data_table_list_->itemAt(help->pos());
    const QString tip = item != nullptr ? DataTableRowToolTip(data_table_list_->indexOfTopLevelItem(item)) : QString();
    if (tip.isEmpty()) return QWidget::eventFilter(watched, event);
    QToolTip::showText(help->globalPos(), tip, data_table_list_->viewport(), data_table_list_->visualItemRect(item));
    return true;
  }
  if (watched == result_list_->viewport() && event->type() == QEvent::ToolTip) {
    // The whole command of the row under the pointer; nothing while a job is
    // changing the list.
    auto* help = static_cast<QHelpEvent*>(event);
    QTreeWidgetItem* item = result_list_->itemAt(help->pos());
    const int row = item != nullptr ? result_list_->indexOfTopLevelItem(item) : -1;
    // While an execution runs, the running row tells how far it is.
    if (const QString running = RunningRowToolTip(row); !running.isEmpty()) {
      QToolTip::showText(help->globalPos(), running, result_list_->viewport(), result_list_->visualItemRect(item));
      return true;
    }
    if (state_.Busy || row < 0 || row >= static_cast<int>(state_.Scripts.size())) {
      QToolTip::hideText();
      event->ignore();
      return true;
    }
    const QString tip = EntryToolTip(state_.Scripts[static_cast<size_t>(row)]);
    if (tip.isEmpty()) {
      QToolTip::hideText();
    } else {
      QToolTip::showText(help->globalPos(), QStringLiteral("<pre>") + tip.toHtmlEscaped() + QStringLiteral("</pre>"),
                         result_list_->viewport(), result_list_->visualItemRect(item));
    }
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void MainWindow::HandleMenuEvent(int number) {
  // Nothing here may read ScriptList, change the selection of ResultList or
  // touch the data selection while a job works on them.
  if (state_.Busy) return;
  QWidget* focus = focusWidget();
  if (focus == result_list_) {
    switch (number) {
      case ExecuteSelectedMenuEvent: StartExecuteJob(true); break;
      case CopySelectedMenuEvent: CopySelectedResults(); break;
      case RemoveSelectedMenuEvent: RemoveSelectedResults(); break;
      case SelectAllMenuEvent: SelectAllResults(); break;
      default: break;
    }
  } else if (focus == data_table_list_ && number == RemoveSelectedMenuEvent) {
    data_panel_->RemoveDataTable();
  }
}

bool MainWindow::ResultRowSelected(int row) const {
  QTreeWidgetItem* item = result_list_->Row(row);
  return item != nullptr && item->isSelected() && !item->isHidden();
}

}  // namespace qm
