#include "app/shutdown.h"

#include <cstdlib>

#include "app/main_window.h"

namespace qm {

int EndProgram(MainWindow* window) {
  if (window->JobRunning() && !window->JobHeld()) {
    // The job may be inside a statement or waiting for the main thread; the
    // operating system closes its connections with the process.
    std::_Exit(0);
  }
  delete window;  // its destructor closes both connections
  return 0;
}

}  // namespace qm
