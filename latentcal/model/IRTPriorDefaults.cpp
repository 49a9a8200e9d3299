#include "latentcal/model/IRTPriorDefaults.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>

#include "latentcal/model/ArchiveCounts.h"
#include "latentcal/model/LatentcalMessages.h"
#include "platform/Archive.h"
#include "platform/Settings.h"

namespace qv {

namespace fs = std::filesystem;
namespace msg = latentcal_messages;

// ---------------------------------------------------------------- IRTPriorSpecDefault

void IRTPriorSpecDefault::Configure(double value, double mean, double variance, int distribution, bool fixed,
                                    bool startOnly, int rule) {
  SetValue(value);
  SetMean(mean);
  SetVariance(variance);
  SetDistribution(distribution);
  SetFixed(fixed);
  SetStartOnly(startOnly);
  SetRule(rule);
  Rebuild();
}

void IRTPriorSpecDefault::CopyFrom(const IRTPriorSpecDefault& other) {
  allowedRules_ = other.allowedRules_;
  startRule_ = other.startRule_;
  IRTPriorSpec::CopyFrom(other);
}

void IRTPriorSpecDefault::Write(ArchiveWriter& out) const {
  out.WriteInt32(startRule_);
  out.WriteInt32(static_cast<std::int32_t>(allowedRules_.size()));
  for (int rule : allowedRules_) out.WriteInt32(rule);
  IRTPriorSpec::Write(out);
}

void IRTPriorSpecDefault::Read(ArchiveReader& in) {
  startRule_ = in.ReadInt32();
  const std::int32_t n = ReadListCount(in, 4, "start-value rules");
  std::vector<int> rules(static_cast<std::size_t>(n));
  for (int& rule : rules) rule = in.ReadInt32();
  allowedRules_ = std::move(rules);
  IRTPriorSpec::Read(in);
}

// ---------------------------------------------------------------- IRTPriorDefaults

namespace {

using DefaultList = std::vector<std::unique_ptr<IRTPriorSpecDefault>>;

IRTPriorSpecDefault& AddEntry(DefaultList& list, double value, double mean, double variance, int distribution,
                              bool fixed, bool startOnly, int rule, std::vector<int> allowed) {
  auto entry = std::make_unique<IRTPriorSpecDefault>();
  entry->Configure(value, mean, variance, distribution, fixed, startOnly, rule);
  entry->SetAllowedRules(std::move(allowed));
  list.push_back(std::move(entry));
  return *list.back();
}

// The built-in slope and location defaults, and the guessing default of the
// three-parameter models.
void BuildList(DefaultList& list, bool withGuessing) {
  list.clear();
  AddEntry(list, 1.0, 0.0, 0.5, IRTPriorSpec::kLogNormal, false, true, IRTPriorSpecDefault::kRuleConstant,
           {IRTPriorSpecDefault::kRuleConstant});
  AddEntry(list, 0.0, 0.0, 2.0, IRTPriorSpec::kNormal, false, true, IRTPriorSpecDefault::kRuleInverseNormal,
           {IRTPriorSpecDefault::kRuleConstant, IRTPriorSpecDefault::kRuleInverseNormal});
  if (withGuessing) {
    AddEntry(list, 0.25, 0.25, 0.01, IRTPriorSpec::kBeta, false, false, IRTPriorSpecDefault::kRuleOneOverK,
             {IRTPriorSpecDefault::kRuleConstant, IRTPriorSpecDefault::kRuleOneOverK});
  }
}

// The Rasch slope (fixed at 1) and location, and the Rasch guessing (fixed at 0).
void BuildRaschList(DefaultList& list, bool withGuessing) {
  list.clear();
  AddEntry(list, 1.0, 0.0, 0.5, IRTPriorSpec::kLogNormal, true, false, IRTPriorSpecDefault::kRuleConstant,
           {IRTPriorSpecDefault::kRuleConstant});
  AddEntry(list, 0.0, 0.0, 2.0, IRTPriorSpec::kNormal, false, true, IRTPriorSpecDefault::kRuleInverseNormal,
           {IRTPriorSpecDefault::kRuleInverseNormal});
  if (withGuessing) {
    AddEntry(list, 0.0, 0.0, 0.01, IRTPriorSpec::kBeta, true, false, IRTPriorSpecDefault::kRuleConstant,
             {IRTPriorSpecDefault::kRuleConstant});
  }
}

}  // namespace

IRTPriorDefaults::IRTPriorDefaults() { BuildBuiltIn(); }

void IRTPriorDefaults::BuildBuiltIn() {
  BuildList(lists_[k3PL], true);
  BuildList(lists_[k3PN], true);
  BuildList(lists_[kPCL], false);
  BuildList(lists_[kGRN], false);
  BuildList(lists_[kGRL], false);
}

void IRTPriorDefaults::SetRaschDefaults() {
  BuildRaschList(lists_[k3PL], true);
  BuildRaschList(lists_[kPCL], false);
}

int IRTPriorDefaults::GetEntryCount(int list) const {
  return static_cast<int>(lists_.at(static_cast<std::size_t>(list)).size());
}

IRTPriorSpecDefault& IRTPriorDefaults::Entry(int list, int i) {
  return *lists_.at(static_cast<std::size_t>(list)).at(static_cast<std::size_t>(i));
}

const IRTPriorSpecDefault& IRTPriorDefaults::Entry(int list, int i) const {
  return *lists_.at(static_cast<std::size_t>(list)).at(static_cast<std::size_t>(i));
}

void IRTPriorDefaults::CopyFrom(const IRTPriorDefaults& other) {
  schemeName_ = other.schemeName_;
  for (std::size_t l = 0; l < lists_.size(); ++l) {
    for (std::size_t i = 0; i < lists_[l].size() && i < other.lists_[l].size(); ++i) {
      lists_[l][i]->CopyFrom(*other.lists_[l][i]);
    }
  }
}

void IRTPriorDefaults::Write(ArchiveWriter& out) const {
  out.WriteString(schemeName_);
  for (const DefaultList& list : lists_) {
    out.WriteInt32(static_cast<std::int32_t>(list.size()));
    for (const auto& entry : list) entry->Write(out);
  }
}

void IRTPriorDefaults::ReadList(ArchiveReader& in, int list) {
  // The count is the writer's; the entries read are the ones this scheme holds.
  static_cast<void>(in.ReadInt32());
  for (auto& entry : lists_[static_cast<std::size_t>(list)]) entry->Read(in);
}

void IRTPriorDefaults::Read(ArchiveReader& in) {
  schemeName_ = in.ReadString();
  for (int l = 0; l < kListCount; ++l) ReadList(in, l);
}

void IRTPriorDefaults::ReadFourLists(ArchiveReader& in) {
  schemeName_ = in.ReadString();
  for (int l = 0; l < kGRL; ++l) ReadList(in, l);
}

// ---------------------------------------------------------------- PriorSchemesFile

namespace {

bool EqualIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Writes the bytes to a new file beside the target and renames it over the target.
bool ReplaceFile(const fs::path& target, const std::vector<std::uint8_t>& bytes) {
  std::string pattern = (target.parent_path() / (target.filename().native() + ".XXXXXX")).native();
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) return false;
  std::size_t done = 0;
  bool ok = true;
  while (ok && done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false; else done += static_cast<std::size_t>(n);
  }
  ok = ok && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  if (ok) ok = ::rename(pattern.c_str(), target.c_str()) == 0;
  if (!ok) ::unlink(pattern.c_str());
  return ok;
}

}  // namespace

PriorSchemesFile::PriorSchemesFile(fs::path folder) : path_(std::move(folder) / std::string(msg::kSchemesFileName)) {}

std::optional<PriorSchemesFile> PriorSchemesFile::InUserDataFolder() {
  const std::optional<fs::path> data = UserDataFolder();
  if (!data) return std::nullopt;
  return PriorSchemesFile(*data / "qv");
}

bool PriorSchemesFile::Load(std::vector<std::unique_ptr<IRTPriorDefaults>>& schemes) const {
  schemes.clear();
  std::ifstream in(path_, std::ios::binary);
  if (!in) return false;
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  try {
    ArchiveReader archive(bytes);
    // A scheme record holds at least its name's length byte and five counts.
    const std::int32_t n = ReadListCount(archive, 21, "schemes");
    std::vector<std::unique_ptr<IRTPriorDefaults>> read;
    for (std::int32_t i = 0; i < n; ++i) {
      auto scheme = std::make_unique<IRTPriorDefaults>();
      scheme->Read(archive);
      read.push_back(std::move(scheme));
    }
    schemes = std::move(read);
    return true;
  } catch (const ArchiveError&) {
    return false;
  }
}

bool PriorSchemesFile::Save(const std::vector<std::unique_ptr<IRTPriorDefaults>>& schemes) const {
  std::vector<std::uint8_t> bytes;
  {
    ArchiveWriter out(bytes);
    out.WriteInt32(static_cast<std::int32_t>(schemes.size()));
    for (const auto& scheme : schemes) scheme->Write(out);
    out.Flush();
  }
  std::error_code error;
  if (!path_.parent_path().empty()) fs::create_directories(path_.parent_path(), error);
  return ReplaceFile(path_, bytes);
}

std::string PriorSchemesFile::SaveAs(std::vector<std::unique_ptr<IRTPriorDefaults>>& schemes,
                                     const IRTPriorDefaults& scheme, const std::string& name) const {
  if (name.empty()) return std::string(msg::kSchemeNameMissing);
  for (const auto& saved : schemes) {
    if (EqualIgnoringCase(saved->GetName(), name)) return std::string(msg::kSchemeExists);
  }
  auto copy = std::make_unique<IRTPriorDefaults>();
  copy->CopyFrom(scheme);
  copy->SetName(name);
  schemes.push_back(std::move(copy));
  if (!Save(schemes)) {
    schemes.pop_back();
    return std::string(msg::kSchemeFileError);
  }
  return {};
}

std::string PriorSchemesFile::Delete(std::vector<std::unique_ptr<IRTPriorDefaults>>& schemes, int i) const {
  if (i < 0 || i >= static_cast<int>(schemes.size())) return {};
  std::vector<std::unique_ptr<IRTPriorDefaults>> kept;
  for (int k = 0; k < static_cast<int>(schemes.size()); ++k) {
    if (k == i) continue;
    auto copy = std::make_unique<IRTPriorDefaults>();
    copy->CopyFrom(*schemes[static_cast<std::size_t>(k)]);
    kept.push_back(std::move(copy));
  }
  if (!Save(kept)) return std::string(msg::kSchemeFileError);
  schemes.erase(schemes.begin() + i);
  return {};
}

}  // namespace qv
