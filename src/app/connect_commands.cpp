// Connecting a side: the old connection is closed first and the result list
// emptied, the chooser asks for a data source (the side's previous one
// preselected), the server's databases fill the side's combo (its current one
// preselected, ignoring letter case), and for the source the chosen database
// is made current and the data panel refreshed.
//
// Threads: main thread only; the connect buttons are ignored while a job runs.
// Failure: Cancel, a refused connection or a failed SHOW DATABASES leaves the
// side without a connection (or with an empty combo); the chooser itself shows
// a refusal to the user.
#include <QComboBox>
#include <QCheckBox>

#include "app/connection_chooser.h"
#include "app/data_panel.h"
#include "app/main_window.h"
#include "db/catalogue.h"

namespace qm {

void MainWindow::ConnectSide(bool source) {
  std::unique_ptr<db::DbConnection>& connection = source ? state_.SourceConnection : state_.DestinationConnection;
  QComboBox* combo = source ? source_combo_ : destination_combo_;

  if (db::IsOpen(connection.get())) db::Close(connection);
  connection.reset();
  // The rows were made for the connection just closed; none of them may be
  // executed on whatever this side connects to now.
  ClearResult();
  combo->clear();
  QString& data_source = source ? source_data_source_ : destination_data_source_;
  const QString& other_side = source ? destination_data_source_ : source_data_source_;
  connection = db::OpenWithDialog(MakeConnectionChooser(
      this, source ? QStringLiteral("Source") : QStringLiteral("Destination"), &data_source, other_side));

  std::vector<std::string> names;
  if (db::IsOpen(connection.get()) && db::ListDatabases(connection.get(), names)) {
    for (const std::string& name : names) combo->addItem(QString::fromUtf8(name.c_str()));
    const std::string current = db::CurrentDatabaseName(connection.get());
    combo->setCurrentIndex(db::PreselectDatabase(names, current));
    db::FinishQuery(connection.get());
  }
}

void MainWindow::ConnectSource() {
  ConnectSide(true);
  SelectSourceDatabase();  // whatever came of the chooser
}

void MainWindow::ConnectDestination() { ConnectSide(false); }

void MainWindow::SelectSourceDatabase() {
  const std::string name = source_combo_->currentIndex() < 0 ? std::string()
                                                             : source_combo_->currentText().toStdString();
  db::UseDatabase(state_.SourceConnection.get(), name);
  data_panel_->Refresh(include_data_check_->isChecked());
}

}  // namespace qm
