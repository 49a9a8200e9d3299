#pragma once

#include <functional>
#include <memory>

namespace qv {

class ModelSpec;
class RunStatusBlock;
class qvBaseModel;

// Builds the procedure that a specification's model type code names.
//
// The procedure classes live above the estimation layer, yet the design-based base
// must build procedures of them; so this layer owns the factory and the application
// shell registers the builder that knows the classes (tests register their own). The
// factory itself is stateless: callers make one on the stack.
class ModelFactory {
 public:
  // Makes the procedure for the specification (which it takes over) on the status block
  // (null: the procedure makes its own). Null when nothing builds that code.
  using Builder = std::function<std::unique_ptr<qvBaseModel>(std::unique_ptr<ModelSpec>, RunStatusBlock*)>;

  ModelFactory() = default;
  ~ModelFactory() = default;

  // The procedure for the specification's type code, built by the registered builder;
  // the procedure owns the specification and the caller owns the procedure. Null (and
  // the specification destroyed) when no builder is registered, for a code no
  // procedure is built for, and when the procedure cannot be allocated. Only the type
  // code is read.
  std::unique_ptr<qvBaseModel> CreateModelForSpec(std::unique_ptr<ModelSpec> spec, RunStatusBlock* status) const;

  // The random-effects regression had no code of its own; this one lets a copied or
  // saved specification of it be rebuilt.
  static constexpr int kRandomEffectsTypeCode = 51;
  // Nor had the ordered probit, which recorded the probit's code and so came back from a
  // copy or a saved specification as a probit.
  static constexpr int kOrderedProbitTypeCode = 52;

  // Whether a procedure is built for the code: 1 to 27 except 4, 8 and 24, 43 to 49, and
  // the random-effects regression's 51 and the ordered probit's 52.
  static bool BuildsTypeCode(int code) noexcept;

  // Makes the builder the one every factory uses, replacing any earlier one; an empty
  // builder takes the registration back. Safe to call while other threads build.
  static void Register(Builder builder);
};

}  // namespace qv
