#include "estimation/run/ModelFactory.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <optional>
#include <utility>

#include "estimation/run/BaseModel.h"
#include "estimation/spec/ModelSpec.h"

namespace qv {

namespace {

// One registration: the builder and, when it was registered with them, the codes it
// builds (sorted). Replaced whole, never changed in place.
struct Registration {
  ModelFactory::Builder builder;
  std::optional<std::vector<int>> codes;

  bool Builds(int code) const {
    return !codes.has_value() || std::binary_search(codes->begin(), codes->end(), code);
  }
};

// The registration point. A build copies the registration out under the lock and calls
// its builder outside, so a slow build never holds up a registration and a builder being
// replaced stays alive until the builds that took it are done.
std::mutex& RegistryMutex() {
  static std::mutex mutex;
  return mutex;
}

std::shared_ptr<const Registration>& Registered() {
  static std::shared_ptr<const Registration> registration;
  return registration;
}

std::shared_ptr<const Registration> CurrentRegistration() {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  return Registered();
}

void Replace(ModelFactory::Builder builder, std::optional<std::vector<int>> codes) {
  std::shared_ptr<const Registration> fresh;
  if (builder) {
    if (codes.has_value()) std::sort(codes->begin(), codes->end());
    fresh = std::make_shared<const Registration>(Registration{std::move(builder), std::move(codes)});
  }
  std::lock_guard<std::mutex> lock(RegistryMutex());
  Registered() = std::move(fresh);
}

}  // namespace

bool ModelFactory::BuildsTypeCode(int code) noexcept {
  const std::shared_ptr<const Registration> registration = CurrentRegistration();
  return registration != nullptr && registration->Builds(code);
}

void ModelFactory::Register(Builder builder, std::vector<int> codes) { Replace(std::move(builder), std::move(codes)); }

void ModelFactory::Register(Builder builder) { Replace(std::move(builder), std::nullopt); }

std::unique_ptr<qvBaseModel> ModelFactory::CreateModelForSpec(std::unique_ptr<ModelSpec> spec,
                                                              RunStatusBlock* status) const {
  if (spec == nullptr) return nullptr;
  const std::shared_ptr<const Registration> registration = CurrentRegistration();
  if (registration == nullptr || !registration->Builds(spec->TypeCode)) return nullptr;
  try {
    return registration->builder(std::move(spec), status);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace qv
