#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "estimation/spec/ModelSpec.h"

namespace qv {

class CEADDatabase;

namespace msg {
inline constexpr std::string_view kNotSpecificationFile =
    "Selected file is not a valid parameter specification file.";
inline constexpr std::string_view kUnableToOpenSpecificationFile = "Unable to open file %s.  Try again?";
inline constexpr std::string_view kSaveSpecificationTitle = "Save Model Specification";
inline constexpr std::string_view kSaveSelectedSpecificationsTitle = "Save Selected Model Specifications";
inline constexpr std::string_view kReadSpecificationTitle = "Read model Specification from File";
inline constexpr std::string_view kSpecificationFileFilter = "*.sQV";
inline constexpr std::string_view kSpecificationFileDamaged =
    "The specification file is damaged or incomplete.";
}  // namespace msg

// The file tag that opens every saved-specification file (20 characters).
std::string_view SpecFileVersionTag();
std::string_view SpecFileVersionTag(int& length);

enum class SpecFileStatus {
  kOk,
  kCannotOpen,       // the file could not be opened, created or replaced
  kNotSpecFile,      // the first bytes are not the file tag; the file is left as it was
  kDamaged,          // the file ends inside a specification or holds impossible counts
};

// Adds one specification to the file, creating it when missing. The new contents (the
// tag, the count plus one, the old specifications and the new one) are written to a
// temporary file beside it that then replaces it, so a failure leaves the old file whole.
SpecFileStatus AppendSpecification(const std::filesystem::path& path, ModelSpec& spec);

// Writes a new file holding exactly these specifications, in order (by the same
// replace-on-success rule).
SpecFileStatus WriteSpecificationFile(const std::filesystem::path& path,
                                      std::span<ModelSpec* const> specs);

struct SpecFileContents {
  SpecFileStatus status = SpecFileStatus::kOk;
  std::string message;  // empty when status is kOk
  // One per stored specification read, each bound to the database given; a
  // specification with an unknown version tag ends the list there (the ones after it
  // cannot be found), and `stopped` is set.
  std::vector<std::unique_ptr<ModelSpec>> specs;
  bool stopped = false;
};

// Reads a whole file's bytes. A file that does not begin with the tag, or that ends
// inside a specification, gives no specifications at all.
SpecFileContents ReadSpecifications(std::span<const std::uint8_t> bytes, CEADDatabase* database);
SpecFileContents ReadSpecificationFile(const std::filesystem::path& path, CEADDatabase* database);

}  // namespace qv
