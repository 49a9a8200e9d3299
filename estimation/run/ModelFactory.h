#pragma once

#include <functional>
#include <memory>
#include <vector>

namespace qv {

class ModelSpec;
class RunStatusBlock;
class qvBaseModel;

// Builds the procedure that a specification's model type code names.
//
// The procedure classes live above the estimation layer, yet the design-based base
// must build procedures of them; so this layer owns the factory and the application
// shell registers the builder that knows the classes (tests register their own). Which
// codes stand for procedures is the registration's knowledge, not this layer's: the
// shell registers its builder with the codes its procedure catalog builds. The factory
// itself is stateless: callers make one on the stack.
class ModelFactory {
 public:
  // Makes the procedure for the specification (which it takes over) on the status block
  // (null: the procedure makes its own). Null when nothing builds that code.
  using Builder = std::function<std::unique_ptr<qvBaseModel>(std::unique_ptr<ModelSpec>, RunStatusBlock*)>;

  ModelFactory() = default;
  ~ModelFactory() = default;

  // The procedure for the specification's type code, built by the registered builder;
  // the procedure owns the specification and the caller owns the procedure. Null (and
  // the specification destroyed) when no builder is registered, for a code the
  // registration does not build, and when the procedure cannot be allocated. Only the
  // type code is read.
  std::unique_ptr<qvBaseModel> CreateModelForSpec(std::unique_ptr<ModelSpec> spec, RunStatusBlock* status) const;

  // Whether the registration builds the code: one of the codes it was registered with,
  // or any code for a builder registered without them. False with no registration.
  static bool BuildsTypeCode(int code) noexcept;

  // Makes the builder the one every factory uses for the given codes, replacing any
  // earlier registration; a code outside them never reaches the builder. An empty
  // builder takes the registration back. Safe to call while other threads build.
  static void Register(Builder builder, std::vector<int> codes);
  // The same for a builder that is offered every code and answers null for the codes it
  // does not build (the tests' stand-in tables).
  static void Register(Builder builder);
};

}  // namespace qv
