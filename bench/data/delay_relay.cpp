// A TCP relay on 127.0.0.1 that holds every byte for a fixed time each way,
// so a local server looks like one across a slower link: with DELAY_US 500 a
// statement's round trip gains 1 ms.
//
//   delay_relay TARGET_PORT DELAY_US    listens on a free port of 127.0.0.1,
//                                       prints it on stdout, runs until killed
//
// Each accepted connection gets its own connection to 127.0.0.1:TARGET_PORT
// and, per direction, a reader that stamps what it reads and a writer that
// sends each piece once its time has come. Nagle is off on every socket.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

struct Piece {
  Clock::time_point due;
  std::string bytes;  // empty: the end of the stream
};

class Direction {
 public:
  Direction(int from, int to, std::chrono::microseconds delay) : from_(from), to_(to), delay_(delay) {}

  void Run() {
    std::thread writer([this] { Write(); });
    Read();
    writer.join();
  }

 private:
  void Read() {
    char buffer[1 << 16];
    while (true) {
      const ssize_t n = read(from_, buffer, sizeof buffer);
      Piece piece{Clock::now() + delay_, n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string()};
      {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(std::move(piece));
      }
      ready_.notify_one();
      if (n <= 0) return;
    }
  }

  void Write() {
    while (true) {
      Piece piece;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        ready_.wait(lock, [this] { return !queue_.empty(); });
        piece = std::move(queue_.front());
        queue_.pop_front();
      }
      std::this_thread::sleep_until(piece.due);
      if (piece.bytes.empty()) {
        shutdown(to_, SHUT_WR);
        return;
      }
      size_t sent = 0;
      while (sent < piece.bytes.size()) {
        const ssize_t n = write(to_, piece.bytes.data() + sent, piece.bytes.size() - sent);
        if (n <= 0) {
          shutdown(from_, SHUT_RD);
          return;
        }
        sent += static_cast<size_t>(n);
      }
    }
  }

  int from_, to_;
  std::chrono::microseconds delay_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Piece> queue_;
};

void NoDelay(int fd) {
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

void Serve(int client, int target_port, std::chrono::microseconds delay) {
  const int server = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(target_port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (server < 0 || connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    std::perror("delay_relay: connect");
    close(client);
    if (server >= 0) close(server);
    return;
  }
  NoDelay(client);
  NoDelay(server);
  Direction up(client, server, delay), down(server, client, delay);
  std::thread there([&up] { up.Run(); });
  down.Run();
  there.join();
  close(client);
  close(server);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s TARGET_PORT DELAY_US\n", argv[0]);
    return 2;
  }
  const int target_port = std::atoi(argv[1]);
  const std::chrono::microseconds delay(std::atol(argv[2]));
  // Wake-ups within a microsecond of their time, not the default 50.
  prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);

  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = 0;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, 64) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::perror("delay_relay: listen");
    return 1;
  }
  std::printf("%d\n", ntohs(address.sin_port));
  std::fflush(stdout);
  while (true) {
    const int client = accept(listener, nullptr, nullptr);
    if (client < 0) continue;
    std::thread(Serve, client, target_port, delay).detach();
  }
}
