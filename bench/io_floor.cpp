// The floor of a conversion run's input and output: for every .TVX file below a folder, read it
// whole, write the same bytes to a new file beside it, fsync, close and rename it over the
// original. Nothing is parsed. The benchmark compares tvxconv with this.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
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
  if (argc != 2) {
    std::fprintf(stderr, "usage: io_floor FOLDER\n");
    return 2;
  }
  std::vector<char> buffer;
  long files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(argv[1])) {
    if (!entry.is_regular_file() || entry.path().extension() != ".TVX")
      continue;
    if (!Copy(entry.path().string(), buffer)) {
      std::perror(entry.path().c_str());
      return 1;
    }
    ++files;
  }
  std::printf("%ld files\n", files);
  return 0;
}
