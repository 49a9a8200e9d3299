#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "data/database/EADDatabase.h"

namespace qv {

class ArchiveReader;
class ArchiveWriter;

namespace msg {
inline constexpr std::string_view kNotReadableQvFile =
    "Requested file is not a readable QV file.  Try importing your data.";
inline constexpr std::string_view kDatasetFileDamaged =
    "The QV file is damaged or incomplete and was not opened.";
inline constexpr std::string_view kDatasetFileUnwritable = "The QV file could not be written.";
}  // namespace msg

// The 17-byte stamps that open a dataset file: the current one and the older one whose
// files store missing bytes as 255.
inline constexpr std::string_view kDatasetStamp = "QV:PreBeta-0.02.2";
inline constexpr std::string_view kOldDatasetStamp = "QV:PreBeta-0.02.1";

// Writes the current stamp and returns 1.
int CheckArchiveVersion(ArchiveWriter& out);
// Reads 17 bytes: 2 for the current stamp, 1 for the older one, 0 for anything else
// (including a file shorter than a stamp).
int CheckArchiveVersion(ArchiveReader& in);

// The whole file: the stamp, then the database.
void SaveDataset(CEADDatabase& database, std::vector<std::uint8_t>& bytes);
// Writes the file beside the target and renames it into place, so that a failed save
// never leaves a half-written file where the user's file was. False (the last error of
// the database set) when it cannot be written.
bool SaveDatasetFile(CEADDatabase& database, const std::filesystem::path& path);

struct DatasetOpenResult {
  std::unique_ptr<CEADDatabase> database;  // null on failure
  std::string message;                     // why, on failure
};

// Opens a file's bytes as a new database with the given new-variable reserve (name
// "Untitled"). A wrong stamp, a count, index or length that the file cannot hold, a
// file that ends early or goes on after its last record, or two variables of one name
// (other than dropped placeholders) give no database at all and the message. With
// `headerOnly` the records are not read (GetHeaderRecordCount tells how many there
// are), nor is the end of the file checked.
DatasetOpenResult OpenDataset(std::span<const std::uint8_t> bytes, int reserve,
                              bool headerOnly = false);
// The same from a file; the database's source becomes that file (kind 1). Record store
// failures (RecordStoreError) pass to the caller.
DatasetOpenResult OpenDatasetFile(const std::filesystem::path& path, int reserve,
                                  bool headerOnly = false);

}  // namespace qv
