#pragma once
// One positional argument of a dynamically typed call: a value, or a variable passed by
// reference that the callee may store into. A store into an argument passed by value fails,
// which is how the serial call layer tells that its result could not reach the caller.

#include <vector>

#include "runtime/value.hpp"

namespace runtime {

class Arg {
 public:
  Arg(Value value) : value_(std::move(value)) {}
  Arg(double number) : value_(number) {}
  Arg(int number) : value_(number) {}
  Arg(const char* text) : value_(text) {}
  Arg(std::string text) : value_(std::move(text)) {}
  Arg(bool logical) : value_(logical) {}

  static Arg byRef(Value& variable) { return Arg(&variable); }

  const Value& value() const { return ref_ != nullptr ? *ref_ : value_; }
  bool isByRef() const { return ref_ != nullptr; }

  // Stores into the caller's variable; false when the argument was passed by value.
  bool store(Value value) const {
    if (ref_ == nullptr) return false;
    *ref_ = std::move(value);
    return true;
  }

 private:
  explicit Arg(Value* ref) : ref_(ref) {}

  Value value_;
  Value* ref_ = nullptr;
};

using ArgList = std::vector<Arg>;

}  // namespace runtime
