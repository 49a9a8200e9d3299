#pragma once

#include <memory>
#include <string_view>
#include <typeindex>
#include <typeinfo>

namespace qv {

// The run-time record of a persistent class: its name, its schema and the record of the
// class it derives from. Define one per class as a constant (constinit), so that it is
// ready before any registration runs.
struct RuntimeClass {
  const char* className;
  int schema;
  const RuntimeClass* baseClass;  // null for a root class

  // True when this is `base` or a class derived from it.
  bool IsDerivedFrom(const RuntimeClass& base) const noexcept;
};

// Root of the persistent classes that are not variables: each answers with its run-time
// class record.
class CObject {
 public:
  virtual ~CObject() = default;
  virtual const RuntimeClass& GetRuntimeClass() const = 0;
  bool IsKindOf(const RuntimeClass& cls) const noexcept {
    return GetRuntimeClass().IsDerivedFrom(cls);
  }
};

// Creates objects by class name, as the readers of saved files do.
//
// Every class is registered under its name with a factory that makes a default object
// and hands it out as a pointer to a root type of its hierarchy (CObject, CVariable,
// ...). CreateObject<Root> gives an object only when the name was registered for that
// same root, so a name can never produce an object of an unrelated type.
//
// Classes register themselves while the library loads; lookups may come from any
// thread. The registry is one object of the core library, shared by the plug-ins.
class ClassRegistry {
 public:
  template <class Root>
  using Factory = std::unique_ptr<Root> (*)();

  // Registers a class under cls.className. False, and nothing changes, when the name is
  // empty or already registered (the first registration stays).
  template <class Root>
  static bool Register(const RuntimeClass& cls, Factory<Root> factory) {
    if (factory == nullptr) return false;
    return RegisterErased(cls, std::type_index(typeid(Root)),
                          reinterpret_cast<ErasedFactory>(factory));
  }

  // Registers T, default-constructed, under T::kRuntimeClass.
  template <class T, class Root>
  static bool RegisterClass() {
    Factory<Root> make = []() -> std::unique_ptr<Root> { return std::make_unique<T>(); };
    return Register<Root>(T::kRuntimeClass, make);
  }

  // A new default object of the class registered under the name (exact, case counts),
  // or null when no class of that root has the name.
  template <class Root>
  static std::unique_ptr<Root> CreateObject(std::string_view className) {
    const ErasedFactory erased = FindFactory(className, std::type_index(typeid(Root)));
    if (erased == nullptr) return nullptr;
    return reinterpret_cast<Factory<Root>>(erased)();
  }

  // The record registered under the name, or null.
  static const RuntimeClass* FindClass(std::string_view className);

 private:
  // A factory with its type erased; it is only ever called after being cast back to
  // the exact type it was registered with.
  using ErasedFactory = void (*)();

  static bool RegisterErased(const RuntimeClass& cls, std::type_index root,
                             ErasedFactory factory);
  static ErasedFactory FindFactory(std::string_view className, std::type_index root);
};

}  // namespace qv
