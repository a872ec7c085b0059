// CopyTo: a new table with the selected table's structure, filled with its
// records (and their memos) through the engine's second area.
#include "engine/table/dbf4_transfer.h"

namespace kx {

namespace {

using namespace transfer_detail;

// The memo file CreateDbf would make beside `name`.
std::string TargetMemoName(const std::string& name) {
  uint8_t version = DefaultKXMemoType;
  if (CustomFileID != 0 && CustomFileWithMemo != 0) version = CustomFileWithMemo;
  return ReplaceExt(name, MemoExtension(MemoKindOfVersion(version)));
}

// Frees the second area and selects the source again on every way out,
// keeping the first error.
class TransferAreaGuard {
 public:
  explicit TransferAreaGuard(uint8_t source) : source_(source) {}
  ~TransferAreaGuard() {
    KeepFirstError keep;
    SaveAndRestore<bool> no_halt(&AutoHalt, false);
    Selected = kTransferArea;
    if (CurrentWorkArea() != nullptr) Use("");
    Selected = source_;
  }

 private:
  uint8_t source_;
};

}  // namespace

void CopyTo(const std::string& name, BoolFunc condition) {
  EngineCall call("CopyTo");
  if (NotInUseError(call.tag())) return;
  const uint8_t source_number = Selected;
  WorkAreaType& source = *CurrentWorkArea();
  const std::string tag = "[CopyTo(" + name + ")]";
  if (source.Dbf.IsLinkedList && source.Dbf.FieldCount == 0) {
    SetError(1100, "Virtual file has no structure to copy. " + tag);
    return;
  }
  if (source.Dbf.HasMemo && MemoRoutines.CopyMemo == nullptr) {
    SetError(220, "Memo unit is not linked into this program. " + tag);
    return;
  }
  const std::string target = AddExt(FExpand(Trim(name)), "DBF");
  // Every open area counts, the source's own included: creating the target
  // would empty the file an area is reading, or its memo file.
  if (AreaHoldingTable(target) != 0) {
    call.fail(214, "File: " + target + " is already in use.");
    return;
  }
  const bool memo_wanted = [&] {
    for (const auto& f : source.Dbf.Fields)
      if (f.FieldType == 'M') return true;
    return false;
  }();
  if (memo_wanted && AreaHoldingMemo(TargetMemoName(target)) != 0) {
    call.fail(214, "File: " + TargetMemoName(target) + " is already in use.");
    return;
  }
  if (os::FileExists(target) && !SafetyConfirm("Overwrite " + target)) return;
  {
    dbfRecord created;
    CreateDbf(created, target, source.Dbf.FieldCount, source.Dbf.Fields.data());
    if (DBFError != 0) return;
  }

  TransferAreaGuard guard(source_number);
  Selected = kTransferArea;
  Use(target + " ALIAS ?COPYTO? EXCLUSIVE");
  if (DBFError != 0) return;
  WorkAreaType& copy = *CurrentWorkArea();
  Selected = source_number;

  if (condition == nullptr)
    GoTop();
  else
    Skip(0);
  if (DBFError != 0) return;
  bool go_on = condition == nullptr || condition();
  while (go_on && !dEOF() && DBFError == 0) {
    // The record text moves as it is: a value the native record cannot
    // hold (a 12-digit number, say) would come back changed.
    copy.Dbf.RecordBuffer = source.Dbf.RecordBuffer;
    ExportData(copy);
    if (source.Dbf.HasMemo) {
      Selected = kTransferArea;
      for (int n = 1; n <= source.Dbf.FieldCount; ++n) {
        if (source.Dbf.Fields[static_cast<size_t>(n - 1)].FieldType != 'M') continue;
        const int32_t block = NativeInt(source, n);
        SetNativeInt(copy, n, block == 0 ? 0 : MemoRoutines.CopyMemo(source_number, block));
        if (DBFError != 0) break;
      }
      Selected = source_number;
      if (DBFError != 0) return;
      ImportData(copy, true);
    }
    AppendDbf(copy.Dbf);
    if (DBFError != 0) return;
    Skip(1);
    if (DBFError != 0) return;
    if (condition != nullptr) go_on = condition();
  }
}

}  // namespace kx
