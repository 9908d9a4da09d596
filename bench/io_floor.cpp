// The floor of a conversion run's input and output: for every .TVX file below a folder, read it
// whole, write the same bytes to a new file beside it, fsync, close and rename it over the
// original. Nothing is parsed. The benchmark compares tvxconv with this. With --parallel=N, N files
// are under way at once, each on a thread of its own (a file server's floor, where every call
// waits for the network); otherwise one after another.

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

bool Copy(const std::string& path, std::vector<char>& buffer) {
  const int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0)
    return false;
  buffer.clear();
  char chunk[1 << 16];
  ssize_t got = 0;
  while ((got = ::read(in, chunk, sizeof chunk)) > 0)
    buffer.insert(buffer.end(), chunk, chunk + got);
  ::close(in);
  if (got < 0)
    return false;
  const std::string newPath = path + ".floor";
  const int out = ::open(newPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (out < 0)
    return false;
  std::size_t done = 0;
  while (done < buffer.size()) {
    const ssize_t put = ::write(out, buffer.data() + done, buffer.size() - done);
    if (put <= 0)
      return false;
    done += static_cast<std::size_t>(put);
  }
  if (::fsync(out) != 0 || ::close(out) != 0)
    return false;
  return ::rename(newPath.c_str(), path.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  int parallel = 1;
  if (argc == 3 && std::string(argv[1]).rfind("--parallel=", 0) == 0) {
    parallel = std::atoi(argv[1] + 11);
    ++argv;
    --argc;
  }
  if (argc != 2 || parallel < 1) {
    std::fprintf(stderr, "usage: io_floor [--parallel=N] FOLDER\n");
    return 2;
  }
  std::vector<std::string> paths;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(argv[1])) {
    if (entry.is_regular_file() && entry.path().extension() == ".TVX")
      paths.push_back(entry.path().string());
  }
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  auto copyNext = [&] {
    std::vector<char> buffer;
    for (std::size_t i = next++; i < paths.size() && !failed; i = next++) {
      if (!Copy(paths[i], buffer)) {
        std::perror(paths[i].c_str());
        failed = true;
      }
    }
  };
  std::vector<std::thread> threads;
  for (int i = 1; i < parallel; ++i)
    threads.emplace_back(copyNext);
  copyNext();
  for (std::thread& thread : threads)
    thread.join();
  if (failed)
    return 1;
  std::printf("%zu files\n", paths.size());
  return 0;
}
