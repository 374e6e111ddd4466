#pragma once
// Dynamically typed values, as the printer library and its serial call layer exchange them.
//
//   Value            NIL, number (double), text (byte string), logical, date, or array.
//   Array            a growable list of values; held through ArrayRef, so copies of a Value
//                    share one array, as arrays are shared by reference in the library's terms.
//                    array() reads it; only mutableArray(), on a Value that is not const,
//                    writes it, and every Value that shares the array sees the change.
//   Date             year, month, day; the empty date is all zero.
//
// Library indices are 1-based: element i of an array is (*array)[i - 1].

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace runtime {

struct Date {
  int year = 0;
  int month = 0;
  int day = 0;

  bool empty() const { return year == 0 && month == 0 && day == 0; }
  bool operator==(const Date&) const = default;

  // The calendar date, or the empty date when the three numbers do not form one.
  static Date fromYmd(int year, int month, int day);
};

class Value;
using Array = std::vector<Value>;
using ArrayRef = std::shared_ptr<Array>;

class Value {
 public:
  enum class Kind { kNil, kNumber, kText, kLogical, kDate, kArray };

  Value() = default;
  Value(double number) : data_(number) {}
  Value(int number) : data_(static_cast<double>(number)) {}
  Value(std::string text) : data_(std::move(text)) {}
  Value(std::string_view text) : data_(std::string(text)) {}
  Value(const char* text) : data_(std::string(text)) {}
  Value(bool logical) : data_(logical) {}
  Value(Date date) : data_(date) {}
  Value(ArrayRef array) : data_(std::move(array)) {}

  // A new array of `size` NIL elements.
  static Value newArray(std::size_t size = 0);
  // A new array with this array's elements, shared with nobody (an array the library
  // refills in place is kept this way); an empty new array for a value that is no array.
  Value arrayCopy() const;

  Kind kind() const { return static_cast<Kind>(data_.index()); }
  bool isNil() const { return kind() == Kind::kNil; }
  bool isNumber() const { return kind() == Kind::kNumber; }
  bool isText() const { return kind() == Kind::kText; }
  bool isLogical() const { return kind() == Kind::kLogical; }
  bool isDate() const { return kind() == Kind::kDate; }
  bool isArray() const { return kind() == Kind::kArray; }

  // Accessors of the held kind; asking for another kind is a programming error (asserted).
  double number() const;
  const std::string& text() const;
  bool logical() const;
  Date date() const;
  const Array* array() const;
  Array& mutableArray();

  // Equal kind and equal content; arrays compare by identity, as the library compares them.
  bool operator==(const Value& other) const;

 private:
  std::variant<std::monostate, double, std::string, bool, Date, ArrayRef> data_;
};

// Readable form for test messages: NIL, 23, "Z", .T., 2026-12-20, {23, NIL}.
std::string describe(const Value& value);

}  // namespace runtime
