#include "estimation/run/ModelFactory.h"

#include <mutex>
#include <new>
#include <utility>

#include "estimation/spec/ModelSpec.h"
#include "estimation/run/ProcedureRoot.h"

namespace qv {

namespace {

// The registration point. A build copies the builder out under the lock and calls it
// outside, so a slow build never holds up a registration and a builder being replaced
// stays alive until the builds that took it are done.
std::mutex& RegistryMutex() {
  static std::mutex mutex;
  return mutex;
}

std::shared_ptr<const ModelFactory::Builder>& RegisteredBuilder() {
  static std::shared_ptr<const ModelFactory::Builder> builder;
  return builder;
}

}  // namespace

bool ModelFactory::BuildsTypeCode(int code) noexcept {
  if (code >= 43 && code <= 49) return true;
  if (code == kRandomEffectsTypeCode || code == kOrderedProbitTypeCode) return true;
  return code >= 1 && code <= 27 && code != 4 && code != 8 && code != 24;
}

void ModelFactory::Register(Builder builder) {
  std::shared_ptr<const Builder> fresh;
  if (builder) fresh = std::make_shared<const Builder>(std::move(builder));
  std::lock_guard<std::mutex> lock(RegistryMutex());
  RegisteredBuilder() = std::move(fresh);
}

std::unique_ptr<qvBaseModel> ModelFactory::CreateModelForSpec(std::unique_ptr<ModelSpec> spec,
                                                              RunStatusBlock* status) const {
  if (spec == nullptr || !BuildsTypeCode(spec->TypeCode)) return nullptr;
  std::shared_ptr<const Builder> builder;
  {
    std::lock_guard<std::mutex> lock(RegistryMutex());
    builder = RegisteredBuilder();
  }
  if (builder == nullptr) return nullptr;
  try {
    return (*builder)(std::move(spec), status);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace qv
