// Fields and field definitions. A field reads and writes its value through
// its dataset's GetFieldData/SetFieldData in a fixed data form per kind;
// the dataset subclass converts between that form and its record buffer:
//
//   kind            DataType   data form (DataSize bytes)
//   TStringField    ftString   zero-terminated text, DataSize = Size + 1
//   TIntegerField   ftInteger  int32
//   TFloatField     ftFloat    double
//   TBooleanField   ftBoolean  16-bit 0 or 1
//   TDateField      ftDate     int32 time-stamp Date (0001-01-01 = 1)
//   TBlobField      ftBlob     none (DataSize 0); reached as a stream
//   TMemoField      ftMemo     as TBlobField
//
// Data forms are copied with memcpy; buffers carry no alignment.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/dataset/db_types.h"

namespace kx::dataset {

class TDataSet;
class TField;
using TFieldNotifyEvent = std::function<void(TField&)>;

class TField {
 public:
  TField(TFieldType type, int32_t size) : data_type_(type), size_(size) {}
  virtual ~TField() = default;
  TField(const TField&) = delete;
  TField& operator=(const TField&) = delete;

  TDataSet* DataSet() const { return dataset_; }
  const std::string& FieldName() const { return field_name_; }
  void SetFieldName(const std::string& name) { field_name_ = name; }
  // The dataset's field number from the field's definition; −1 for a
  // calculated or lookup field.
  int FieldNo() const { return field_no_; }
  TFieldKind FieldKind() const { return field_kind_; }
  void SetFieldKind(TFieldKind kind) { field_kind_ = kind; }
  bool Calculated() const { return field_kind_ != fkData; }
  TFieldType DataType() const { return data_type_; }
  int32_t Size() const { return size_; }
  void SetSize(int32_t size) { size_ = size; }
  virtual int32_t DataSize() const = 0;
  // Place of a calculated field in the calculated-fields area: a null byte,
  // then DataSize bytes.
  int32_t Offset() const { return offset_; }
  int DisplayWidth() const { return display_width_ > 0 ? display_width_ : DefaultWidth(); }
  void SetDisplayWidth(int width) { display_width_ = width; }
  const std::string& EditMask() const { return edit_mask_; }
  void SetEditMask(const std::string& mask) { edit_mask_ = mask; }
  bool Required() const { return required_; }
  void SetRequired(bool on) { required_ = on; }
  bool ReadOnly() const { return read_only_; }
  void SetReadOnly(bool on) { read_only_ = on; }

  TFieldNotifyEvent OnValidate, OnChange;

  // Reads the value in the data form; false when it is null. A null buffer
  // only asks whether there is a value.
  bool GetData(void* buffer) const;
  // Writes the data form (null buffer = no value). Outside the edit states
  // (and, for a calculated field, outside dsCalcFields) raises SNotEditing.
  void SetData(const void* buffer);
  // Runs OnValidate before a value is stored.
  virtual void Validate(const void* buffer);
  void Change();
  bool IsNull() const { return !GetData(nullptr); }
  void Clear() { SetData(nullptr); }

  virtual std::string AsString() const;
  virtual void SetAsString(const std::string& text);
  virtual int32_t AsInteger() const;
  virtual void SetAsInteger(int32_t value);
  virtual double AsFloat() const;
  virtual void SetAsFloat(double value);
  virtual bool AsBoolean() const;
  virtual void SetAsBoolean(bool value);
  virtual TDateTime AsDateTime() const;
  virtual void SetAsDateTime(TDateTime value);

  // The text shown (display) or edited; a subclass may format it.
  virtual std::string GetText(bool display) const;
  virtual void SetText(const std::string& text) { SetAsString(text); }
  std::string DisplayText() const { return GetText(true); }
  std::string Text() const { return GetText(false); }

 protected:
  virtual int DefaultWidth() const { return 10; }
  [[noreturn]] void AccessError(const char* as_type) const;
  [[noreturn]] void ConvertError(const std::string& text, const char* what) const;

 private:
  friend class TDataSet;
  TDataSet* dataset_ = nullptr;
  std::string field_name_;
  int field_no_ = 0;
  TFieldKind field_kind_ = fkData;
  TFieldType data_type_;
  int32_t size_;
  int32_t offset_ = 0;
  int display_width_ = 0;
  std::string edit_mask_;
  bool required_ = false;
  bool read_only_ = false;
};

class TStringField : public TField {
 public:
  explicit TStringField(int32_t size = 20) : TField(ftString, size) {}
  int32_t DataSize() const override { return Size() + 1; }
  std::string AsString() const override;
  // Text longer than Size is cut to Size, so no form exceeds its field.
  void SetAsString(const std::string& text) override;
  int32_t AsInteger() const override;
  void SetAsInteger(int32_t value) override;
  double AsFloat() const override;
  void SetAsFloat(double value) override;
  bool AsBoolean() const override;
  void SetAsBoolean(bool value) override;

 protected:
  int DefaultWidth() const override { return Size(); }
};

class TIntegerField : public TField {
 public:
  TIntegerField() : TField(ftInteger, 0) {}
  int32_t DataSize() const override { return 4; }
  std::string AsString() const override;
  void SetAsString(const std::string& text) override;
  int32_t AsInteger() const override;
  void SetAsInteger(int32_t value) override;
  double AsFloat() const override { return AsInteger(); }
  void SetAsFloat(double value) override;

 protected:
  int DefaultWidth() const override { return 11; }
};

class TFloatField : public TField {
 public:
  TFloatField() : TField(ftFloat, 0) {}
  int32_t DataSize() const override { return 8; }
  // Significant digits of the text form.
  int Precision() const { return precision_; }
  void SetPrecision(int digits) { precision_ = digits < 2 ? 2 : (digits > 15 ? 15 : digits); }
  std::string AsString() const override;
  void SetAsString(const std::string& text) override;
  double AsFloat() const override;
  void SetAsFloat(double value) override;
  int32_t AsInteger() const override;
  void SetAsInteger(int32_t value) override { SetAsFloat(value); }

 protected:
  int DefaultWidth() const override { return 10; }

 private:
  int precision_ = 15;
};

class TBooleanField : public TField {
 public:
  TBooleanField() : TField(ftBoolean, 0) {}
  int32_t DataSize() const override { return 2; }
  std::string AsString() const override;
  // Accepts any leading part of STextTrue or STextFalse, in any case.
  void SetAsString(const std::string& text) override;
  bool AsBoolean() const override;
  void SetAsBoolean(bool value) override;

 protected:
  int DefaultWidth() const override { return 5; }
};

// The base text is yyyy-mm-dd; the component layer's date field formats by
// the regional settings instead.
class TDateField : public TField {
 public:
  TDateField() : TField(ftDate, 0) {}
  int32_t DataSize() const override { return 4; }
  std::string AsString() const override;
  void SetAsString(const std::string& text) override;
  TDateTime AsDateTime() const override;
  void SetAsDateTime(TDateTime value) override;
  double AsFloat() const override { return AsDateTime(); }

 protected:
  int DefaultWidth() const override { return 10; }
};

// Its value lives outside the record buffer: AsString reads the dataset's
// BLOB stream whole, SetAsString writes it.
class TBlobField : public TField {
 public:
  explicit TBlobField(TFieldType type = ftBlob) : TField(type, 0) {}
  int32_t DataSize() const override { return 0; }
  std::string AsString() const override;
  void SetAsString(const std::string& text) override;
  std::string GetText(bool display) const override;
};

class TMemoField : public TBlobField {
 public:
  TMemoField() : TBlobField(ftMemo) {}
};

// Makes a field of a kind; a dataset's GetFieldClass picks one per type.
using TFieldClass = std::unique_ptr<TField> (*)();
template <class FieldKind>
std::unique_ptr<TField> MakeField() {
  return std::make_unique<FieldKind>();
}
// The standard kind per type; nullptr for types without one here (the
// 16-bit integers and the time types, whose data forms no kind holds).
TFieldClass DefaultFieldClass(TFieldType type);

// One field of the dataset's physical record. FieldNo is the subclass's
// own field number (it need not be the position in the list).
struct TFieldDef {
  std::string Name;
  TFieldType DataType = ftUnknown;
  int32_t Size = 0;
  bool Required = false;
  int FieldNo = 0;
};

class TFieldDefs {
 public:
  void Clear() { defs_.clear(); }
  // Adds a definition; field_no 0 numbers it by its position (1-based).
  void Add(const std::string& name, TFieldType type, int32_t size = 0, bool required = false, int field_no = 0);
  void BeginUpdate() { ++updating_; }
  void EndUpdate() {
    if (updating_ > 0) --updating_;
  }
  bool Updating() const { return updating_ > 0; }
  int Count() const { return static_cast<int>(defs_.size()); }
  const TFieldDef& operator[](int index) const { return defs_.at(static_cast<size_t>(index)); }
  // Case-insensitive; −1 when absent.
  int IndexOf(const std::string& name) const;

 private:
  std::vector<TFieldDef> defs_;
  int updating_ = 0;
};

bool SameText(const std::string& a, const std::string& b);

}  // namespace kx::dataset
