// The message table and the routines that raise or show its texts.
#include "components/kxmsg.h"

#include <algorithm>
#include <iterator>

#include "engine/common/kxcommon.h"
#include "platform/os/ui.h"

namespace kx {

namespace {

// The texts are string literals, which live as long as the program, so an entry can hold a bare
// pointer.
struct TableEntry {
  int id;
  const char* text;
};

// Errors from 57344, warnings from 57600, strings from 57856. Most are
// raised nowhere here; they keep their ids and texts for programs that do.
constexpr TableEntry kMessages[] = {
    {57344, "Error (debug)"},
    {57345, "Cannot perform this operation on an open dataset"},
    {57346, "Field '%s' cannot be a calculated field"},
    {57347, "Field '%s' is not of the expected type"},
    {57348, "Field '%s' not found"},
    {57349, "Field name missing"},
    {57350, "Duplicate field name '%s'"},
    {57351, "Invalid field name '%s'"},
    {57352, "Invalid field type '%s' for '%s'"},
    {57353, "Field index out of range"},
    {57354, "Dataset not in edit or insert mode"},
    {57355, "Cannot perform this operation on a closed dataset"},
    {57356, "Cannot modify a read-only dataset"},
    {57357, "Field '%s' must have a value"},
    {57358, "Cannot perform this operation on an empty dataset"},
    {57359, "Wrong database name (must be alphanumeric):\r\n'%s' [SetDbfName]"},
    {57360, "Not enough memory to open a virtual file"},
    {57361, "'%s'\r\nis not a valid file name, or cannot write to disk"},
    {57362, "'%s'\r\nis not a valid key expression"},
    {57363, "Cannot add more than %d indexes to the list."},
    {57364, "Database is not open"},
    {57365, "Field '%s' not in '%s'"},
    {57366, "'%s()' expects field '%s' to be of type:\r\n'%s'.'%s' actually is: '%s'"},
    {57367, "User buffer size doesn't match internal DBF buffer size"},
    {57368, "Push/Pop stack is empty"},
    {57369, "Not enough memory to Push a record"},
    {57370, "Too many columns in grid"},
    {57371,
     "Data for '%s' is invalid, there may be problems at runtime.\r\nPlease check if the data matches the "
     "mask you have specified."},
    {57600, "Warning (debug)"},
    {57601, "Could not create '%s'"},
    {57602, "This field cannot be left empty!"},
    {57603,
     "The first 10 characters of Name property\r\nmust be unique, since this part\r\nof the name is used as an "
     "ALIAS."},
    {57604, "DbfFieldList is Nil trying to create a database"},
    {57605, "FieldList.Count is <= 0 trying to create a database"},
    {57606, "Cannot open:\r\n'%s'\r\nError no: '%s'\r\n'%s'"},
    {57607, "DBF file name or alias may contain alphanumeric characters and underscores only"},
    {57608, "Could not open the database and get field info:\r\n'%s'"},
    {57609, "Index file name must be unique"},
    {57610, "'%s'\r\nis not a valid filename, or you cannot write into the specified directory"},
    {57611, "'%s' is not a valid index file"},
    {57612, "Could not open index and get key expression for:\r\n'%s'\r\n Error '%s' '%s'"},
    {57613, "Key expression for:\r\n'%s'\r\nis not valid"},
    {57614, "Specify DataSource before using DataField"},
    {57615, "DataSource not specified"},
    {57616, "Wrong field type, should be 'C','L','N','F' or 'D'"},
    {57617, "Unknown field, please click on down\r\narrow button to pick up from the list"},
    {57618,
     "Attempt to open the database:\r\n'%s'('%s') failed.\r\nChanges in index key expressions will not "
     "be\r\nvalidated, and error checking will happen only at run time"},
    {57619, "Invalid Date '%s' specified (Field: %s)"},
    {57620, "Lock failed [%s]"},
    {57856, "String (debug)"},
    {57857, "true"},
    {57858, "false"},
    {57859, "yes"},
    {57860, "no"},
    {57862, "Restore Record ?"},
    {57863, "Delete Record ?"},
    {57864, "Go to first record"},
    {57865, "Go to prior record"},
    {57866, "Go to next record"},
    {57867, "Go to last record"},
    {57868, "Insert a record"},
    {57869, "Delete/Restore record"},
    {57870, "Edit record"},
    {57871, "Save changes"},
    {57872, "Cancel edit"},
    {57873, "Refresh record"},
    {57874, "Invalid input value.\r\nChanges in this data field will be discarded"},
};

// One setting for the whole program. Warn reads it and SilentMode changes it; the error routines
// do not look at it.
TKxSilentMode g_silent_mode = smOff;

// The argument's own type decides how it is written, not the letter in the format, so a number
// given for %s still prints as a number.
std::string ArgText(const FormatArg& arg) {
  if (const auto* text = std::get_if<std::string>(&arg)) return *text;
  return IntToStr(std::get<int64_t>(arg));
}

// Every mode except smOff drops the text without a trace, and the caller is not told.
void Warn(const std::string& text) {
  if (g_silent_mode == smOff) os::Ui().ShowMessage(text);
}

}  // namespace

const std::vector<int>& KxMessageIds() {
  // The list is built once, on the first call, in table order. Later calls return a reference to
  // the same vector.
  static const std::vector<int> ids = [] {
    std::vector<int> all;
    for (const TableEntry& m : kMessages) all.push_back(m.id);
    return all;
  }();
  return ids;
}

// An id that is not in the table, such as 57861, gives an empty string and no error, so a mistyped
// id shows up as a blank message. Found texts are converted from the OEM character set on each
// call.
std::string kxLoadStr(int id) {
  const auto found =
      std::find_if(std::begin(kMessages), std::end(kMessages), [id](const TableEntry& m) { return m.id == id; });
  return found == std::end(kMessages) ? std::string() : kxOemToAnsi(found->text);
}

std::string kxFmtLoadStr(int id, const std::vector<FormatArg>& args) { return Format(kxLoadStr(id), args); }

// Replaces each %s or %d with the next argument in order: "Field '%s' not in '%s'" with AGE and
// CUST gives "Field 'AGE' not in 'CUST'". Inserted text is not scanned again, so a percent sign
// inside an argument is kept as it is.
std::string Format(const std::string& format, const std::vector<FormatArg>& args) {
  std::string out;
  size_t next = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    // A percent sign at the very end has no letter after it and is copied as it stands. The test
    // also keeps the read of the next character within the string.
    if (c != '%' || i + 1 == format.size()) {
      out += c;
      continue;
    }
    const char kind = format[++i];
    if (kind == '%') {
      out += '%';
    } else if (kind == 's' || kind == 'd') {
      // With too few arguments the placeholder vanishes, and arguments left over are ignored.
      // Neither case fails.
      if (next < args.size()) out += ArgText(args[next++]);
    } else {
      // Widths are not understood: "%5d" comes out unchanged and uses up no argument.
      out += '%';
      out += kind;
    }
  }
  return out;
}

// Errors are thrown whatever the silent mode is, so control does not come back to the caller. The
// warnings below return after showing their text, or at once when silenced.
void KxError(int id) { throw EKestrixError(kxLoadStr(id)); }
void KxErrorFmt(int id, const std::vector<FormatArg>& args) { throw EKestrixError(kxFmtLoadStr(id, args)); }

void KxWarning(int id) { Warn(kxLoadStr(id)); }
void KxWarningFmt(int id, const std::vector<FormatArg>& args) { Warn(kxFmtLoadStr(id, args)); }
// Takes the format itself in place of a table id, for texts such as the field correction notice
// that have no entry.
void KxWarningRaw(const std::string& format, const std::vector<FormatArg>& args) { Warn(Format(format, args)); }

// Returns the mode in force before the call, so a caller can silence warnings, do its work and
// pass the old value back. smGet only asks and changes nothing.
TKxSilentMode SilentMode(TKxSilentMode mode) {
  const TKxSilentMode current = g_silent_mode;
  if (mode != smGet) g_silent_mode = mode;
  return current;
}

// These four names end in the same SetAutoHalt call and pass its result through.
bool SetAutoHaltOff() { return SetAutoHalt(false); }
bool SetAutoHaltOn() { return SetAutoHalt(true); }
bool Set_AutoHalt_OFF() { return SetAutoHaltOff(); }
bool Set_AutoHalt_ON() { return SetAutoHaltOn(); }

}  // namespace kx
