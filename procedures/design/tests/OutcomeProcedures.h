#pragma once

namespace qv::test {

// The maximum-likelihood procedures of a categorical outcome that the separation and
// collinearity tests run over, named as their parameterised cases are.
enum class Procedure { kLogit, kProbit, kOrderedProbit, kMultinomial };

inline const char* ProcedureName(Procedure p) {
  switch (p) {
    case Procedure::kLogit:
      return "logit";
    case Procedure::kProbit:
      return "probit";
    case Procedure::kOrderedProbit:
      return "oprobit";
    case Procedure::kMultinomial:
      return "mnlogit";
  }
  return "";
}

}  // namespace qv::test
