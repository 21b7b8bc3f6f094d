// quillmere: the window. Decodes the icons, sets up ODBC, shows MainWindow
// with the data panel hidden and runs the event loop until MainWindow is
// closed. Reads no command line, settings or files.
#include <QApplication>

#include "app/icons.h"
#include "app/main_window.h"
#include "app/shutdown.h"
#include "db/connection.h"
#include "quillmere_version.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("quillmere"));
  QApplication::setApplicationVersion(QStringLiteral(QUILLMERE_VERSION));
  QApplication::setDesktopFileName(QStringLiteral("quillmere"));

  qm::ProgramIcons icons = qm::LoadProgramIcons();
  QApplication::setWindowIcon(icons.Program);
  qm::db::SelectOdbc();  // when this fails the program still runs; every connect then yields none

  auto* window = new qm::MainWindow(std::move(icons));
  QObject::connect(window, &qm::MainWindow::CloseRequested, &application, &QCoreApplication::quit);
  window->show();
  window->raise();
  window->activateWindow();
  application.exec();
  return qm::EndProgram(window);
}
