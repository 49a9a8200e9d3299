#include "latentcal/model/SpecHistory.h"

#include <cstdio>
#include <ctime>

#include "latentcal/model/ArchiveCounts.h"
#include "latentcal/model/LatentcalMessages.h"
#include "platform/Archive.h"

namespace qv {

namespace msg = latentcal_messages;

SpecHistoryEntry::SpecHistoryEntry() { Stamp(); }

void SpecHistoryEntry::Stamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char buffer[128];
  const std::size_t n = std::strftime(buffer, sizeof buffer, "%A, %B %d, %Y (%I:%M:%S %p - %Z)", &local);
  SetStamp(static_cast<std::int32_t>(now), std::string(buffer, n));
}

void SpecHistoryEntry::SetStamp(std::int32_t time, const std::string& dateText) {
  stampTime_ = time;
  dateText_ = dateText;
}

void SpecHistoryEntry::Restart() {
  Stamp();
  comment_.clear();
  reserved_.clear();
}

void SpecHistoryEntry::AppendComment(const std::string& text) { comment_ += "\r\n\r\n" + text; }

void SpecHistoryEntry::CopyEntry(const SpecHistoryEntry& other) {
  stampTime_ = other.stampTime_;
  dateText_ = other.dateText_;
  dataPath_ = other.dataPath_;
  reserved_ = other.reserved_;
  comment_ = other.comment_;
}

void SpecHistoryEntry::Write(ArchiveWriter& out) const {
  out.WriteInt32(stampTime_);
  out.WriteString(comment_);
  out.WriteString(dataPath_);
  out.WriteString(dateText_);
  out.WriteString(reserved_);
}

void SpecHistoryEntry::Read(ArchiveReader& in) {
  stampTime_ = in.ReadInt32();
  comment_ = in.ReadString();
  dataPath_ = in.ReadString();
  dateText_ = in.ReadString();
  reserved_ = in.ReadString();
}

void SpecHistorySnapshot::CopyFrom(const SpecHistorySnapshot& other) {
  CopyEntry(other);
  controlFile_ = other.controlFile_;
}

void SpecHistorySnapshot::Write(ArchiveWriter& out) const {
  out.WriteString(controlFile_);
  SpecHistoryEntry::Write(out);
}

void SpecHistorySnapshot::Read(ArchiveReader& in) {
  controlFile_ = in.ReadString();
  SpecHistoryEntry::Read(in);
}

std::string SpecHistorySnapshot::Describe() const {
  std::string text(msg::kHistoryEntryFormat);
  // Each search starts after the text put in before, which may hold "%s" itself.
  std::size_t from = 0;
  for (const std::string* part : {&GetDate(), &GetDataPath(), &controlFile_}) {
    const std::size_t at = text.find("%s", from);
    text.replace(at, 2, *part);
    from = at + part->size();
  }
  return text + GetComment() + "\r\n\r\n";
}

int SpecHistoryList::Write(ArchiveWriter& out) const {
  out.WriteInt32(GetCount());
  for (const auto& snapshot : snapshots_) snapshot->Write(out);
  return GetCount();
}

int SpecHistoryList::Read(ArchiveReader& in) {
  // A snapshot holds at least its time and five length bytes.
  const std::int32_t n = ReadListCount(in, 9, "history entries");
  for (std::int32_t i = 0; i < n; ++i) {
    auto snapshot = std::make_unique<SpecHistorySnapshot>();
    snapshot->Read(in);
    snapshots_.push_back(std::move(snapshot));
  }
  return n;
}

}  // namespace qv
