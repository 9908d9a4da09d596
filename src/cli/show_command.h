#pragma once
// tvxconv show: a sheet file drawn as an SVG schematic, on standard output or into a file.

#include <cstddef>
#include <iosfwd>
#include <string>

namespace tvx {

class FileSystem;
class TextMeasurer;

struct ShowRequest {
  std::string Sheet;            // the sheet file, in either layout
  std::string Svg;              // the picture's file; empty: standard output
  std::ptrdiff_t Diagram = -1;  // only this diagram (from 0); -1: all
};

// Returns an exit status: 0 drawn, 1 the file could not be read or the picture written, 3 the file
// is no sheet or is broken.
// The help on show, --report and --json-changes, told after the usage text.
std::string PicturesUsageText();

int ShowSheet(const ShowRequest& request, std::ostream& out, std::ostream& err, FileSystem& files,
              TextMeasurer& measurer);

}  // namespace tvx
