// The engine for C++ programs: tables, records, locks, orders and memos as
// objects, errors as exceptions.
//
// Thread rules: one kx::Engine per process, and every call from the thread
// that made it. The engine keeps one current table and one error state for
// the whole process; a second Engine, or a call from another thread, is not
// supported (a second Engine while one lives throws kx::Error).
//
// Texts are UTF-8: values, memos, field and tag names, keys and
// expressions are turned to and from the code page the table stores them
// in (its language byte names it; a table that names none is taken as
// CP1252). A character that page cannot hold, or malformed UTF-8, throws
// kx::Error naming it, and nothing is written. BLOBs and RawText are bytes
// as stored. Dates are "YYYYMMDD", empty for a blank date.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kx {

// Every failed call throws this; the engine is left usable.
class Error : public std::runtime_error {
 public:
  Error(int code, const std::string& text, const std::string& file)
      : std::runtime_error(text), code_(code), file_(file) {}
  int code() const { return code_; }                 // the engine's error code
  std::string text() const { return what(); }        // the engine's error text
  const std::string& file() const { return file_; }  // the table it concerns, when one

 private:
  int code_;
  std::string file_;
};

// Starts the engine, with errors recorded rather than halting the program;
// its end closes every table still open.
class Engine {
 public:
  Engine();
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;
};

enum class Access { kShared, kExclusive, kReadOnly };

struct FieldDef {
  std::string name;
  char type = 'C';  // C, N, F, D, L, M
  int length = 0;
  int decimals = 0;
};

struct TagDefinition {
  std::string name;
  std::string key;     // an xBase expression
  std::string filter;  // FOR expression, empty for every record
  bool descending = false;
  bool unique = false;
  char key_type = 0;  // C, N or D, as Table::OrderTag reads it
};

// A field by its number (1 on) or its name.
class FieldRef {
 public:
  FieldRef(int number) : number_(number) {}
  FieldRef(const char* name) : name_(name) {}
  FieldRef(std::string_view name) : name_(name) {}
  FieldRef(const std::string& name) : name_(name) {}
  int number() const { return number_; }
  const std::string& name() const { return name_; }

 private:
  int number_ = 0;
  std::string name_;
};

class Table;

// Holds a lock while it lives (Table::LockRecord and the others). Its end
// releases the table's locks.
class LockGuard {
 public:
  LockGuard(LockGuard&& other) noexcept : table_(other.table_) { other.table_ = nullptr; }
  LockGuard& operator=(LockGuard&&) = delete;
  ~LockGuard();

 private:
  friend class Table;
  explicit LockGuard(Table* table) : table_(table) {}
  Table* table_;
};

// An open table in a work area of its own; its end closes it.
class Table {
 public:
  // The alias is the file's name unless one is given; two open tables
  // need different ones.
  static Table Open(const std::string& file, Access access = Access::kShared, const std::string& alias = "");
  // A new table in CP1252. An existing one is an error unless `replace`
  // is given.
  static void Create(const std::string& file, const std::vector<FieldDef>& fields, bool replace = false);

  Table(Table&& other) noexcept;
  Table& operator=(Table&& other) noexcept;
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;
  ~Table();
  void Close();

  const std::string& file() const { return file_; }
  int CodePage() const;  // the page its bytes are stored in: 437 or 1252
  std::vector<FieldDef> fields() const;
  int FieldNumber(const FieldRef& field) const;  // throws for an unknown name
  int32_t count() const;                         // records in the file
  int32_t recno() const;
  bool eof() const;
  bool bof() const;
  bool deleted() const;

  // Moves in the current order.
  void GoTop();
  void GoBottom();
  void Go(int32_t recno);
  void Skip(int32_t count = 1);

  // The current record's values as read.
  std::string Text(const FieldRef& field) const;  // trailing blanks removed; a memo's text
  // The bytes Text decodes, as the table (or for a memo, the memo file)
  // stores them: for reading in a page other than the table's own.
  std::string RawText(const FieldRef& field) const;
  double Number(const FieldRef& field) const;
  bool Logical(const FieldRef& field) const;
  std::string Date(const FieldRef& field) const;  // YYYYMMDD, empty when blank
  std::string Memo(const FieldRef& field) const;  // text of an M field
  std::string Blob(const FieldRef& field) const;  // its bytes as stored

  // Changes to the current record, written by Replace or Append. A value
  // the field cannot hold (a number too wide, a date that is no date)
  // throws, and the field keeps its value.
  void SetText(const FieldRef& field, std::string_view text);
  void SetNumber(const FieldRef& field, double value);
  void SetLogical(const FieldRef& field, bool value);
  void SetDate(const FieldRef& field, std::string_view yyyymmdd);
  void SetMemo(const FieldRef& field, std::string_view text);
  void SetBlob(const FieldRef& field, std::string_view bytes);

  // A shared table needs LockAppend (or LockFile) for Append and
  // LockRecord for Replace, Delete and Recall.
  void Blank();    // clears the values to be appended; one not set is stored blank
  void Append();   // the values set as a new record, which becomes current
  void Replace();  // the values set into the current record
  void Delete();
  void Recall();
  [[nodiscard]] LockGuard LockRecord();
  [[nodiscard]] LockGuard LockFile();
  [[nodiscard]] LockGuard LockAppend();
  void Unlock();

  // Orders: the production index's tags, opened when first needed; "" for
  // the physical order.
  std::vector<std::string> Tags() const;
  void SetOrder(const std::string& tag);
  // The definition of the tag of the current order; its name empty in the
  // physical order.
  TagDefinition OrderTag() const;
  // The first record whose key equals (for texts: begins with) the key
  // text in the current order (a date as YYYYMMDD); false, at the end, when
  // none does.
  bool Seek(const std::string& key);
  // Builds a tag into the production index and makes it the order; the
  // progress routine is called with (step, steps) and must not throw.
  void Index(const TagDefinition& tag, const std::function<void(int, int)>& progress = {});
  void Reindex();
  // Removes the deleted records and rebuilds the indexes; the table must
  // be open exclusive.
  void Pack();

  // Only records for which the expression holds are visited; "" for all.
  void SetFilter(const std::string& expression);
  // Moves forward end, at eof(), on the first record for which the
  // expression fails; "" for no such end.
  void SetWhile(const std::string& expression);
  // Whether moves pass over deleted records; for every table of the
  // process, off at start.
  static void HideDeleted(bool hide);

  // Every record in the current order, from the top: the table itself,
  // positioned on each in turn.
  class Iterator {
   public:
    Table& operator*() const { return *table_; }
    Iterator& operator++();
    bool operator!=(const Iterator& other) const;
    bool operator==(const Iterator& other) const { return !(*this != other); }

   private:
    friend class Table;
    explicit Iterator(Table* table) : table_(table) {}
    Table* table_;
  };
  Iterator begin();
  Iterator end() { return Iterator(nullptr); }

 private:
  Table(uint8_t area, std::string file, Access access) : area_(area), file_(std::move(file)), access_(access) {}
  friend class LockGuard;
  void Enter() const;                    // selects the table's area
  void Check() const;                    // throws the engine's error, if one
  int Resolve(const FieldRef& f) const;  // Enter, then the field's number
  LockGuard Locked(bool ok);
  bool OpenProductionIndex() const;  // false when the table has none

  uint8_t area_ = 0;
  std::string file_;
  Access access_ = Access::kShared;
};

}  // namespace kx
