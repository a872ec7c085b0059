// String lists, string grids and streams: the property and memo-text
// containers of the data classes (a table's field lines, index lines, memo
// lines), the designer's grid of index lines, and the abstract byte stream
// through which BLOB fields are read and written.
#pragma once

#include <algorithm>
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

// A grid of texts addressed by column and row, as a designer's editor shows
// them; row 0 is the heading row. A new grid is 5 by 5, every cell empty.
class TStringGrid {
 public:
  int ColCount() const { return static_cast<int>(columns_.size()); }
  int RowCount() const { return rows_; }
  void SetColCount(int count) { columns_.resize(static_cast<size_t>(std::max(count, 0)), Column(rows_)); }
  void SetRowCount(int count) {
    rows_ = std::max(count, 0);
    for (Column& column : columns_) column.resize(static_cast<size_t>(rows_));
  }
  // Outside the grid throws std::out_of_range.
  std::string& Cells(int col, int row) { return columns_.at(static_cast<size_t>(col)).at(static_cast<size_t>(row)); }
  const std::string& Cells(int col, int row) const {
    return columns_.at(static_cast<size_t>(col)).at(static_cast<size_t>(row));
  }

 private:
  using Column = std::vector<std::string>;
  int rows_ = 5;
  std::vector<Column> columns_ = std::vector<Column>(5, Column(5));
};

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
