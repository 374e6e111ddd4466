/*
 * Builds dates and arrays, reads a variant by kind and renders it as text. The typed readers
 * assert the kind before they fetch, so a caller tests it first, as describe() does by switching
 * on kind(). An array sits behind a shared pointer, and mutableArray() changes it for every holder
 * of that pointer.
 */
#include "runtime/value.hpp"

#include <cassert>
#include <cstdio>

namespace runtime {

// An impossible date comes back as a default Date: for 29 February 2023 `last` is 28 and the day
// is refused, for 2024 it is 29.
Date Date::fromYmd(int year, int month, int day) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return {};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  const int last = (month == 2 && leap) ? 29 : kDays[month - 1];
  if (day > last) return {};
  return {year, month, day};
}

Value Value::newArray(std::size_t size) {
  return Value(std::make_shared<Array>(size));
}

// Copies one level: an array nested among the elements stays shared with the source. Anything but
// an array gives a fresh array.
Value Value::arrayCopy() const {
  Value copy = newArray();
  if (isArray()) copy.mutableArray() = *array();
  return copy;
}

double Value::number() const {
  assert(isNumber());
  return std::get<double>(data_);
}

const std::string& Value::text() const {
  assert(isText());
  return std::get<std::string>(data_);
}

bool Value::logical() const {
  assert(isLogical());
  return std::get<bool>(data_);
}

Date Value::date() const {
  assert(isDate());
  return std::get<Date>(data_);
}

const Array* Value::array() const {
  assert(isArray());
  return std::get<ArrayRef>(data_).get();
}

Array& Value::mutableArray() {
  assert(isArray());
  return *std::get<ArrayRef>(data_);
}

// Arrays compare by pointer, so two with equal elements still differ unless they are the same
// object.
bool Value::operator==(const Value& other) const {
  return data_ == other.data_;
}

std::string describe(const Value& value) {
  switch (value.kind()) {
    case Value::Kind::kNil:
      return "NIL";
    case Value::Kind::kNumber: {
      char buf[64];
      // Ten significant digits hide binary rounding: 0.1 + 0.2 gives 0.3.
      std::snprintf(buf, sizeof buf, "%.10g", value.number());
      return buf;
    }
    case Value::Kind::kText:
      return "\"" + value.text() + "\"";
    case Value::Kind::kLogical:
      return value.logical() ? ".T." : ".F.";
    case Value::Kind::kDate: {
      const Date d = value.date();
      if (d.empty()) return "  -  -  ";
      char buf[32];
      std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year, d.month, d.day);
      return buf;
    }
    case Value::Kind::kArray: {
      std::string out = "{";
      const Array& items = *value.array();
      for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += ", ";
        out += describe(items[i]);
      }
      return out + "}";
    }
  }
  return "?";
}

}  // namespace runtime
