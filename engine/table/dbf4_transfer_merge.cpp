// The mail-merge data files of ten word processors: their separators,
// record ends and headers, and WordPerfect's codes for high characters.
#include "engine/table/dbf4_transfer.h"

namespace kx {

namespace transfer_detail {

namespace {

// Character set and character of codes 128..254, as set << 8 | character.
constexpr uint16_t kWordPerfectCodes[127] = {
    0x0126, 0x0147, 0x0129, 0x011D, 0x011F, 0x0121, 0x0123, 0x0127,  // 128
    0x012B, 0x012D, 0x012F, 0x0135, 0x0133, 0x0137, 0x011E, 0x0122,  // 136
    0x0128, 0x0125, 0x0124, 0x013D, 0x013F, 0x0141, 0x0145, 0x0149,  // 144
    0x018B, 0x013E, 0x0146, 0x0413, 0x040B, 0x040C, 0x040D, 0x040E,  // 152
    0x011B, 0x0131, 0x013B, 0x0143, 0x0139, 0x0138, 0x040F, 0x0410,  // 160
    0x0408, 0x0510, 0x0614, 0x0411, 0x0412, 0x0407, 0x0409, 0x040A,  // 168
    0x0300, 0x0301, 0x0302, 0x0309, 0x0310, 0x0328, 0x032C, 0x0323,  // 176
    0x031F, 0x031B, 0x0314, 0x0316, 0x0317, 0x0324, 0x0320, 0x030B,  // 184
    0x030D, 0x0311, 0x030F, 0x030E, 0x0308, 0x0312, 0x0326, 0x032A,  // 192
    0x0318, 0x0315, 0x031C, 0x031A, 0x0319, 0x0313, 0x031D, 0x032D,  // 200
    0x0329, 0x032B, 0x0327, 0x0325, 0x0321, 0x031E, 0x0322, 0x032E,  // 208
    0x032F, 0x030C, 0x030A, 0x0303, 0x0307, 0x0304, 0x0306, 0x0305,  // 216
    0x0801, 0x0117, 0x0806, 0x0821, 0x0824, 0x0825, 0x0819, 0x0829,  // 224
    0x082C, 0x0810, 0x0832, 0x0809, 0x0613, 0x082D, 0x080B, 0x0610,  // 232
    0x060E, 0x0601, 0x0603, 0x0602, 0x0700, 0x0701, 0x0608, 0x060D,  // 240
    0x0624, 0x061F, 0x0620, 0x0704, 0x0415, 0x0414, 0x0402,          // 248
};

// These byte strings hold zero bytes, so they must go through Bytes; read as plain C strings they
// would stop at the first zero.
constexpr char kWordPerfectBAfter[] = "\xDE\x31\x04\x00\x04\x00\x31\xDE\x0A";
constexpr char kWordPerfectBEnd[] = "\xDE\x34\x06\x00\x09\x00\x06\x00\x34\xDE\x0C";
constexpr char kWordPerfectBPrefix[] =
    "\xFF\x57\x50\x43\x1A\x00\x00\x00\x01\x0A\x00\x01\x00\x00\x00\x00\xFB\xFF\x00\x00\x00\x00\x00\x00\x00\x00"
    "\xDE\x62\x04\x00\x04\x00\x62\xDE";
constexpr char kWordPerfectBNamesEnd[] = "\x7E\xDE\x34\x06\x00\x00\x00\x06\x00\x34\xDE\x0C";

// Taking the array by reference keeps its size N, so embedded zeros survive and just the closing
// terminator is dropped. kWordPerfectBAfter has N = 10 and gives 9 bytes; through a char pointer
// it would give 3.
template <size_t N>
std::string Bytes(const char (&text)[N]) {
  return std::string(text, N - 1);
}

// The text of field n, counted from 1. Dates and memos come from the native record in either mode.
// The other types come from RecordBuffer unless native_values is set, which CopyToSDF does when a
// merge routine has run and may have changed the native values.
std::string NativeFieldText(WorkAreaType& area, int n, bool native_values) {
  const FieldRecord& f = area.Dbf.Fields[static_cast<size_t>(n - 1)];
  switch (f.FieldType) {
    case 'D':
      return NativeText(area, n);
    case 'M': {
      const int32_t block = NativeInt(area, n);
      // A memo's contents are not exported, just a word for the sign of its block number: 0 gives
      // "none", -5 "BLOB", 12 "MEMO".
      return block == 0 ? "none" : block < 0 ? "BLOB" : "MEMO";
    }
    default:
      break;
  }
  // FieldOffset already counts the deletion flag as position 0, so it indexes RecordBuffer without
  // adjustment.
  if (!native_values) return TrimRight(std::string_view(area.Dbf.RecordBuffer).substr(f.FieldOffset, f.FieldLen));
  switch (f.FieldType) {
    case 'C':
      return TrimRight(NativeText(area, n));
    case 'L':
      return NativeAt(area, n)[0] != 0 ? "T" : "F";
    case 'N':
    case 'F':
      return f.FieldDec > 0 ? PascalStr(NativeDouble(area, n), f.FieldLen, f.FieldDec)
                            : PascalStr(int64_t{NativeInt(area, n)}, f.FieldLen);
    default:
      return TrimRight(std::string_view(area.Dbf.RecordBuffer).substr(f.FieldOffset, f.FieldLen));
  }
}

}  // namespace

// The one run shared by CopyToMerge, which fills it, and CopyToSDF, which copies it on entry.
MergeRun& Merge() {
  static MergeRun run;
  return run;
}

std::string WordPerfectText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // Where char is signed, a high character would be negative and pass the test below as plain
    // ASCII.
    const uint8_t code = static_cast<uint8_t>(c);
    if (code < 128) {
      out += c;
    } else if (code == 255) {
      // Code page 437 puts a no-break space here, which the table lacks.
      out += ' ';
    } else {
      // The index stays within 0..126 because 255 was handled above. Code 129 takes entry 1,
      // 0x0147, and becomes the four bytes C0 01 47 C0.
      const uint16_t pair = kWordPerfectCodes[code - 128];
      out += '\xC0';
      out += static_cast<char>(pair >> 8);
      out += static_cast<char>(pair & 0xFF);
      out += '\xC0';
    }
  }
  return out;
}

LineFormat DelimitedSdfFormat() {
  LineFormat f;
  f.after_field = " ";
  f.record_end = "\n\r";
  return f;
}

// Cases change just what differs from LineFormat's defaults and the record end set first;
// WordStar60 changes nothing more.
LineFormat MergeFormat(WordProcessorType type) {
  LineFormat f;
  f.record_end = "\n\r";
  switch (type) {
    case WordPerfectA:
      f.after_field = "\x12\n";
      f.record_end = "\x05\n";
      // Keeps CopyToSDF from adding its closing $1A.
      f.final_eof_mark = false;
      f.word_perfect = true;
      break;
    case WordPerfectB:
      f.after_field = Bytes(kWordPerfectBAfter);
      // The last field gets its separator too, ahead of the record end.
      f.keep_after_last = true;
      f.record_end = Bytes(kWordPerfectBEnd);
      f.final_eof_mark = false;
      f.word_perfect = true;
      break;
    case WordStar2000:
      f.after_field = ",";
      break;
    case WordStar60:
      break;
    case LeadingEdge:
      f.after_field = "\\";
      break;
    case WordStarClassic:
    case MSWord:
    case MSWorks:
    case Excel:
    case AmiPro:
      f.quote = '"';
      f.after_field = ",";
      break;
  }
  return f;
}

// Written once, before the first record; empty for types other than these two. Fields NAME and
// CITY give MSWord the line NAME,CITY.
std::string MergeHeader(WordProcessorType type, const dbfRecord& table) {
  std::string header;
  if (type == MSWord) {
    for (size_t i = 0; i < table.Fields.size(); ++i) {
      if (i > 0) header += ',';
      header += table.Fields[i].Fldname;
    }
    header += "\r\n";
  } else if (type == WordPerfectB) {
    header = Bytes(kWordPerfectBPrefix);
    for (const auto& f : table.Fields) header += f.Fldname + "~";
    header += Bytes(kWordPerfectBNamesEnd);
  }
  return header;
}

std::string FormatLine(WorkAreaType& area, const LineFormat& format, bool native_values) {
  std::string line;
  for (int n = 1; n <= area.Dbf.FieldCount; ++n) {
    std::string text = NativeFieldText(area, n, native_values);
    // Must come before quotes and separators are added: the separators contain bytes above 127
    // that would be converted as well.
    if (format.word_perfect) text = WordPerfectText(text);
    if (format.quote != 0) line += format.quote;
    line += text;
    if (format.quote != 0) line += format.quote;
    // Three fields get two separators, or three with keep_after_last.
    if (n < area.Dbf.FieldCount || format.keep_after_last) line += format.after_field;
  }
  return line + format.record_end;
}

}  // namespace transfer_detail

void CopyToMerge(const std::string& name, WordProcessorType type, Proc routine) {
  transfer_detail::MergeRun& run = transfer_detail::Merge();
  run.active = true;
  run.type = type;
  run.routine = routine;
  // Resets the shared run however CopyToSDF ends, by early return or exception; otherwise the next
  // plain CopyToSDF would still run as a merge.
  struct Clear {
    ~Clear() { transfer_detail::Merge() = {}; }
  } clear;
  CopyToSDF(name);
}

}  // namespace kx
