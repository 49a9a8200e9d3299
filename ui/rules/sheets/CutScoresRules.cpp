#include "ui/rules/sheets/CutScoresRules.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <system_error>
#include <utility>

#include "estimation/output/Prompter.h"
#include "ui/rules/shell/FieldNumbers.h"

namespace qv {

std::optional<CutScoresRules> CutScoresRules::Open(std::vector<double>& cuts, const std::vector<std::string>& lines,
                                                   int selected, Prompter& prompter) {
  if (selected < 0) return std::nullopt;
  const auto at = static_cast<std::size_t>(selected);
  if (at >= lines.size() || at >= cuts.size()) return std::nullopt;
  return CutScoresRules(cuts, selected, lines[at].substr(0, kLabelLength), prompter);
}

std::string CutScoresRules::FieldText() const {
  const double value = (*cuts_)[static_cast<std::size_t>(index_)];
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*g", DBL_DIG, value == kUnset ? 0.0 : value);
  return buffer;
}

std::optional<double> CutScoresRules::ReadField(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  if (text.empty()) return std::nullopt;
  const char first = text.front();
  const std::optional<double> read = ReadDecimalNumber(text);
  if (!read) return std::nullopt;
  const double value = *read;
  // An edit field takes a zero only when it is written with a leading 0; "-0" and ".0" are
  // refused as an edit field refuses them.
  if (value == 0.0 && first != '0') return std::nullopt;
  return value;
}

bool CutScoresRules::Ok(std::string_view fieldText) {
  const std::optional<double> value = ReadField(fieldText);
  if (!value) {
    prompter_->ShowMessage(kNotANumber);
    return false;
  }
  (*cuts_)[static_cast<std::size_t>(index_)] = *value;
  return true;
}

void CutScoresRules::Cancel() { (*cuts_)[static_cast<std::size_t>(index_)] = kUnset; }

}  // namespace qv
