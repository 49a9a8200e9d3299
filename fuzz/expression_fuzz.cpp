// Compiles arbitrary text as an expression over a small dataset and evaluates it. No
// text may crash, overflow the stack or read outside its buffers. Every evaluation
// must agree with the error state: a text that does not compile evaluates to the
// missing value (0 for a text without tokens), and evaluating a block of records must
// give, record by record, what evaluating one record at a time gives.
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "data/store/Dataset.h"
#include "data/language/DatasetExpression.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

bool Same(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// Records of X (D), Y (F) and B (B) holding zeros, negatives, fractions and missing
// values.
qv::CDataset& Data() {
  static std::unique_ptr<qv::CDataset> data = [] {
    auto d = std::make_unique<qv::CDataset>(0);
    for (const auto& [name, type] : {std::pair{"X", 'D'}, {"Y", 'F'}, {"B", 'B'}}) {
      auto v = std::make_unique<qv::CVariable>();
      v->SetName(name);
      v->SetType(type);
      d->InsertVariable(v, true);
    }
    d->AllocateRecords(d->SetNewVariableReserve(0), 5);
    const double values[5][3] = {
        {2.5, -1, 3}, {0, 0, 0}, {DBL_MAX, 4.25, -7}, {-3, DBL_MAX, DBL_MAX}, {1e300, 1e-30, 100}};
    for (int r = 0; r < 5; ++r) {
      for (int i = 0; i < 3; ++i) d->SetValue(r, i, values[r][i]);
    }
    return d;
  }();
  return *data;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  qv::DatasetExpression e(&Data());
  e.SeedRandom(1);
  const bool valid = e.Parse(text);
  const int code = e.GetErrorCode();
  Check(valid == (code < 1 || code > 5));
  Check(!e.GetErrorText().empty());
  if (!valid) {
    Check(e.GetErrorPosition() <= size);
    Check(e.EvaluateRecord(0) == (code == qv::ExpressionParser::kNoExpression ? 0.0 : DBL_MAX));
    return 0;
  }
  double block[7];
  e.EvaluateRecords(-1, 7, block);
  for (int i = 0; i < 7; ++i) {
    const double single = e.EvaluateRecord(i - 1);
    // rand() draws anew for every evaluation; only its presence can be compared.
    if (!e.DrawsRandomNumbers()) Check(Same(block[i], single));
    if (e.GetErrorCode() == qv::ExpressionParser::kDivideByZero) Check(single == DBL_MAX);
  }
  return 0;
}
