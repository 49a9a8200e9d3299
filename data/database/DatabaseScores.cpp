// Derived score variables of a subtest: raw scores, scores through a conversion table,
// and maximum-likelihood ability estimates with their standard errors.
#include <cstdint>
#include <string>

#include "data/database/EADDatabase.h"
#include "data/items/Item.h"
#include "data/items/Subtest.h"
#include "numerics/Matrix.h"

namespace qv {

// Messages of the data operations, kept apart from the database's own.
namespace {
namespace dbmsg {
constexpr std::string_view kNoSubtest = "The subtest does not exist.";
constexpr std::string_view kShortTable = "The conversion table needs an entry for every score from 1 to one below the maximum.";
constexpr std::string_view kNoScoreVariable = "The score variables do not exist.";
}  // namespace dbmsg
}  // namespace

// Sums the observed scores of one record over the subtest's items. The result is kMissingValue
// when fewer than minimum items have a valid response, so a minimum of 0 can never make it
// missing.
double CEADDatabase::RawScore(std::int64_t record, const CSubtest& subtest, int option, int minimum) {
  int valid = 0;
  double sum = 0.0;
  for (const int index : subtest.GetItems()) {
    const auto* it = dynamic_cast<const item*>(GetVariable(index));
    // Variables that are not items, or are not stored as single bytes, add neither to the sum nor
    // to the valid count.
    if (it == nullptr || it->GetType() != 'B') continue;
    // The stored byte is read as signed: 255 becomes -1, not a large positive response.
    const int response = static_cast<std::int8_t>(GetByte(record, index));
    if (it->IsValidResponse(response)) ++valid;
    // An invalid response is still passed to ObservedScore and its result added; validity affects
    // only the count tested at the end.
    sum += it->ObservedScore(response, option != 0);
  }
  return valid < minimum ? kMissingValue : sum;
}

int CEADDatabase::AddRawScores(int testId, int subtestId, std::string_view name, std::string_view label,
                               int option) {
  const CSubtest* subtest = FindSubtest(testId, subtestId);
  if (subtest == nullptr) {
    SetLastError(dbmsg::kNoSubtest);
    return -1;
  }
  const int index = AddNewVariable(name, label, 'D', kKindUser, false);
  if (index < 0) return index;
  const std::int64_t records = GetRecordCount();
  // With a minimum of 0 every record gets its sum, even one without a valid response.
  for (std::int64_t r = 0; r < records; ++r) SetValue(r, index, RawScore(r, *subtest, option, 0));
  return 0;
}

int CEADDatabase::AddConversionTableScores(int testId, int subtestId, std::string_view name,
                                           std::string_view label, std::span<const double> table,
                                           double low, double high, int minimum) {
  CSubtest* subtest = FindSubtest(testId, subtestId);
  if (subtest == nullptr) {
    SetLastError(dbmsg::kNoSubtest);
    return -1;
  }
  const int maximum = subtest->GetMaxScore(*this);
  // Scores 1 .. maximum - 1 are looked up: a shorter table would be read beyond its end.
  if (maximum > 1 && table.size() < static_cast<std::size_t>(maximum - 1)) {
    // Refused before the variable is added, so a failed call leaves no empty column behind.
    SetLastError(dbmsg::kShortTable);
    return -1;
  }
  const int index = AddNewVariable(name, label, 'D', kKindUser, false);
  if (index < 0) return index;
  const std::int64_t records = GetRecordCount();
  for (std::int64_t r = 0; r < records; ++r) {
    const double x = RawScore(r, *subtest, 0, minimum);
    double y = 0.0;
    // Tested first, since the missing code is itself a number and would otherwise be converted
    // like a score.
    if (x == kMissingValue) {
      y = kMissingValue;
    } else if (x < 1.0) {
      y = low;
    } else if (x < maximum) {
      // The table starts at score 1 and fractions are cut off: with a maximum of 5 it needs 4
      // entries, and both 3 and 3.7 take table[2].
      y = table[static_cast<std::size_t>(static_cast<int>(x) - 1)];
    } else {
      y = high;
    }
    SetValue(r, index, y);
  }
  return 0;
}

// Fills two variables that must already exist, where the other score functions add their own.
int CEADDatabase::AddMleScores(int testId, int subtestId, int scoreVariable, int seVariable,
                               const MleScoreSettings& settings) {
  const CSubtest* subtest = FindSubtest(testId, subtestId);
  if (subtest == nullptr) {
    SetLastError(dbmsg::kNoSubtest);
    return -1;
  }
  if (GetVariable(scoreVariable) == nullptr || GetVariable(seVariable) == nullptr) {
    SetLastError(dbmsg::kNoScoreVariable);
    return -1;
  }
  Matrix theta(1, 1);
  Matrix g(1, 1);
  Matrix H(1, 1);
  const std::int64_t records = GetRecordCount();
  for (std::int64_t r = 0; r < records; ++r) {
    // Set again for each record, so no estimate starts from what the previous record left in
    // theta.
    theta.At(0, 0) = settings.start;
    double se = kMissingValue;
    const double estimate = subtest->EstimateTheta(r, theta, g, H, se, settings.seMode, *this, settings.criterion,
                                                   settings.maxIterations, settings.minItems);
    SetValue(r, scoreVariable, estimate);
    // A standard error is kept only beside an estimate; both are missing together when estimation
    // gives none.
    SetValue(r, seVariable, estimate == kMissingValue ? kMissingValue : se);
  }
  return 0;
}

}  // namespace qv
