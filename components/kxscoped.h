// A global switch set for a scope and given back its earlier value on every
// way out, also when an exception passes.
#pragma once

namespace kx {

template <class T>
class ScopedValue {
 public:
  ScopedValue(T& target, T value) : target_(target), saved_(target) { target_ = value; }
  ~ScopedValue() { target_ = saved_; }
  ScopedValue(const ScopedValue&) = delete;
  ScopedValue& operator=(const ScopedValue&) = delete;

 private:
  T& target_;
  T saved_;
};

}  // namespace kx
