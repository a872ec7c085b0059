// The component base of the data classes: a name, an owner, and the
// component state that tells a property setter whether the stored
// definition is still being applied. A LoadingScope applies a group of
// components' stored properties and then calls Loaded() on each, so that
// settings with side effects (a dataset's Active) take effect only once
// everything they depend on is in place.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace kx::dataset {

enum TComponentStateFlag : uint8_t {
  csLoading = 1 << 0,
  csReading = 1 << 1,
  csDesigning = 1 << 2,
  csDestroying = 1 << 3,
};

class TComponent {
 public:
  explicit TComponent(TComponent* owner = nullptr);
  virtual ~TComponent();
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  const std::string& Name() const { return name_; }
  void SetName(const std::string& name) { name_ = name; }
  TComponent* Owner() const { return owner_; }
  // Components this one owns, in creation order; they are not freed by it.
  const std::vector<TComponent*>& Components() const { return components_; }

  uint8_t ComponentState() const { return state_; }
  bool InState(TComponentStateFlag flag) const { return (state_ & flag) != 0; }
  // Marks the component as placed at design time; only tests and the
  // design-time paths use it, since the port has no designer.
  void SetDesigning(bool on) { SetFlag(csDesigning, on); }
  // Marks the component as being destroyed, before its destructor closes
  // what it holds, so that handlers can tell.
  void Destroying() { SetFlag(csDestroying, true); }

 protected:
  // Called once the stored definition is applied; clears csLoading.
  // Overrides call the inherited method first.
  virtual void Loaded();

 private:
  friend class LoadingScope;
  void SetFlag(TComponentStateFlag flag, bool on) { state_ = on ? (state_ | flag) : (state_ & ~flag); }

  std::string name_;
  TComponent* owner_;
  std::vector<TComponent*> components_;
  uint8_t state_ = 0;
};

// Sets csReading and csLoading on each component for the scope's life.
// Finish() ends the reading and calls Loaded() on each component in the
// order given; it may throw (an open that fails). A scope left without
// Finish() clears the flags and calls nothing.
class LoadingScope {
 public:
  LoadingScope(std::initializer_list<TComponent*> components);
  ~LoadingScope();
  LoadingScope(const LoadingScope&) = delete;
  LoadingScope& operator=(const LoadingScope&) = delete;

  void Finish();

 private:
  void ClearFlags();
  std::vector<TComponent*> components_;
  bool finished_ = false;
};

}  // namespace kx::dataset
