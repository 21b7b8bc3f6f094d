// A TCP relay on 127.0.0.1 for the tests of the timeouts: a server that
// accepts connections and never says a word, or one that passes everything
// between a client and the test server until the client sends a chosen text,
// and from then on answers nothing on that connection.
//
// Threads: one thread of its own serves every connection; construct and
// destroy it on the test's thread. Failure: a relay that cannot listen fails
// the current test (ADD_FAILURE) and has port 0.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>

namespace qm::test {

class StallingRelay {
 public:
  // Accepts and holds every connection, sending nothing (not even the
  // server's greeting).
  static std::unique_ptr<StallingRelay> Silent();
  // Relays to the test server on 127.0.0.1:`target_port`; once a client's
  // packet holds `stall_on`, that packet and everything after it on that
  // connection is swallowed in both directions, the connection held open.
  static std::unique_ptr<StallingRelay> StallingOn(const std::string& target_port, std::string stall_on);
  // The same, but a stalled connection is no longer read either, so a client
  // sending a long statement finds the connection full.
  static std::unique_ptr<StallingRelay> DeafOn(const std::string& target_port, std::string stall_on);
  // Holds every connection silent, as Silent does, until Release(); from then
  // on they (and later ones) are relayed to the test server unchanged.
  static std::unique_ptr<StallingRelay> Held(const std::string& target_port);

  void Release();

  ~StallingRelay();
  StallingRelay(const StallingRelay&) = delete;
  StallingRelay& operator=(const StallingRelay&) = delete;

  int port() const { return port_; }
  // Connections accepted so far.
  int Accepted() const { return accepted_.load(); }
  // Connections that have stalled so far.
  int Stalled() const { return stalled_.load(); }
  // Connections the client (or the server) has closed so far.
  int Closed() const { return closed_.load(); }
  // A DSN-less connection string to this relay, as root.
  std::string ConnectionString(const std::string& database = "") const;

 private:
  StallingRelay(int target_port, std::string stall_on, bool held = false, bool deaf = false);
  void Serve();

  int target_port_ = 0;  // 0: silent
  std::string stall_on_;
  int listener_ = -1;
  int wake_[2] = {-1, -1};
  int port_ = 0;
  std::atomic<int> accepted_{0};
  std::atomic<int> stalled_{0};
  std::atomic<int> closed_{0};
  bool held_ = false;
  bool deaf_ = false;  // stalled connections are not read  // the serving thread's: connections wait for Release()
  std::thread thread_;
};

}  // namespace qm::test
