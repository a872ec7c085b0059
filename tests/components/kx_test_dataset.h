// A dataset over a table file that writes under the engine's record and
// append locks, a data link that logs what it hears, and tables made for
// them: the fixtures the dataset tests drive the cursor with.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "components/kxcdataset.h"
#include "components/kxdatalink.h"
#include "components/kxdataset.h"
#include "components/kxstartup.h"
#include "engine/table/dbf4.h"
#include "engine/table/dbf4_locks.h"
#include "support/test_support.h"

namespace kx::test {

template <class Base>
class TableDataSetOf : public Base {
 public:
  explicit TableDataSetOf(const std::string& file_name, const std::string& name = "Table1") {
    this->SetName(name);
    this->SetDbfFileNameValue(file_name);
  }
  ~TableDataSetOf() override { this->CloseBeforeDestroy(); }

  bool refuse_locks = false;
  int writes = 0;

  using TKxDataSet::ActiveBuffer;
  using TKxDataSet::GetRecord;

  bool OpenDbfRunTime(const std::string& file_name) override {
    Use(file_name + " ALIAS " + this->Name());
    return DBFError == 0;
  }
  bool s_AppendWithLock() override { return Locked("s_AppendWithLock", ALock, kx::Append); }
  bool s_DeleteWithLock() override { return Locked("s_DeleteWithLock", RLock, kx::DeleteRec); }
  bool s_RestoreWithLock() override { return Locked("s_RestoreWithLock", RLock, kx::RecallRec); }
  bool s_ReplaceWithLock() override { return Locked("s_ReplaceWithLock", RLock, kx::Replace); }

 private:
  bool Locked(const char* caller, bool (*lock)(), void (*change)()) {
    if (!this->SelectThisArea(caller) || refuse_locks || !lock()) return false;
    change();
    Unlock();
    ++writes;
    return DBFError == 0;
  }
};

using TableDataSet = TableDataSetOf<TKxDataSet>;

// Logs each notification with the record the link's row shows.
class RecordingLink : public TKxDataLink {
 public:
  std::vector<std::string> log;

 protected:
  void ActiveChanged() override { log.push_back("active"); }
  void DataSetChanged() override { log.push_back("changed"); }
  void DataSetScrolled(int distance) override { log.push_back("scrolled " + std::to_string(distance)); }
  void EditingChanged() override { log.push_back("editing"); }
  void RecordChanged(TField* field) override { log.push_back(field ? "field " + field->FieldName() : "record"); }
};

struct TableField {
  const char* name;
  char type;
  uint8_t len, dec;
};

// A new table of the fields, with rows of values given as the engine's
// native texts (PutNativeText) in field order.
inline void MakeTable(const std::string& path, const std::vector<TableField>& table_fields,
                      const std::vector<std::vector<std::string>>& rows = {}) {
  std::vector<FieldRecord> fields;
  for (const TableField& table_field : table_fields) {
    FieldRecord field;
    field.Fldname = table_field.name;
    field.FieldType = table_field.type;
    field.FieldLen = table_field.len;
    field.FieldDec = table_field.dec;
    fields.push_back(field);
  }
  dbfRecord table;
  CreateDbf(table, path, static_cast<int32_t>(fields.size()), fields.data());
  ASSERT_EQ(0, DBFError) << EngineError();
  const uint8_t before = CurrentArea();
  Select(0);
  Use(path + " exclusive");
  ASSERT_EQ(0, DBFError) << EngineError();
  for (const auto& row : rows) {
    ClearRecord();
    for (size_t i = 0; i < row.size(); ++i) PutNativeText(*CurrentWorkArea(), static_cast<int>(i) + 1, row[i]);
    kx::Append();
    ASSERT_EQ(0, DBFError) << EngineError();
  }
  Use("");
  Select(before);
}

// The stored bytes of record n (1-based), the deleted flag first.
inline std::string StoredRecord(const std::string& path, int n) {
  const std::string bytes = ReadFileBytes(path);
  uint16_t header = 0, size = 0;
  std::memcpy(&header, bytes.data() + 8, 2);
  std::memcpy(&size, bytes.data() + 10, 2);
  return bytes.substr(header + static_cast<size_t>(n - 1) * size, size);
}

class KxDataSetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetEngine();
    KxComponentsStartup();
    AutoHalt = false;
    os::HeadlessUi().set_quiet(true);
  }
  void TearDown() override { ResetEngine(); }
  TempDir dir_;
};

}  // namespace kx::test
