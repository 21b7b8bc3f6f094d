// The end of the program, once MainWindow has been closed and the event loop
// has ended: every open connection is closed and the process ends with exit
// code 0. A job that is still running ends with the process: the program does
// not wait for it, and its connections are not pulled from under it. An
// execution held before an entry (the window was closed while it ran) sends
// nothing more; its connections are closed as usual.
//
// Threads: main thread, after the event loop. Does not return while a job runs.
#pragma once

namespace qm {

class MainWindow;

// Destroys `window` (closing both connections) and returns 0, or ends the
// process at once with 0 when a job is still running and not held.
int EndProgram(MainWindow* window);

}  // namespace qm
