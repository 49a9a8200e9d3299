/*
 * Keeps a process-wide map from class name to run-time record, root type and erased factory.
 * Registration and both lookups go through TheRegistry() and hold its mutex while they touch the
 * map.
 */
#include "platform/ClassRegistry.h"

#include <map>
#include <mutex>
#include <string>

namespace qv {

bool RuntimeClass::IsDerivedFrom(const RuntimeClass& base) const noexcept {
  for (const RuntimeClass* c = this; c != nullptr; c = c->baseClass) {
    // Records are compared by address, not by name, so each class needs a single record. A class
    // counts as derived from itself.
    if (c == &base) return true;
  }
  return false;
}

namespace {

struct Entry {
  const RuntimeClass* cls;
  std::type_index root;
  void (*factory)();
};

struct Registry {
  std::mutex mutex;
  // The transparent comparison lets a string_view be looked up without building a string.
  std::map<std::string, Entry, std::less<>> entries;
};

// Built on first use, so that registrations made while the library's other objects are
// initialised always find it.
Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

}  // namespace

bool ClassRegistry::RegisterErased(const RuntimeClass& cls, std::type_index root,
                                   ErasedFactory factory) {
  if (cls.className == nullptr || cls.className[0] == '\0') return false;
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  return r.entries.try_emplace(cls.className, Entry{&cls, root, factory}).second;
}

ClassRegistry::ErasedFactory ClassRegistry::FindFactory(std::string_view className,
                                                        std::type_index root) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  const auto it = r.entries.find(className);
  // The root must match, because the caller casts the factory back to a type built from that root.
  if (it == r.entries.end() || it->second.root != root) return nullptr;
  return it->second.factory;
}

const RuntimeClass* ClassRegistry::FindClass(std::string_view className) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  const auto it = r.entries.find(className);
  return it == r.entries.end() ? nullptr : it->second.cls;
}

}  // namespace qv
