#include "run/protocol_file.h"

#include <array>
#include <cstdint>
#include <memory>
#include <random>

#include "base/errors.h"
#include "base/file_system.h"
#include "base/os_codes.h"
#include "base/paths.h"

namespace tvx {

namespace {

// The characters of the bytes 0x80 to 0xBF. The code page assigns nothing to 0x98; it stands for
// U+0098 here, so that a name holding that byte still comes back whole.
// The bytes 0xC0 to 0xFF are the letters А to я, U+0410 to U+044F, in order.
constexpr std::array<char16_t, 64> kHighHalf = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // B8
};

char ToCp1251(char32_t c) {
  if (c < 0x80)
    return static_cast<char>(c);
  if (c >= 0x0410 && c <= 0x044F)
    return static_cast<char>(0xC0 + (c - 0x0410));
  for (std::size_t i = 0; i < kHighHalf.size(); ++i) {
    if (kHighHalf[i] == c)
      return static_cast<char>(0x80 + i);
  }
  return '?';
}

bool IsContinuation(unsigned char b) {
  return (b & 0xC0) == 0x80;
}

// Decodes one character at `pos`; returns its length, or 0 for a broken sequence (an overlong
// form, a surrogate, a value past U+10FFFF, a missing continuation byte).
std::size_t DecodeOne(std::string_view s, std::size_t pos, char32_t& c) {
  const auto b0 = static_cast<unsigned char>(s[pos]);
  std::size_t len = 0;
  char32_t min = 0;
  if (b0 < 0x80) {
    c = b0;
    return 1;
  } else if ((b0 & 0xE0) == 0xC0) {
    len = 2, c = b0 & 0x1Fu, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, c = b0 & 0x0Fu, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, c = b0 & 0x07u, min = 0x10000;
  } else {
    return 0;
  }
  if (s.size() - pos < len)
    return 0;
  for (std::size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(s[pos + i]);
    if (!IsContinuation(b))
      return 0;
    c = (c << 6) | (b & 0x3Fu);
  }
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
    return 0;
  return len;
}

void AppendUtf8(char32_t c, std::string& out) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

constexpr std::size_t kMaxBaseInTemporary = 200;  // room for the rest in a 255-byte name
constexpr int kMaxNameAttempts = 100;

void CheckCode(int code) {
  if (code != 0)
    throw IoError(code);
}

}  // namespace

std::string Utf8ToCp1251(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    char32_t c = 0;
    const std::size_t len = DecodeOne(utf8, pos, c);
    if (len == 0) {
      out.push_back('?');
      ++pos;
    } else {
      out.push_back(ToCp1251(c));
      pos += len;
    }
  }
  return out;
}

std::string Cp1251ToUtf8(std::string_view cp1251) {
  std::string out;
  out.reserve(cp1251.size() * 2);
  for (const char ch : cp1251) {
    const auto b = static_cast<unsigned char>(ch);
    if (b < 0x80) {
      out.push_back(ch);
    } else if (b < 0xC0) {
      AppendUtf8(kHighHalf[b - 0x80], out);
    } else {
      AppendUtf8(0x0410 + (b - 0xC0), out);
    }
  }
  return out;
}

void WriteProtocolFile(FileSystem& files, const std::string& path, std::string_view utf8Text,
                       ProtocolEncoding encoding) {
  WriteFileReplacing(files, path,
                     encoding == ProtocolEncoding::Utf8WithBom
                         ? "\xEF\xBB\xBF" + std::string(utf8Text)
                         : Utf8ToCp1251(utf8Text));
}

void WriteFileReplacing(FileSystem& files, const std::string& path, std::string_view bytes) {
  // A link the user chose stays a link: its file is replaced.
  std::string target = path;
  if (FileInfo there; files.Stat(path, there) == oscode::kOk && there.IsRegular)
    CheckCode(files.RealPath(path, target));
  std::string folderPath;
  std::string name;
  SplitLastName(target, folderPath, name);
  int code = oscode::kOk;
  const std::unique_ptr<FolderHandle> folder = files.OpenFolder(folderPath, code);
  if (folder == nullptr)
    throw IoError(oscode::OrOther(code));
  // A file replaced keeps its permission bits; a new one is readable for all, as a text file
  // the user saves usually is.
  std::uint32_t mode = 0644;
  if (FileInfo old; folder->Stat(name, old) == oscode::kOk && old.IsRegular)
    mode = old.Mode & 07777;
  std::random_device random;
  std::string temporary;
  std::unique_ptr<FileHandle> file;
  for (int attempt = 1; file == nullptr; ++attempt) {
    // Appended piece by piece: GCC 12 warns of overlapping copies in "." + std::string.
    temporary.assign(1, '.');
    temporary.append(name, 0, kMaxBaseInTemporary);
    temporary += '.';
    temporary += std::to_string(random());
    temporary += ".tmp";
    file = folder->CreateNew(temporary, mode, code);
    if (file == nullptr &&
        (oscode::CodeClass(code) != oscode::kFileExists || attempt >= kMaxNameAttempts)) {
      throw IoError(oscode::OrOther(code));
    }
  }
  // The new text under its own name, whole and on the disk, before one rename puts it in place:
  // whatever fails on the way (a full disk), the file chosen stays as it was.
  code = file->Write(bytes.data(), bytes.size());
  if (code == oscode::kOk)
    code = file->Sync();
  const int closed = file->Close();
  file.reset();
  if (code == oscode::kOk)
    code = closed;
  if (code == oscode::kOk)
    code = folder->Rename(temporary, name);
  if (code != oscode::kOk) {
    folder->Remove(temporary);
    throw IoError(code);
  }
  // The protocol is in place; a folder that cannot be forced to the disk keeps it there all the
  // same, and a crash would at worst bring the older file back whole.
  folder->Sync();
}

}  // namespace tvx
