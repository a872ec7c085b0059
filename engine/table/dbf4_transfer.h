// Moving records between the selected table and another table or a text
// file: copies and appends between tables, fixed-width (SDF) and delimited
// text, the mail-merge data files of ten word processors, and the record
// and status listings on the printing unit's output device.
#pragma once

#include <cstdint>
#include <string>

#include "engine/common/kxcommon.h"
#include "engine/table/dbf4.h"

namespace kx {

enum WordProcessorType : uint8_t {
  WordPerfectA,
  WordPerfectB,
  WordStar2000,
  WordStarClassic,
  WordStar60,
  LeadingEdge,
  MSWord,
  MSWorks,
  Excel,
  AmiPro
};

// The area the engine opens the second table of a copy in.
inline constexpr uint8_t kTransferArea = 35;

// With a condition the copy starts at the current record and runs while it
// holds; without one it runs over the whole table from the top.
void CopyTo(const std::string& name, BoolFunc condition = nullptr);
// Source: a table file name, or an open in-memory table's name followed by
// " VIRTUAL FILE", " LINKED LIST", " VIRTUAL" or " LINKED".
void AppendFrom(const std::string& source, BoolFunc condition = nullptr);

// From the current record on; the name may end in " DELIMITED".
void CopyToSDF(const std::string& name);
// `routine` runs for each record before its line is built; it may change
// the native record, whose values are then written.
void CopyToMerge(const std::string& name, WordProcessorType type, Proc routine = nullptr);
int32_t CopyToDelimited(const std::string& name);
void AppendFromSDF(const std::string& name, BoolFunc condition = nullptr);
int32_t AppendFromDelimited(const std::string& name);
// Separator and quote of delimited text, and the size of the line buffer
// for reading (at least 2048); returns the size in force.
uint16_t SetAsciiDelimited(char separator, char quote, uint16_t size);

// Options " OFF " (no record numbers) and " NEXT n " (at most n records).
void List(const std::string& options = "");
void DisplayStatus();

// What the transfer commands share among themselves.
namespace transfer_detail {

struct DelimitedSettings {
  char separator = ',';
  char quote = '"';
  uint16_t buffer_size = 2048;
};
DelimitedSettings& Delimited();

// Sequential output to a file created exclusively (a file another open
// holds is never emptied). Errors are the DOS numbers; the first one sticks
// and later writes do nothing.
class TextFileWriter {
 public:
  ~TextFileWriter();
  int Create(const std::string& name);
  void Write(std::string_view bytes);
  // Writes what is buffered and closes; the first error of all.
  int Close();
  int error() const { return error_; }

 private:
  void Flush();
  os::File file_;
  std::string buffer_;
  uint64_t offset_ = 0;
  int error_ = 0;
};

// A whole text file read in; 0 or the DOS number.
int ReadWholeFile(const std::string& name, std::string* bytes);

// The area (1..35) holding the file as its table or as its memo file, 0
// when none does. Compared by device and inode.
uint8_t AreaHoldingTable(const std::string& name);
uint8_t AreaHoldingMemo(const std::string& name);

// The native record of one field (1-based) of an area.
uint8_t* NativeAt(WorkAreaType& area, int field);
std::string NativeText(WorkAreaType& area, int field);  // C and D
void SetNativeText(WorkAreaType& area, int field, std::string_view text);
int32_t NativeInt(WorkAreaType& area, int field);  // N/F without decimals, M
void SetNativeInt(WorkAreaType& area, int field, int32_t value);
double NativeDouble(WorkAreaType& area, int field);  // N/F with decimals
void SetNativeDouble(WorkAreaType& area, int field, double value);
// N or F as a double, whatever its native form.
double NativeNumber(WorkAreaType& area, int field);
void SetNativeNumber(WorkAreaType& area, int field, double value);

std::string TrimRight(std::string_view text);

// The layout of one kind of text line: CopyToSDF with " DELIMITED", or a
// merge format.
struct LineFormat {
  char quote = 0;           // 0: none
  std::string after_field;  // written after each field
  bool keep_after_last = false;
  std::string record_end;
  bool final_eof_mark = true;  // one $1A at the end of the file
  bool word_perfect = false;   // characters 128..255 written as WordPerfect codes
};
LineFormat DelimitedSdfFormat();
LineFormat MergeFormat(WordProcessorType type);
std::string MergeHeader(WordProcessorType type, const dbfRecord& table);
// The line of the area's current record; `native_values` when a per-record
// routine may have changed the native record.
std::string FormatLine(WorkAreaType& area, const LineFormat& format, bool native_values);
// Characters 128..255 as WordPerfect's four-byte codes.
std::string WordPerfectText(std::string_view text);

// The merge in progress: CopyToSDF reads it.
struct MergeRun {
  bool active = false;
  WordProcessorType type = WordPerfectA;
  Proc routine = nullptr;
};
MergeRun& Merge();

}  // namespace transfer_detail

}  // namespace kx
