// The vocabulary of the data classes: dataset states, field types, the
// record-buffer protocol's enumerations, the errors, and the time-stamp
// forms in which date fields hold their data.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace kx::dataset {

enum TDataSetState : uint8_t { dsInactive, dsBrowse, dsEdit, dsInsert, dsSetKey, dsCalcFields };

enum TFieldType : uint8_t {
  ftUnknown,
  ftString,
  ftSmallint,
  ftInteger,
  ftWord,
  ftBoolean,
  ftFloat,
  ftCurrency,
  ftDate,
  ftTime,
  ftDateTime,
  ftBlob,
  ftMemo,
  ftGraphic,
  ftFmtMemo,
};

enum TFieldKind : uint8_t { fkData, fkCalculated, fkLookup };

enum TGetMode : uint8_t { gmCurrent, gmNext, gmPrior };
enum TGetResult : uint8_t { grOK, grBOF, grEOF, grError };
enum TBookmarkFlag : uint8_t { bfCurrent, bfBOF, bfEOF, bfInserted };
enum TDataAction : uint8_t { daFail, daAbort, daRetry };
enum TBlobStreamMode : uint8_t { bmRead, bmWrite, bmReadWrite };

enum TLocateOption : uint8_t { loCaseInsensitive = 1, loPartialKey = 2 };
using TLocateOptions = uint8_t;

// What a dataset tells its data sources and links.
enum TDataEvent : uint8_t {
  deFieldChange,
  deRecordChange,
  deDataSetChange,
  deDataSetScroll,
  deLayoutChange,
  deUpdateRecord,
  deUpdateState,
  deCheckBrowseMode,
};

// Errors of the data classes, shown to the user with their text.
class EDatabaseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The silent exception: it ends an operation without a message.
class EAbort : public std::exception {
 public:
  const char* what() const noexcept override { return "Operation aborted"; }
};

[[noreturn]] void DatabaseError(const std::string& message);
[[noreturn]] void Abort();

inline constexpr const char* SNotEditing = "Dataset not in edit or insert mode";
inline constexpr const char* SDataSetClosed = "Cannot perform this operation on a closed dataset";
inline constexpr const char* SDataSetEmpty = "Cannot perform this operation on an empty dataset";
inline constexpr const char* SDataSetReadOnly = "Cannot modify a read-only dataset";
inline constexpr const char* SRecordNotFound = "Record not found";
inline constexpr const char* STextTrue = "True";
inline constexpr const char* STextFalse = "False";

// A date-time as a double: whole days since 1899-12-30, the fraction the
// time of day.
using TDateTime = double;

// A date-time as whole numbers: Date counts days with 0001-01-01 as 1,
// Time milliseconds since midnight. Date fields hold the Date part.
struct TTimeStamp {
  int32_t Time = 0;
  int32_t Date = 0;
};

// Day 0 of TDateTime as a time-stamp Date.
inline constexpr int32_t kDateDelta = 693594;
inline constexpr int32_t kMSecsPerDay = 86400000;

TTimeStamp DateTimeToTimeStamp(TDateTime value);
TDateTime TimeStampToDateTime(const TTimeStamp& stamp);
double TimeStampToMSecs(const TTimeStamp& stamp);
// Raises EDatabaseError for a stamp before 0001-01-01 or a negative time.
TTimeStamp MSecsToTimeStamp(double msecs);

// Days of the proleptic Gregorian calendar, 0001-01-01 = 1.
int32_t DaysFromCivil(int year, int month, int day);
void CivilFromDays(int32_t days, int& year, int& month, int& day);

}  // namespace kx::dataset
