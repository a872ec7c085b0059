// Filters, while scopes and relations of a work area, and the commands that
// search or add up a field: Locate/Continue, LocateValid, Count, Sum, the raw
// text Search, and Peek/Poke, the field bytes by record number with their
// one read cache for the whole program. All act on the selected area.
//
// Contracts: each clears DBFError and reports through SetError (215 for a
// free area, 220 for a field or expression it cannot use, and "KXParser
// unit not linked in" for an expression without the expression unit).
// Only Poke writes, and it needs the lock a Replace would.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "engine/common/kxcommon.h"

namespace kx {

// ---- Filter, while scope, relation ----------------------------------------

// An expression text (blank removes the filter) or a routine (nullptr
// removes it); setting one clears the other. Takes effect at the next move.
void Set_Filter_To(const std::string& text);
void Set_Filter_ToCB(BoolFunc routine);
bool IsFilterOn();  // a filter expression or routine is set
// Like the filter; a skip stops at the first record outside the scope.
void Set_While_To(const std::string& text);
void Set_While_ToCB(BoolFunc routine);
bool IsWhileOn();
bool RecordInWhileRange();  // the current record is inside the scope (true without one)
// The routine runs once now and after every move of the area.
void Set_Relation_To(Proc routine);
// Runs the selected area's relation: the area, the index engine's Found flag
// and the relation are put back on every way out; a routine that moved its
// own area is error 224.
void RunRelation();

// ---- Field searches --------------------------------------------------------

// `field_words` is a field name followed by any of " NOCASE", " EXACT" and
// " CONTAINED". `value` points to a value in the field's native form: a
// length-prefixed text for C, M (memo text to look for) and D (date text),
// a double for N and F with decimals, an int32_t without, a byte for L.
// Locate and Count read the file by record number, ignoring the order, the
// filter and the deletion flag.
// Locate goes to the first record holding the value, or to end of file;
// Continue goes on after the current record (220 without a Locate).
void Locate(const std::string& field_words, const void* value);
void Continue();
int32_t Count(const std::string& field_words, const void* value);
// Under a filter, a while scope or SET DELETED the records navigation
// passes; otherwise every record.
long double Sum(const std::string& field_words);

// A value for LocateValid: text (date text for D fields), number, logical.
using LocateValue = std::variant<std::string, double, bool>;
// Locates the first valid record holding the value. With "A;B;C" each name
// is tried with its value in turn, and the first that succeeds ends it.
bool LocateValid(const std::string& names, const std::vector<LocateValue>& values, bool no_case, bool exact);

// The field number of the current hit of Search, for ScanRoutine.
extern uint8_t SearchField;
// Looks for text, ignoring case, in the records' data after the current
// record, or from the first when from_top. `field` limits the hits to one
// field when it is a field number (0: any), and gets the field of the hit
// that ended the search, or 0.
void Search(const std::string& text, uint8_t& field, bool from_top);

// ---- Peek and Poke -----------------------------------------------------------

// The stored bytes of a field of record n (field 0: the deletion flag), not
// decoded; empty out of range.
std::string Peek(uint8_t field, int32_t n);
// Writes text raw over the start of a field of record n; needs the table
// exclusive, MultiUser off, the file lock or record n's lock (1200). The
// record buffer, the header and the indexes are not touched.
void Poke(const std::string& text, uint8_t field, int32_t n);
// Size in bytes of the read cache of Peek; 0 turns it off.
uint16_t Set_PeekCache_To(uint16_t size);
// The engine's own writers keep the cache true: a record image as stored on
// disk replaces the cached copy of record n of the alias; freeing drops it.
void UpdatePeekCache(const std::string& alias, int32_t n, const uint8_t* stored, uint16_t length);
void FreePeekCache();
// Frees the cache only when it holds records of that alias.
void FreePeekCacheOf(const std::string& alias);
// After the current record of the area was written: its stored image (the
// record buffer coded as the file holds it) replaces a cached copy.
struct WorkAreaType;
void RefreshPeekCache(const WorkAreaType& area);

struct WorkAreaType;

namespace detail {

// Record n as stored in the file, through the Peek cache when it is on;
// false when n is out of range or after reporting a failed read (the
// detail names Peek of `field`).
bool ReadStoredRecord(WorkAreaType& area, int32_t n, std::string& record, uint8_t field);

}  // namespace detail

}  // namespace kx
