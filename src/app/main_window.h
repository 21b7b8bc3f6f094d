// MainWindow: the program's one permanent window. It owns the program-wide
// state and every control, hands each event of its controls to the operation
// that handles it (DataPanel takes those of the data panel), starts the
// comparison and execution jobs on a worker thread, and takes their start and
// end events.
//
// Threads: main thread only, except where a method says otherwise. While a job
// runs (Busy) the controls that could change what the job uses are disabled or
// ignored; the job reaches the list and the button only through
// WindowResultView and WindowJobHost, which carry each call over to the main
// thread and wait for it.
//
// Closing the window while an execution runs does not end the program at
// once: the execution stops before its next entry (the one running is
// finished), ReportWindow lists what ran and what did not, and the program
// ends when that is closed. Closing it during a comparison, which changes
// nothing, ends the program at once.
#pragma once

#include <QPointer>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/differences_window.h"
#include "app/icons.h"
#include "app/program_state.h"
#include "app/report_window.h"
#include "compare/comparison_options.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QMenu;
class QMessageBox;
class QPushButton;
class QShortcut;

namespace qm {

class DataPanel;
class DataProgressRelay;
class ExecutionStop;
class ListView;
class ResultFilter;

// Menu event numbers of the popup entries and the window's shortcuts.
enum MenuEvent : int {
  ExecuteSelectedMenuEvent = 0,
  CopySelectedMenuEvent = 1,
  RemoveSelectedMenuEvent = 2,
  SelectAllMenuEvent = 3,
};

inline constexpr int ClientHeight = 459;
inline constexpr int CreatedClientWidth = 723;
inline constexpr int PanelHiddenClientWidth = 372;
inline constexpr int PanelShownClientWidth = 724;

// Moves a window that reaches beyond the right edge of its screen's available
// area back to the left, as far as needed (not beyond the area's left edge);
// a window that fits keeps its place.
void KeepInsideScreen(QWidget* window);

class MainWindow : public QWidget {
  Q_OBJECT
 public:
  explicit MainWindow(ProgramIcons icons);
  ~MainWindow() override;

  ProgramState& State() { return state_; }
  const ProgramIcons& Icons() const { return icons_; }

  // The controls, by their names.
  QPushButton* CompareButton() const { return compare_button_; }
  QLabel* SourceLabel() const { return source_label_; }
  QLabel* DestinationLabel() const { return destination_label_; }
  QPushButton* SourceConnectButton() const { return source_connect_button_; }
  QPushButton* DestinationConnectButton() const { return destination_connect_button_; }
  QComboBox* SourceDatabaseCombo() const { return source_combo_; }
  QComboBox* DestinationDatabaseCombo() const { return destination_combo_; }
  ListView* ResultList() const { return result_list_; }
  ListView* DataTableList() const { return data_table_list_; }
  ListView* KeyColumnList() const { return key_column_list_; }
  QComboBox* DataTableCombo() const { return data_table_combo_; }
  QPushButton* AddDataTableButton() const { return add_table_button_; }
  QCheckBox* IncludeDataCheck() const { return include_data_check_; }
  QLabel* IncludeDataLabel() const { return include_data_label_; }
  QCheckBox* AllPrimaryColumnsCheck() const { return all_primary_check_; }
  QLabel* AllPrimaryColumnsLabel() const { return all_primary_label_; }
  // On: tables are compared by the complete rules; off (the default): by the
  // classic ones.
  QCheckBox* CompleteComparisonCheck() const { return complete_check_; }
  QCheckBox* RowModeCheck() const { return row_mode_check_; }
  QLabel* RowModeLabel() const { return row_mode_label_; }
  QMenu* ResultPopupMenu() const { return popup_; }
  ReportWindow* OpenedReportWindow() const { return report_window_; }
  // The box with the summary of the last execution and of the comparison
  // after it; null before the first execution.
  QMessageBox* ExecutionSummaryBox() const;
  // The filter field over ResultList and its count of hidden rows.
  ResultFilter* ResultListFilter() const { return result_filter_; }

  // The flags and the job starters.
  void SetCompareMode(bool compare);
  void SetBusy(bool busy);
  void StartJob();  // CompareButton: a comparison, or the execution of every row
  void StartExecuteJob(bool selection);
  bool JobRunning() const { return job_running_.load(); }
  // Whether the running execution has stopped for good before an entry (the
  // window was closed); its thread then waits until the process ends.
  bool JobHeld() const;
  // Serves the running job's calls until it has ended or is held (for
  // shutdown and tests); a held job's thread is left to the process's end.
  void WaitForJob();

  // Connecting.
  void ConnectSource();
  void ConnectDestination();
  void SelectSourceDatabase();

  // The result list's commands.
  void HandleMenuEvent(int number);
  void ShowResultPopup(const QPoint& global_position);
  void SelectAllResults();
  void CopySelectedResults();
  void RemoveSelectedResults();
  // Replaces an open ReportWindow by a new one; Qt::ApplicationModal keeps
  // MainWindow from being used while it is open.
  void OpenReportWindow(Qt::WindowModality modality = Qt::NonModal);

  // Whether ResultList's row `row` is selected (false beyond its end, and for
  // a row the filter hides).
  bool ResultRowSelected(int row) const;
  // Empties ScriptList and ResultList and sets the button to "Compare": the
  // rows no longer fit the connections or databases chosen.
  void ClearResult();

  // The review of a result (result_review.cpp): rows whose statements destroy
  // data drawn in dark red; "No differences: ..." over the empty list after a
  // comparison that found none (a label inside the list, so no control
  // moves); the Differences window of a row (double-click or Enter).
  void ShowResultReview();
  void OpenDifferencesWindow(int row);
  DifferencesWindow* OpenedDifferencesWindow() const { return differences_window_; }
  QLabel* NoDifferencesLabel() const { return no_differences_label_; }

  // The running execution's progress and the last run's summary, in the
  // tooltips of the running row and of CompareButton (execution_progress.cpp).
  void ShowExecutionProgress(int row, const QString& text);
  void ShowExecutionSummaryToolTip();
  void ClearExecutionStatus();
  // The running row's tooltip while an execution runs; "" for another row.
  QString RunningRowToolTip(int row) const;

  // The data comparison's progress with `table`, in the tooltips of
  // CompareButton and of the table's row of DataTableList (data_progress.cpp);
  // ignored once the job has ended. ClearDataProgress takes it away.
  void ShowDataProgress(const std::string& table, const QString& text);
  void ClearDataProgress();
  // DataTableList's row `row`'s tooltip while its rows are compared; "" otherwise.
  QString DataTableRowToolTip(int row) const;

 signals:
  // The close request: the program is to end.
  void CloseRequested();

 protected:
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildMainWindowControls();
  void FitFontToLabels();
  void PlaceOnScreen();
  void CreateMainWindow();
  void ConnectControls();
  void HandleWorkerEvent(WorkerEventType subtype);
  void ConnectSide(bool source);
  void RunOnWorker(std::function<void()> body);
  // The window was closed during an execution and the execution has stopped
  // (held before an entry, or at its end): the report of what ran, then the end.
  void ShowStoppedExecution();
  // The check after Execute (execution_summary.cpp). The job's body: the
  // execution, then (unless the window is closing) the same comparison again
  // into execution_summary_, then ExecuteFinished. Job thread.
  void ExecuteAndCheck(bool selection, ExecutionStop* stop, std::vector<bool> hidden_rows,
                       const ExecutionOptions& options);
  // After ExecuteFinished: shows execution_summary_ in a box that does not
  // take the focus from the list. Main thread.
  void ShowExecutionSummary();
  void RefreshOpenToolTip();

  ProgramState state_;
  ProgramIcons icons_;

  QPushButton* compare_button_ = nullptr;
  QLabel* source_label_ = nullptr;
  QLabel* destination_label_ = nullptr;
  QPushButton* source_connect_button_ = nullptr;
  QPushButton* destination_connect_button_ = nullptr;
  QComboBox* source_combo_ = nullptr;
  QComboBox* destination_combo_ = nullptr;
  ListView* result_list_ = nullptr;
  ListView* data_table_list_ = nullptr;
  ListView* key_column_list_ = nullptr;
  QComboBox* data_table_combo_ = nullptr;
  QPushButton* add_table_button_ = nullptr;
  QCheckBox* include_data_check_ = nullptr;
  QLabel* include_data_label_ = nullptr;
  QCheckBox* all_primary_check_ = nullptr;
  QLabel* all_primary_label_ = nullptr;
  QCheckBox* complete_check_ = nullptr;
  QCheckBox* row_mode_check_ = nullptr;
  QLabel* row_mode_label_ = nullptr;
  QMenu* popup_ = nullptr;
  ResultFilter* result_filter_ = nullptr;
  QPointer<ReportWindow> report_window_;
  QPointer<DifferencesWindow> differences_window_;
  QLabel* no_differences_label_ = nullptr;
  // Whether the last comparison ran to its end (written by its job before
  // CompareFinished is posted, read after).
  bool compared_to_end_ = false;
  std::unique_ptr<DataPanel> data_panel_;

  // The databases the rows of ResultList were compared on.
  std::string compared_source_database_;
  std::string compared_destination_database_;
  // What else the rows were compared with, for the check after Execute.
  ComparisonOptions compared_options_;
  DataTableSelection compared_selection_;
  // Written by the execution job before its end event, read after it.
  std::string execution_summary_;
  QPointer<QMessageBox> summary_box_;
  // Each side's last data source, preselected in its chooser (memory only).
  QString source_data_source_;
  QString destination_data_source_;

  // The running execution: its stop request and the rows it was to run.
  std::shared_ptr<ExecutionStop> execution_stop_;
  std::vector<int> execution_rows_;
  enum class Closing { No, Stopping, ReportShown };
  Closing closing_ = Closing::No;
  // The running entry's row and progress text (-1 and "" between runs).
  int progress_row_ = -1;
  QString progress_text_;
  // A comparison's: the row of DataTableList whose table it compares (its
  // text is progress_text_), and what carries its reports over.
  int data_progress_row_ = -1;
  DataProgressRelay* data_progress_ = nullptr;

  std::thread job_thread_;
  std::atomic<bool> job_running_{false};
};

}  // namespace qm
