// Writes a deterministic tree of old-layout sheet files for the conversion benchmark:
//   make_sheets tree DIR FILES FOLDERS BYTES   FILES sheets of about BYTES each in FOLDERS folders
//   make_sheets big FILE ELEMENTS               one sheet of ELEMENTS elements
// Every sheet needs the data adjustment (passes A to D), so the benchmark runs the whole path.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// "TALVIR * СХЕМА-ФАЙЛ 2007-2010" in code page 1251.
const char kHeader[] = "TALVIR * \xD1\xD5\xC5\xCC\xC0-\xD4\xC0\xC9\xCB 2007-2010";
const char kAction[] = "\xC4\xE5\xE9\xF1\xF2\xE2\xE8\xE5";  // a Cyrillic word

// A small deterministic generator, so that every machine gets the same files.
struct Lcg {
  std::uint32_t state;
  std::uint32_t Next(std::uint32_t bound) {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) % bound;
  }
};

void WriteSheet(const std::string& path, std::int64_t elements, std::int64_t perDiagram,
                std::uint32_t seed) {
  std::ofstream out(path, std::ios::binary);
  const std::int64_t diagrams = (elements + perDiagram - 1) / perDiagram;
  out << kHeader << "\r\n";
  out << diagrams << ' ' << elements << " \xCB\xE8\xF1\xF2," << seed
      << ",,,01.09.2010,\"\"\"MS Sans Serif\"\",204,8,0,0\"\r\n";
  for (std::int64_t d = 0; d < diagrams; ++d) {
    out << (d % 4 == 0 ? 2 : 0) << ' ' << d + 1 << ' ' << kAction << ",,," << (d % 2 ? "F" : "")
        << "\r\n";
  }
  Lcg rng{seed};
  static const int kKinds[] = {6, 8, 12, 24, 32, 35, 3, 0, 25, 13};
  for (std::int64_t e = 0; e < elements; ++e) {
    const std::int64_t d = e / perDiagram;
    const bool lastInDiagram = e % perDiagram == perDiagram - 1 || e == elements - 1;
    const int kind = kKinds[rng.Next(10)];
    const int extent = static_cast<int>(rng.Next(40)) + 2;
    const int extTop = rng.Next(2) ? 0 : -extent;
    out << kind << ' ' << rng.Next(2000) << ' ' << rng.Next(3000) << " 0 " << extTop << ' '
        << extent * 2 << ' ' << extent << ' ' << extent * 2 << ' ' << (lastInDiagram ? -1 : e + 1)
        << ' ' << (e % 7 == 3 && !lastInDiagram ? e + 1 : -1) << " -1 " << d << ' ';
    out << '"' << kAction << ' ' << e << "\",x" << rng.Next(100) << ",,,,,";
    if (kind == 32) {
      out << "\"a1,b,\"\"c d\"\"\"";
    } else {
      out << "y";
    }
    out << ",Z\r\n";
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "tree" && argc == 6) {
    const std::string dir = argv[2];
    const long files = std::atol(argv[3]);
    const long folders = std::atol(argv[4]);
    const long bytes = std::atol(argv[5]);
    const std::int64_t elements = bytes / 67;  // about 67 bytes per element line
    for (long f = 0; f < files; ++f) {
      const std::string folder = dir + "/folder" + std::to_string(f % folders);
      std::filesystem::create_directories(folder);
      WriteSheet(folder + "/sheet" + std::to_string(f) + ".TVX", elements, 60,
                 static_cast<std::uint32_t>(f + 1));
    }
    return 0;
  }
  if (mode == "big" && argc == 4) {
    WriteSheet(argv[2], std::atoll(argv[3]), 1000, 7);
    return 0;
  }
  std::fprintf(stderr, "usage: make_sheets tree DIR FILES FOLDERS BYTES | big FILE ELEMENTS\n");
  return 2;
}
