// The component base and the loading bracket.
#include "platform/dataset/component.h"

#include <algorithm>

namespace kx::dataset {

TComponent::TComponent(TComponent* owner) : owner_(owner) {
  if (owner_ != nullptr) {
    // The owner holds a plain pointer, which the destructor takes out again; csDesigning is copied
    // only here, so a later change on the owner does not reach this component.
    owner_->components_.push_back(this);
    if (owner_->InState(csDesigning)) SetFlag(csDesigning, true);
  }
}

TComponent::~TComponent() {
  if (owner_ != nullptr) std::erase(owner_->components_, this);
  // Owned components are not freed, and clearing owner_ keeps their destructors from reaching into
  // a list that is gone.
  for (TComponent* owned : components_) owned->owner_ = nullptr;
}

void TComponent::Loaded() { SetFlag(csLoading, false); }

LoadingScope::LoadingScope(std::initializer_list<TComponent*> components) : components_(components) {
  for (TComponent* component : components_) {
    component->SetFlag(csReading, true);
    component->SetFlag(csLoading, true);
  }
}

LoadingScope::~LoadingScope() {
  if (!finished_) ClearFlags();
}

void LoadingScope::ClearFlags() {
  for (TComponent* component : components_) {
    component->SetFlag(csReading, false);
    component->SetFlag(csLoading, false);
  }
}

void LoadingScope::Finish() {
  if (finished_) return;
  finished_ = true;
  // Reading ends on all components before the first Loaded(), so a setter called from there on
  // another component acts at once instead of being remembered.
  for (TComponent* component : components_) component->SetFlag(csReading, false);
  // A failing Loaded() must not leave the later components half loaded.
  try {
    for (TComponent* component : components_) component->Loaded();
  } catch (...) {
    ClearFlags();
    throw;
  }
}

}  // namespace kx::dataset
