// A TCP relay on the loopback that holds every byte back for a while in each direction: put
// between an ssh client and its server, it makes a network of a chosen round trip out of
// 127.0.0.1, for the benchmark's row on a real file server mount (sshfs).
//
// Usage: delay_relay free-port
//          prints a port of 127.0.0.1 that is free now (for the server to listen on)
//        delay_relay PORT-FILE TARGET-PORT DELAY-MICROS [COUNT-FILE]
//          listens on a free port of 127.0.0.1, writes it to PORT-FILE, and relays each
//          connection to 127.0.0.1:TARGET-PORT, every chunk read delayed by DELAY-MICROS before it
//          is sent on. On SIGTERM or SIGINT it writes to COUNT-FILE the chunks it relayed towards
//          the server and back ("to-server N" and "to-client N") and ends.
// Only 127.0.0.1 is ever bound or connected to.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<long> toServer{0};
std::atomic<long> toClient{0};

sockaddr_in Loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

int ListenOnFreePort(int& port) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = Loopback(0);
  socklen_t size = sizeof address;
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      ::listen(listener, 16) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    std::perror("delay_relay: listen");
    std::exit(1);
  }
  port = ntohs(address.sin_port);
  return listener;
}

void NoDelay(int socket) {
  const int on = 1;
  ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// One direction of one connection: a reader that stamps each chunk with the time it is due, and
// a writer that sends it then. Chunks keep their order; an empty one stands for the end.
class DelayedPipe {
 public:
  DelayedPipe(int from, int to, Clock::duration delay, std::atomic<long>& chunks)
      : from_(from), to_(to), delay_(delay), chunks_(chunks) {}

  void Run() {
    std::thread writer([this] { Write(); });
    std::vector<char> buffer(1 << 16);
    for (;;) {
      const ssize_t got = ::read(from_, buffer.data(), buffer.size());
      const auto due = Clock::now() + delay_;
      const std::lock_guard lock(mutex_);
      if (got <= 0) {
        queue_.push_back({due, {}});
        ready_.notify_one();
        break;
      }
      ++chunks_;
      queue_.push_back({due, std::string(buffer.data(), static_cast<std::size_t>(got))});
      ready_.notify_one();
    }
    writer.join();
  }

 private:
  struct Chunk {
    Clock::time_point Due;
    std::string Bytes;
  };

  void Write() {
    for (;;) {
      Chunk chunk;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return !queue_.empty(); });
        chunk = std::move(queue_.front());
        queue_.pop_front();
      }
      std::this_thread::sleep_until(chunk.Due);
      if (chunk.Bytes.empty()) {
        ::shutdown(to_, SHUT_WR);
        return;
      }
      std::size_t sent = 0;
      while (sent < chunk.Bytes.size()) {
        const ssize_t put = ::write(to_, chunk.Bytes.data() + sent, chunk.Bytes.size() - sent);
        if (put <= 0) {
          ::shutdown(from_, SHUT_RD);  // the other side went away: the reader ends too
          return;
        }
        sent += static_cast<std::size_t>(put);
      }
    }
  }

  const int from_;
  const int to_;
  const Clock::duration delay_;
  std::atomic<long>& chunks_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Chunk> queue_;
};

void Relay(int client, int targetPort, Clock::duration delay) {
  const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in target = Loopback(targetPort);
  if (server < 0 ||
      ::connect(server, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
    std::perror("delay_relay: connect");
    ::close(client);
    if (server >= 0)
      ::close(server);
    return;
  }
  NoDelay(client);
  NoDelay(server);
  DelayedPipe up(client, server, delay, toServer);
  DelayedPipe down(server, client, delay, toClient);
  std::thread upThread([&up] { up.Run(); });
  down.Run();
  upThread.join();
  ::close(client);
  ::close(server);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "free-port") {
    int port = 0;
    ::close(ListenOnFreePort(port));
    std::printf("%d\n", port);
    return 0;
  }
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr,
                 "usage: delay_relay free-port\n"
                 "       delay_relay PORT-FILE TARGET-PORT DELAY-MICROS [COUNT-FILE]\n");
    return 2;
  }
  const int targetPort = std::atoi(argv[2]);
  const auto delay = std::chrono::microseconds(std::atol(argv[3]));
  const std::string countFile = argc == 5 ? argv[4] : "";

  // The signals that end it are taken by a thread of its own, which writes the counts.
  sigset_t ending;
  sigemptyset(&ending);
  sigaddset(&ending, SIGTERM);
  sigaddset(&ending, SIGINT);
  pthread_sigmask(SIG_BLOCK, &ending, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
  std::thread([ending, countFile] {
    int signal = 0;
    sigwait(&ending, &signal);
    if (!countFile.empty()) {
      if (std::FILE* out = std::fopen(countFile.c_str(), "w")) {
        std::fprintf(out, "to-server %ld\nto-client %ld\n", toServer.load(), toClient.load());
        std::fclose(out);
      }
    }
    std::_Exit(0);
  }).detach();

  int port = 0;
  const int listener = ListenOnFreePort(port);
  {
    const std::string temporary = std::string(argv[1]) + ".new";
    std::FILE* out = std::fopen(temporary.c_str(), "w");
    if (out == nullptr || std::fprintf(out, "%d\n", port) < 0 || std::fclose(out) != 0 ||
        std::rename(temporary.c_str(), argv[1]) != 0) {
      std::perror(argv[1]);
      return 1;
    }
  }
  for (;;) {
    const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0)
      continue;
    std::thread(Relay, client, targetPort, delay).detach();
  }
}
