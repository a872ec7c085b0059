// TKxFileDataSet and TKxDbf: the dataset over one table file with its memo
// file and production index. It creates a missing table from its stored
// field list, opens it shared or exclusive under its own alias, decides at
// each open whether the production index is used as it is or built again,
// and writes every change under the engine's record or append lock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "components/kxcdataset.h"
#include "engine/index/kxndx_format.h"
#include "engine/table/kxdbflow.h"

namespace kx {

enum TCreateIndexType : uint8_t { ciNotFound, ciAlways, ciVerifyHeader, ciNever };
enum MemoFieldType : uint8_t { mtNone, mtMemo, mtBlob };

// Retry set to true asks for another attempt at the lock.
using TKxLockFailedEvent = std::function<void(dataset::TComponent* sender, bool& retry)>;
using TBeforeMakeIndexEvent = std::function<void(const std::string& name, bool& can_make)>;
using TAfterMakeIndexEvent = std::function<void(const std::string& name)>;

// A field definition as read from a line, its numbers not yet cut to bytes.
struct TFieldDefinition {
  std::string Name;
  char Type = 'C';
  int Len = 0;
  int Dec = 0;
};

class TKxFileDataSet : public TKxCDataSet {
 public:
  explicit TKxFileDataSet(dataset::TComponent* owner = nullptr) : TKxCDataSet(owner) {}
  // Opens `table_name` at once; a whole word " EXCLUSIVE" in it opens exclusively.
  TKxFileDataSet(dataset::TComponent* owner, std::string table_name);
  ~TKxFileDataSet() override { CloseBeforeDestroy(); }

  // ---- Properties ------------------------------------------------------------------
  void SetDbfFileName(const std::string& name);
  bool Exclusive() const { return exclusive_; }
  void SetExclusive(bool on);
  TCreateIndexType CreateIndex() const { return create_index_; }
  void SetCreateIndex(TCreateIndexType policy) { create_index_ = policy; }
  bool CreateIfNotFound() const { return create_if_not_found_; }
  void SetCreateIfNotFound(bool on) { create_if_not_found_ = on; }
  bool AutoFixRecCount() const { return auto_fix_rec_count_; }
  void SetAutoFixRecCount(bool on) { auto_fix_rec_count_ = on; }
  // Two lines per tag: "TAG,D,U,key expression", then the FOR condition.
  dataset::TStringList& IndexList() { return index_list_; }
  TBeforeMakeIndexEvent OnBeforeMakeIndex;
  TAfterMakeIndexEvent OnAfterMakeIndex;
  TKxLockFailedEvent OnRLockFailedOnPost, OnALockFailedOnInsert, OnRLockFailedOnDelete, OnRLockFailedOnRestore;

  // ---- The stored field list ----------------------------------------------------------
  // One "name, type, length, decimals" line into a definition; false for a
  // placeholder ('X') and for numbers no field can hold.
  bool DefineFieldRecord(const std::string& line, TFieldDefinition& field);
  // Corrects a definition no table can have, with a warning; false when
  // its numbers stay outside what a table header holds.
  bool CheckFieldRecord(TFieldDefinition& field);
  bool CreateTheDatabase();

  // ---- Opening and indexes -------------------------------------------------------------
  bool OpenIndexes();
  int NumberOfIndexes() const { return index_list_.Count() / 2; }
  bool SetOrderToTag(const std::string& tag);
  void SetOrderTo(uint8_t order);
  bool SetIndexTo(const std::string& name);
  void CloseIndexes();
  void ClearIndexList();
  uint8_t CurrentOrder();
  std::string CurrentTag();
  uint8_t TagCount();
  std::string Mdx();
  void IndexInfo(std::vector<std::string>& lines);
  bool ValidKeyExpr(const std::string& expr);
  void Reindex();
  // `tags` ends with an empty tag name, as the index engine takes it.
  bool MakeIndex(const TTagInfo* tags, const std::string& name);
  bool IndexOn(const TTagInfo* tags, const std::string& name);
  bool IndexOnOne(const std::string& key_expr, const std::string& file_name);

  // ---- Searching ---------------------------------------------------------------------------
  bool Find(const std::string& key);
  bool FindExact(const std::string& key);
  bool FindNear(const std::string& key);
  bool Locate(const std::string& key_fields, const std::string& key_values, dataset::TLocateOptions options) override;

  // ---- Locks and other wrappers --------------------------------------------------------------
  bool ALock();
  bool FLock();
  bool RLock();
  void UnLock();
  void CommitDbf();
  void FlushDbf();
  std::string LUpdate();
  std::string Peek(uint8_t field_no, int32_t rec_no);
  void Poke(const std::string& value, uint8_t field_no, int32_t rec_no);
  void SetEncrypt(RecordCodingProc encrypt, RecordCodingProc decrypt);
  void ReplaceAllRecords();
  void ReplaceNoUpdate();
  int32_t CopyToDelimited(const std::string& file_name);

  // ---- Memo and BLOB fields ---------------------------------------------------------------
  // A reference > 0 names a memo, < 0 a BLOB in a kind-131 file, 0 nothing.
  void GetMField(const std::string& field_name, dataset::TStringList& lines);
  void SetMField(const std::string& field_name, const dataset::TStringList& lines);
  void _SetMField(const std::string& field_name, const dataset::TStringList& lines, bool oem);
  void ReadMemo(int32_t reference, dataset::TStringList& lines, bool oem);
  MemoFieldType GetMFieldType(const std::string& field_name);
  bool IsMemoEmpty(const std::string& field_name);
  void ClearMemoField(const std::string& field_name);
  int32_t GetBlobField(const std::string& field_name, void* buffer, uint16_t size);
  int32_t GetBlobNext(void* buffer, uint16_t size);
  void SetBlobField(const std::string& field_name, const void* buffer, uint16_t size);
  // Mode 1 reads the value; mode 2 writes a new one of `size` bytes, whose
  // reference the record gets, until _DestroyBlobDescriptor. False when no
  // descriptor was made.
  bool _CreateBlobDescriptor(const std::string& field_name, TKxStreamMode mode, int32_t size);
  void _DestroyBlobDescriptor();
  // The bytes copied; 0 after a report.
  int32_t BlobToFile(const std::string& field_name, const std::string& file_name);
  int32_t FileToBlob(const std::string& file_name, const std::string& field_name);
  std::unique_ptr<dataset::TStream> CreateBlobStream(dataset::TField& field, dataset::TBlobStreamMode mode) override;
  std::unique_ptr<dataset::TStream> CreateBlobStreamByName(const std::string& field_name,
                                                           dataset::TBlobStreamMode mode);
  double ActiveMemos();
  void PackMemoFile();

  // ---- Field lists for the designer -----------------------------------------------------------
  void GetStoredFieldList(dataset::TStringList& lines, bool sorted);
  // The open table's fields as "name, type, length, decimals" lines.
  void GetCurrentFieldList(dataset::TStringList& lines, bool sorted);
  // Column 1 from row 1, three rows per tag: "TAG,D,U", the key expression
  // and the FOR condition. An empty IndexList is first read from the MDX.
  void IndexListToGrid(dataset::TStringGrid& grid);
  void IndexGridToList(const dataset::TStringGrid& grid);

  // ---- Overrides ----------------------------------------------------------------------------------
  bool OpenDbfRunTime(const std::string& file_name) override;
  bool s_AppendWithLock() override;
  bool s_DeleteWithLock() override;
  bool s_RestoreWithLock() override;
  bool s_ReplaceWithLock() override;
  bool IsTableAlive() override { return !(InState(dataset::csDesigning) && exclusive_); }
  // At design time the stored field list becomes the open table's.
  void UpdateStoredFieldList() override;

 private:
  // The four writes: lock, change, unlock, with the event asked after a refusal.
  bool WriteWithLock(const char* caller, bool append, void (*change)(), const TKxLockFailedEvent& event,
                     const char* word);
  void OpenIndexesOfSelected();
  enum class LineKind { kField, kPlaceholder, kInvalid };
  LineKind ReadFieldLine(const std::string& line, TFieldDefinition& field);
  // The open clauses, with the switches the properties ask for.
  void UseTable(const std::string& file_name);
  // The policy the index files on disk leave of CreateIndex.
  TCreateIndexType IndexPolicyOnDisk(const std::string& mdx_name);
  std::vector<TTagInfo> TagArray() const;
  void BuildIndex(const std::string& mdx_name);
  // Memo text is in the page of the table's records.
  bool OemMemos() const;
  // The memo field's reference in the native record; 0 when n is 0.
  int32_t Reference(int n);
  bool writing_blob_ = false;  // _CreateBlobDescriptor began refreshing the controls

  TCreateIndexType create_index_ = ciNotFound;
  bool create_if_not_found_ = true, auto_fix_rec_count_ = false, exclusive_ = false;
  dataset::TStringList index_list_;
  RecordCodingProc decrypt_proc_ = nullptr, encrypt_proc_ = nullptr;
};

// A memo or BLOB field of the dataset's active record as a byte stream.
// bmRead reads the value the record refers to; any other mode writes a new
// value whose reference goes into the record when the stream is destroyed.
class TKxBlobStream : public dataset::TStream {
 public:
  TKxBlobStream(bool oem, dataset::TBlobField& field, dataset::TBlobStreamMode mode);
  ~TKxBlobStream() override;
  TKxBlobStream(const TKxBlobStream&) = delete;
  TKxBlobStream& operator=(const TKxBlobStream&) = delete;

  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int32_t Seek(int32_t offset, dataset::TSeekOrigin origin) override;

 private:
  // The field's reference in the active record area; null for a field
  // that is not a data field.
  uint8_t* Slot();

  dataset::TBlobField& field_;
  TKxDataSet& dataset_;
  dataset::TBlobStreamMode mode_;
  bool described_ = false;
  bool modified_ = false;
  bool opened_ = false;
};

// One row of the designer's index editor: a number and two texts.
struct TIndexItem {
  uint8_t Number = 0;
  std::string Text;
  std::string Text2;  // at most 100 characters
};
std::string IndexItem2Str(const TIndexItem& item);
TIndexItem Str2IndexItem(const std::string& text);

// The component programs place on their forms.
class TKxDbf : public TKxFileDataSet {
 public:
  using TKxFileDataSet::TKxFileDataSet;
  ~TKxDbf() override { CloseBeforeDestroy(); }
};

}  // namespace kx
