#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qv {

class ArchiveReader;
class ArchiveWriter;

// One dated entry of a specification's history: when it was stamped, the dataset it was
// used with and the user's comment.
class SpecHistoryEntry {
 public:
  // Empty texts, stamped now.
  SpecHistoryEntry();
  virtual ~SpecHistoryEntry() = default;

  // The time becomes now, the date text its local form
  // "%A, %B %d, %Y (%I:%M:%S %p - %Z)".
  void Stamp();
  // Stamps the entry and empties the comment and the reserved text; the data path stays.
  virtual void Restart();
  void SetDataPath(const std::string& path) { dataPath_ = path; }
  const std::string& GetDataPath() const { return dataPath_; }
  void SetComment(const std::string& text) { comment_ = text; }
  // Two line breaks (CR LF CR LF), then the text.
  void AppendComment(const std::string& text);
  const std::string& GetComment() const { return comment_; }
  const std::string& GetDate() const { return dateText_; }
  std::int32_t GetStampTime() const { return stampTime_; }
  void SetStamp(std::int32_t time, const std::string& dateText);

  void CopyEntry(const SpecHistoryEntry& other);
  // Time (int32 seconds since 1970), comment, data path, date text, reserved text.
  virtual void Write(ArchiveWriter& out) const;
  virtual void Read(ArchiveReader& in);

 private:
  std::int32_t stampTime_ = 0;
  std::string dateText_;
  std::string dataPath_;
  std::string reserved_;
  std::string comment_;
};

// An entry with the specification file it belongs to.
class SpecHistorySnapshot : public SpecHistoryEntry {
 public:
  void SetControlFile(const std::string& path) { controlFile_ = path; }
  const std::string& GetControlFile() const { return controlFile_; }
  void CopyFrom(const SpecHistorySnapshot& other);
  // The control file's full path, then the entry.
  void Write(ArchiveWriter& out) const override;
  void Read(ArchiveReader& in) override;
  // The entry as the history page shows it.
  std::string Describe() const;

 private:
  std::string controlFile_;
};

// Snapshots, oldest first; the list owns them.
class SpecHistoryList {
 public:
  int GetCount() const { return static_cast<int>(snapshots_.size()); }
  SpecHistorySnapshot& At(int i) const { return *snapshots_.at(static_cast<std::size_t>(i)); }
  void Append(std::unique_ptr<SpecHistorySnapshot> snapshot) { snapshots_.push_back(std::move(snapshot)); }
  void RemoveAt(int i) { snapshots_.erase(snapshots_.begin() + i); }
  void RemoveTail() { snapshots_.pop_back(); }
  void RemoveAll() { snapshots_.clear(); }
  // int32 count, then each snapshot; returns the count.
  int Write(ArchiveWriter& out) const;
  // int32 count, then that many snapshots appended; returns the count.
  int Read(ArchiveReader& in);

 private:
  std::vector<std::unique_ptr<SpecHistorySnapshot>> snapshots_;
};

}  // namespace qv
