#pragma once

#include <cstddef>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace qv {

// Where a parsed value was written in its source text: the line counted from 1 and the
// column (the byte within the line) counted from 1. Line 0 says the place is not known,
// as for a value made by code rather than read from a file.
struct SourceLocation {
  int line = 0;
  int column = 0;
  bool IsKnown() const { return line > 0; }
  bool operator==(const SourceLocation&) const = default;
};

// The text of a keyword code in the active keyword table of the scanner, "" for a code
// it does not hold. Listings look tags up through it.
using KeywordTextFunction = std::string_view (*)(int code);

// An object that a typed value can own: a parsed sub-sequence of a definition. It is
// deleted through its virtual destructor and writes its own entry of the parse listing.
class AttributeObject {
 public:
  virtual ~AttributeObject() = default;
  virtual void Dump(std::ostream& out, KeywordTextFunction keywordText) const = 0;
};

// One named, tagged value of a parsed definition: the parsers turn every keyword and its
// value into one, and the statement actions read them back. The tag is the keyword's
// code in the scanner's keyword table; the kind says what the value holds and reuses
// the scanner's token codes for text, integer and real.
class AttributeValue {
 public:
  enum Kind : int {
    kNone = -1,
    kText = 256,
    kIntegers = 512,
    kObject = 1001,
    kTexts = 1002,
    kNumbers = 1024,
  };

  AttributeValue() = default;
  AttributeValue(std::string_view name, int tag) : tag_(tag), name_(name) {}
  // Named by the number: "%d" for an integer, "%0.8f" for a double.
  AttributeValue(int n, int tag);
  AttributeValue(double x, int tag);

  AttributeValue(const AttributeValue&) = delete;
  AttributeValue& operator=(const AttributeValue&) = delete;
  AttributeValue(AttributeValue&&) noexcept = default;
  AttributeValue& operator=(AttributeValue&&) noexcept = default;
  ~AttributeValue() = default;

  // Setting a value replaces what the value held before.
  int SetString(std::string_view text);                      // kind 256; returns 256
  void SetInt(int v);                                        // kind 512, count 1
  int SetInts(std::vector<int> values);                      // kind 512; returns 1
  void SetDouble(double x);                                  // kind 1024, count 1
  int SetDoubles(std::vector<double> values);                // kind 1024; returns 1
  void SetStrings(std::vector<std::string> texts);           // kind 1002
  void SetObject(std::unique_ptr<AttributeObject> object);   // kind 1001, count 1

  // Frees what the value holds: kind -1, count 0.
  void Clear();

  // Each returns 1 and fills its out-argument when the kind (and, for single values,
  // a count of 1) matches; otherwise 0, leaving the out-argument as it was.
  int GetString(std::string& out) const;
  int GetInt(int& out) const;
  int GetInt(long& out) const;
  int GetInts(std::vector<int>& out) const;
  int GetDouble(double& out) const;
  int GetFloat(float& out) const;  // the number rounded to single precision
  int GetDoubles(std::vector<double>& out) const;
  int GetStrings(std::vector<std::string>& out) const;
  // The owned object, which stays owned by this value; 1 only when there is one.
  int GetObject(AttributeObject*& out) const;

  int GetKind() const { return kind_; }
  int GetType() const { return kind_; }
  int GetCount() const;
  // The held data in raw form: the text's characters, the first integer, number or
  // text, or the object; null when nothing is held.
  const void* GetData() const;

  int GetTag() const { return tag_; }
  void SetTag(int tag) { tag_ = tag; }
  const std::string& GetName() const { return name_; }
  void SetName(std::string_view name) { name_ = name; }
  void SetNameFromInt(int n);
  void SetNameFromDouble(double x);

  // The name read as a number. False for an empty name, one that does not start with a
  // digit or a sign (or, for a double, a point), one with anything left over, and one
  // whose number does not fit the type.
  bool NameToInt(int& out) const;
  bool NameToDouble(double& out) const;

  // Where the value's keyword (or the value itself, when it has none) stands in the parsed
  // text. Setting or clearing the value leaves it as it is.
  const SourceLocation& GetLocation() const { return location_; }
  void SetLocation(const SourceLocation& location) { location_ = location; }

  // Writes the value's entry for the parse listing.
  void Dump(std::ostream& out, KeywordTextFunction keywordText) const;

 private:
  using Data = std::variant<std::monostate, std::string, std::vector<int>,
                            std::unique_ptr<AttributeObject>, std::vector<std::string>,
                            std::vector<double>>;

  int tag_ = -1;
  int kind_ = kNone;
  Data data_;
  std::string name_;
  SourceLocation location_;
};

// The numeric-name rules of AttributeValue applied to any text.
bool ParseInt(std::string_view text, int& out);
bool ParseDouble(std::string_view text, double& out);

}  // namespace qv
