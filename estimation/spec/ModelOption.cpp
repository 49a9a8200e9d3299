/*
 * Holds one option value whose kind decides which field counts, and converts it on request to a
 * flag, an integer, a real or text. The setters switch the kind and, for numbers, pass the value
 * through Clamp, while the getters branch on the kind and leave the stored value alone. Fields of
 * the other kinds keep their old contents after a switch. Store and Load share one byte layout per
 * kind, so a change in one needs the same change in the other.
 */
#include "estimation/spec/ModelOption.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <charconv>
#include <cstdlib>
#include <system_error>

#include "numerics/NumberFormat.h"
#include "platform/Archive.h"

namespace qv {

namespace {

// A text option is written up to a line feed, so it may hold at most what the archive
// could ever hand back; the reader stops at the first line feed or at this length.
constexpr std::size_t kMaxOptionText = 1 << 20;
constexpr std::uint32_t kMaxChoiceLabels = 1 << 16;

}  // namespace

ModelOption::ModelOption()
    : realMin_(-DBL_MAX), realMax_(DBL_MAX), intMin_(INT_MIN), intMax_(INT_MAX) {}

// Acts on the current kind, so text and yes/no values pass untouched. With bounds 0 and 10, -3
// becomes 0 and 12 becomes 10. A NaN fails both comparisons and stays NaN.
void ModelOption::Clamp() {
  if (kind_ == kReal) {
    if (realValue_ <= realMin_) {
      realValue_ = realMin_;
    } else if (realValue_ >= realMax_) {
      realValue_ = realMax_;
    }
  } else if (kind_ == kInteger) {
    if (intValue_ <= intMin_) {
      intValue_ = intMin_;
    } else if (intValue_ >= intMax_) {
      intValue_ = intMax_;
    }
  }
}

void ModelOption::SetReal(double value) {
  kind_ = kReal;
  // The kind must already be kReal when Clamp runs, since Clamp picks the value to hold by kind.
  realValue_ = value;
  Clamp();
}

void ModelOption::SetInt(int value) {
  kind_ = kInteger;
  intValue_ = value;
  Clamp();
}

void ModelOption::SetText(std::string_view text) {
  text_.assign(text);
  kind_ = kText;
}

void ModelOption::SetBool(bool flag) {
  kind_ = kYesNo;
  flag_ = flag;
}

// Does not touch the current value: new bounds take effect at the next SetReal, so callers set the
// range first and the value after it.
void ModelOption::SetRealRange(double minimum, double maximum) {
  realMin_ = minimum;
  realMax_ = maximum;
}

void ModelOption::SetIntRange(int minimum, int maximum) {
  intMin_ = minimum;
  intMax_ = maximum;
}

// Three labels give the bounds 0 .. 2, and a value of 5 left from before becomes 2. The kind is
// set before Clamp so that the integer is the value held.
void ModelOption::SetChoices(const std::vector<std::string>& labels) {
  intMin_ = 0;
  intMax_ = static_cast<std::int32_t>(labels.size()) - 1;
  kind_ = kInteger;
  labels_ = labels;
  Clamp();
}

void ModelOption::GetRealRange(double& minimum, double& maximum) const {
  minimum = realMin_;
  maximum = realMax_;
}

void ModelOption::GetIntRange(int& minimum, int& maximum) const {
  minimum = intMin_;
  maximum = intMax_;
}

bool ModelOption::GetChoices(std::vector<std::string>& labels, int& count) const {
  if (!HasChoices()) return false;
  labels = labels_;
  count = intMax_ + 1;
  return true;
}

bool ModelOption::GetBool() const {
  switch (kind_) {
    case kReal: return realValue_ != 0.0;
    case kInteger: return intValue_ != 0;
    // Text counts as true when it is not empty, so even "No" or "0" gives true.
    case kText: return !text_.empty();
    default: return flag_;
  }
}

int ModelOption::GetInt() const {
  switch (kind_) {
    case kReal: {
      // Truncation toward zero, held to the int range (the conversion of a double that
      // does not fit would be undefined).
      const double t = std::trunc(realValue_);
      // NaN would fail both range tests below and reach the cast, so it is answered first.
      if (std::isnan(t)) return 0;
      if (t <= static_cast<double>(INT_MIN)) return INT_MIN;
      if (t >= static_cast<double>(INT_MAX)) return INT_MAX;
      return static_cast<int>(t);
    }
    case kInteger: return intValue_;
    case kText: return std::atoi(text_.c_str());
    default: return flag_ ? 1 : 0;
  }
}

double ModelOption::GetReal() const {
  switch (kind_) {
    case kReal: return realValue_;
    case kInteger: return intValue_;
    case kText: {
      // atof in the C locale, whatever locale the process runs in: the longest number
      // at the start of the text after blanks, 0 when there is none.
      std::size_t i = 0;
      while (i < text_.size() && (text_[i] == ' ' || text_[i] == '\t')) ++i;
      // std::from_chars accepts a leading minus but not a plus, so the plus is skipped here.
      if (i < text_.size() && text_[i] == '+') ++i;
      double value = 0.0;
      const char* first = text_.data() + i;
      const auto result = std::from_chars(first, text_.data() + text_.size(), value);
      // A number too large for a double also reports an error and gives 0.
      return result.ec == std::errc() ? value : 0.0;
    }
    default: return flag_ ? 1.0 : 0.0;
  }
}

std::string ModelOption::GetText() const {
  switch (kind_) {
    case kReal: return FormatDouble("%f", realValue_);
    case kInteger:
      // SetIntRange can move the bounds past the labels while they are kept, so the value is
      // tested against the label list itself and falls back to its digits.
      if (HasChoices() && intValue_ >= 0 && static_cast<std::size_t>(intValue_) < labels_.size()) {
        return labels_[static_cast<std::size_t>(intValue_)];
      }
      return std::to_string(intValue_);
    case kText: return text_;
    default: return flag_ ? "Yes" : "No";
  }
}

void ModelOption::Store(ArchiveWriter& out) const {
  out.WriteInt32(kind_);
  switch (kind_) {
    case kReal:
      out.WriteFloat64(realMin_);
      out.WriteFloat64(realMax_);
      out.WriteFloat64(realValue_);
      break;
    case kInteger:
      out.WriteInt32(intMin_);
      out.WriteInt32(intMax_);
      out.WriteInt32(intValue_);
      if (HasChoices()) {
        // The count follows the upper bound, not the label list. If three labels are followed by
        // SetIntRange(0, 4), five strings are written, the last two empty.
        out.WriteInt32(intMax_ + 1);
        for (std::int32_t i = 0; i <= intMax_; ++i) {
          out.WriteString(static_cast<std::size_t>(i) < labels_.size()
                              ? std::string_view(labels_[static_cast<std::size_t>(i)])
                              : std::string_view());
        }
      } else {
        // Load reads a label count for each integer option, so a plain integer writes zero.
        out.WriteInt32(0);
      }
      break;
    case kText: {
      // The text ends at its first line feed: what follows could not be told apart from
      // the next option's bytes.
      const std::size_t end = text_.find('\n');
      // Without a line feed, find gives npos and substr keeps the whole text.
      const std::string_view kept = std::string_view(text_).substr(0, end);
      out.WriteBytes(kept.data(), kept.size());
      out.WriteUInt8('\n');
      break;
    }
    default:
      out.WriteInt32(flag_ ? 1 : 0);
      break;
  }
}

void ModelOption::Load(ArchiveReader& in) {
  const std::int32_t kind = in.ReadInt32();
  switch (kind) {
    case kReal:
      realMin_ = in.ReadFloat64();
      realMax_ = in.ReadFloat64();
      realValue_ = in.ReadFloat64();
      kind_ = kReal;
      break;
    case kInteger: {
      intMin_ = in.ReadInt32();
      intMax_ = in.ReadInt32();
      intValue_ = in.ReadInt32();
      kind_ = kInteger;
      const std::int32_t count = in.ReadInt32();
      // The count is checked before it sizes the reserve, so a damaged file cannot ask for a huge
      // list.
      if (count < 0 || static_cast<std::uint32_t>(count) > kMaxChoiceLabels) {
        throw ArchiveError("Option choice count out of range", in.Position());
      }
      in.RequireElements(static_cast<std::uint64_t>(count), 1, "option choice labels");
      std::vector<std::string> labels;
      labels.reserve(static_cast<std::size_t>(count));
      for (std::int32_t i = 0; i < count; ++i) labels.push_back(in.ReadString());
      labels_ = std::move(labels);
      if (!labels_.empty()) {
        // The labels decide the bounds of a choice, whatever the file said.
        intMin_ = 0;
        intMax_ = static_cast<std::int32_t>(labels_.size()) - 1;
        Clamp();
      }
      break;
    }
    case kText: {
      std::string text;
      for (;;) {
        const std::uint8_t c = in.ReadUInt8();
        if (c == '\n') break;
        // Tested after the line feed, so a text of exactly kMaxOptionText bytes still loads, and
        // one more byte throws. text_ is replaced once the whole text is in.
        if (text.size() >= kMaxOptionText) {
          throw ArchiveError("Option text too long", in.Position());
        }
        text.push_back(static_cast<char>(c));
      }
      text_ = std::move(text);
      kind_ = kText;
      break;
    }
    case kYesNo:
      flag_ = in.ReadInt32() != 0;
      kind_ = kYesNo;
      break;
    default:
      // The length of an option depends on its kind, so an unknown one cannot be skipped to reach
      // the next.
      throw ArchiveError("Unknown option kind", in.Position());
  }
}

}  // namespace qv
