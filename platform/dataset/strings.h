// String lists and streams: the property and memo-text containers of the
// data classes (a table's field lines, index lines, memo lines) and the
// abstract byte stream through which BLOB fields are read and written.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kx::dataset {

// An ordered list of single-byte strings. Text joins the lines with CR LF;
// SetText splits at CR LF, LF or CR, and a last line break adds no line.
class TStrings {
 public:
  int Count() const { return static_cast<int>(lines_.size()); }
  const std::string& operator[](int index) const { return lines_.at(static_cast<size_t>(index)); }
  void Put(int index, const std::string& line) { lines_.at(static_cast<size_t>(index)) = line; }
  void Add(const std::string& line) { lines_.push_back(line); }
  void Insert(int index, const std::string& line);
  void Delete(int index);
  void Clear() { lines_.clear(); }
  // Exact, case-sensitive match; −1 when absent.
  int IndexOf(std::string_view line) const;
  std::string Text() const;
  void SetText(std::string_view text);
  const std::vector<std::string>& Lines() const { return lines_; }
  bool operator==(const TStrings& other) const { return lines_ == other.lines_; }

 private:
  std::vector<std::string> lines_;
};

using TStringList = TStrings;

enum TSeekOrigin : uint8_t { soFromBeginning, soFromCurrent, soFromEnd };

// A byte stream. Read and Write return the bytes moved (0 at the end or on
// failure); Seek returns the new position, or −1 when it cannot move.
class TStream {
 public:
  virtual ~TStream() = default;
  virtual int32_t Read(void* buffer, int32_t count) = 0;
  virtual int32_t Write(const void* buffer, int32_t count) = 0;
  virtual int32_t Seek(int32_t offset, TSeekOrigin origin) = 0;

  int32_t Position() { return Seek(0, soFromCurrent); }
  int32_t Size();
  // Reads from the current position to the end.
  std::string ReadRest();
  // Writes all of text; false when the stream took less.
  bool WriteAll(std::string_view text);
};

// A stream over bytes held in memory.
class TMemoryStream : public TStream {
 public:
  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int32_t Seek(int32_t offset, TSeekOrigin origin) override;
  const std::string& Bytes() const { return bytes_; }

 private:
  std::string bytes_;
  size_t position_ = 0;
};

}  // namespace kx::dataset
