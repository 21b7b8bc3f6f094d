#include "cli/execution_interrupt.h"

#include <pthread.h>

#include <cerrno>
#include <ctime>

namespace qm::cli {
namespace {

sigset_t Taken() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

ExecutionInterrupt::ExecutionInterrupt(std::unique_ptr<db::DbConnection> killer, std::string connection_id)
    : killer_(std::move(killer)), connection_id_(std::move(connection_id)) {
  // Blocked before the thread starts, so it inherits the mask and no other
  // thread (the driver's included) is ever interrupted mid-read.
  sigset_t set = Taken();
  pthread_sigmask(SIG_BLOCK, &set, &previous_mask_);
  thread_ = std::thread([this] { Watch(); });
}

ExecutionInterrupt::~ExecutionInterrupt() {
  done_ = true;
  thread_.join();
  if (killer_) killer_->Close();
  // A signal taken here has been consumed; one that arrives from now on
  // meets the program's usual handling.
  pthread_sigmask(SIG_SETMASK, &previous_mask_, nullptr);
}

void ExecutionInterrupt::Watch() {
  const sigset_t set = Taken();
  const timespec tick{0, 50 * 1000 * 1000};
  while (!done_) {
    const int taken = sigtimedwait(&set, nullptr, &tick);
    if (taken <= 0) continue;  // the tick, or EINTR
    int expected = 0;
    signal_.compare_exchange_strong(expected, taken);
    // Every signal cancels whatever runs now: a second Ctrl-C after a
    // statement that ignored the first tries again.
    if (killer_ && !connection_id_.empty()) db::Execute(killer_.get(), "KILL QUERY " + connection_id_);
  }
}

}  // namespace qm::cli
