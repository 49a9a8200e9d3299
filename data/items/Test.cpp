/*
 * Keeps a test's name, reporting scale and cut scores together with its subtests, which it owns in
 * a map keyed by id. Statements and archives fill a test, and checks and descriptions report on
 * it, with descriptions also passing through the subtests. Saving nests the same way: the map of
 * tests writes each key and test, and a test writes its subtests before its own fields, so loading
 * must keep that order. A separate small map holds a pair of strings for an id.
 */
#include "data/items/Test.h"

#include <climits>
#include <cmath>

#include "data/store/AttributeValue.h"
#include "data/language/Keywords.h"
#include "data/language/LanguageMessages.h"
#include "data/language/ParseLog.h"
#include "platform/Archive.h"

namespace qv {
namespace {

namespace msg = language_messages;

// A cut score as the whole number its check line shows: truncated toward zero, the
// ends of the int range for values beyond it, the lowest int for NaN.
int WholeNumber(double v) {
  // The tests must come before the cast, which is undefined for NaN and for values outside the int
  // range.
  if (std::isnan(v)) return INT_MIN;
  if (v >= 2147483647.0) return INT_MAX;
  if (v <= -2147483648.0) return INT_MIN;
  return static_cast<int>(v);
}

// Used on both sides of a name comparison, so "Form A" and "forma" both become "FORMA". Only
// spaces are removed, and only a to z are changed.
std::string WithoutBlanksUpper(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c == ' ') continue;
    out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return out;
}

std::vector<double> ReadCutscores(ArchiveReader& in) {
  const std::int32_t count = in.ReadInt32();
  // A negative count has to be stopped before the unsigned conversion, which would turn it into a
  // huge one.
  if (count < 0) throw ArchiveError("negative cut score count", in.Position());
  in.RequireElements(static_cast<std::uint64_t>(count), 8, "cut scores");
  std::vector<double> values(static_cast<std::size_t>(count));
  for (double& v : values) v = in.ReadFloat64();
  return values;
}

}  // namespace

// The subtests are not copied. An unnamed test gives its copy the generated name as a stored one,
// built from the id at that moment.
CTest::CTest(const CTest& other)
    : name_(other.GetDisplayName()),
      scale_(other.scale_),
      location_(other.location_),
      cutscores_(other.cutscores_),
      id_(other.id_) {}

std::string CTest::GetDisplayName() const {
  if (!name_.empty()) return name_;
  return FormatMessage(msg::kUnnamedTest, {id_});
}

// Stores the generated name on first use, so a later change of id no longer alters it.
// GetDisplayName builds it without storing.
std::string CTest::GetName() {
  if (name_.empty()) name_ = GetDisplayName();
  return name_;
}

// Compares the stored name, so an unnamed test matches its generated name only once GetName has
// stored it.
bool CTest::NameIs(std::string_view text) const { return WithoutBlanksUpper(name_) == WithoutBlanksUpper(text); }

bool CTest::SetProperty(const AttributeValue& token) {
  switch (token.GetTag()) {
    case dict::kId:
      token.GetInt(id_);
      break;
    case dict::kScale:
      token.GetFloat(scale_);
      break;
    case dict::kLocation:
      token.GetFloat(location_);
      break;
    case dict::kCutscores: {
      std::vector<double> values;
      // A result other than 1 leaves the existing cut scores in place.
      if (token.GetDoubles(values) == 1) cutscores_ = std::move(values);
      break;
    }
    default:
      break;
  }
  return true;
}

// Walks the map in its own order and stops at the first match, so with equal names that order
// decides. The map still owns the subtest returned; null means no name matched.
CSubtest* CTest::FindSubtestByName(std::string_view name) const {
  CSubtest* found = nullptr;
  auto position = subtests_.GetStartPosition();
  while (position && found == nullptr) {
    std::uint32_t key = 0;
    CSubtest* subtest = nullptr;
    subtests_.GetNextAssoc(position, key, subtest);
    if (subtest->NameIs(name)) found = subtest;
  }
  return found;
}

void CTest::SetSubtest(std::unique_ptr<CSubtest> subtest) {
  if (!subtest) return;
  // The key is read before the pointer is moved away. An id of -1 becomes key 4294967295.
  const auto key = static_cast<std::uint32_t>(subtest->GetId());
  subtests_.SetAt(key, std::move(subtest));
}

// Returns the lowest unused id: with 1, 2 and 4 taken it gives 3. When 1 to 999 are all taken it
// gives -1.
int CTest::GetFreeSubtestId() const {
  for (int id = 1; id <= 999; ++id) {
    if (FindSubtest(id) == nullptr) return id;
  }
  return -1;
}

// Returns true when something was reported beyond the opening name line. Calling GetName here also
// stores a generated name.
bool CTest::Check(ParseLog& log) {
  log.Write(std::string(msg::kTestCheckName) + GetName());
  bool wrote = false;
  if (subtests_.IsEmpty()) {
    log.Write(msg::kTestNoSubtests);
    wrote = true;
  }
  // Location 100 and scale 15 allow 25 to 175, both ends included.
  const double high = static_cast<double>(location_) + 5.0 * static_cast<double>(scale_);
  const double low = static_cast<double>(location_) - 5.0 * static_cast<double>(scale_);
  for (std::size_t k = 0; k < cutscores_.size(); ++k) {
    const double v = cutscores_[k];
    const std::string line = FormatMessage(msg::kTestCutscoreLine, {static_cast<int>(k), WholeNumber(v)});
    // NaN fails both comparisons, so it needs its own test to be reported.
    if (v > high || std::isnan(v)) {
      log.Write(line);
      wrote = true;
    }
    if (v < low) {
      log.Write(line);
      wrote = true;
    }
  }
  return wrote;
}

std::string CTest::GetDescription() {
  std::string out = FormatMessage(msg::kTestDescription, {GetName(), id_, static_cast<double>(scale_),
                                                          static_cast<double>(location_)});
  if (!cutscores_.empty()) {
    out += msg::kTestCutscores;
    for (std::size_t k = 0; k < cutscores_.size(); ++k) {
      if (k > 0) out += ',';
      out += FormatMessage("%f", {cutscores_[k]});
    }
  }
  subtests_.ForEach([&](std::uint32_t, const CSubtest& subtest) {
    out += "\n\t";
    out += subtest.GetDescription();
  });
  return out;
}

void CTest::Serialize(ArchiveWriter& out) const {
  out.WriteCount(static_cast<std::uint32_t>(subtests_.GetCount()));
  subtests_.ForEach([&](std::uint32_t key, const CSubtest& subtest) {
    // The key is written apart from the subtest's own id, so the two need not agree. The signed
    // form restores the same 32 bits on loading.
    out.WriteInt32(static_cast<std::int32_t>(key));
    subtest.Serialize(out);
  });
  out.WriteInt32(id_);
  out.WriteFloat32(location_);
  out.WriteString(name_);
  out.WriteFloat32(scale_);
  out.WriteInt32(static_cast<std::int32_t>(cutscores_.size()));
  for (const double v : cutscores_) out.WriteFloat64(v);
}

// Entries already in the map are not cleared first. Each subtest is read completely before it is
// handed over, so one that fails to load never enters the map.
void CTest::Serialize(ArchiveReader& in) {
  const std::uint32_t count = in.ReadCount();
  for (std::uint32_t i = 0; i < count; ++i) {
    const auto key = static_cast<std::uint32_t>(in.ReadInt32());
    auto subtest = std::make_unique<CSubtest>();
    subtest->Serialize(in);
    subtests_.SetAtOldest(key, std::move(subtest));
  }
  id_ = in.ReadInt32();
  location_ = in.ReadFloat32();
  name_ = in.ReadString();
  scale_ = in.ReadFloat32();
  cutscores_ = ReadCutscores(in);
}

void CTestMap::Serialize(ArchiveWriter& out) const {
  out.WriteCount(static_cast<std::uint32_t>(GetCount()));
  ForEach([&](std::uint32_t key, const CTest& test) {
    out.WriteInt32(static_cast<std::int32_t>(key));
    test.Serialize(out);
  });
}

// Follows the same pattern one level up: each key is followed by a whole test, including its
// subtests.
void CTestMap::Serialize(ArchiveReader& in) {
  const std::uint32_t count = in.ReadCount();
  for (std::uint32_t i = 0; i < count; ++i) {
    const auto key = static_cast<std::uint32_t>(in.ReadInt32());
    auto test = std::make_unique<CTest>();
    test->Serialize(in);
    SetAtOldest(key, std::move(test));
  }
}

void CIdStringMap::SetAt(std::uint32_t id, std::string_view first, std::string_view second) {
  // Both texts are copied into the pair, so the caller's buffers need not outlive the call.
  pairs_.SetAt(id, std::make_unique<Pair>(Pair{std::string(first), std::string(second)}));
}

// On a missing id it returns false and leaves both output strings as they were.
bool CIdStringMap::Lookup(std::uint32_t id, std::string& first, std::string& second) const {
  const Pair* pair = pairs_.Lookup(id);
  if (pair == nullptr) return false;
  first = pair->first;
  second = pair->second;
  return true;
}

void CIdStringMap::RemoveKey(std::uint32_t id) { pairs_.RemoveKey(id); }

}  // namespace qv
