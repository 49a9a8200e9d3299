#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "data/database/EADDatabase.h"

namespace qv::test {

// The folder of the kit the program loads, ending in a separator.
std::string KitFolder();
// A module of the tests' odd kit ("old_indata", "refusing_parser", ...).
std::filesystem::path TestKitModule(const std::string& name);
std::filesystem::path KitModule(const std::string& name);

// Answers the kit's file question for as long as it lives ("path;format"; an empty path
// is a cancelled dialog).
class KitAnswer {
 public:
  explicit KitAnswer(const std::string& answer);
  ~KitAnswer();
  KitAnswer(const KitAnswer&) = delete;
  KitAnswer& operator=(const KitAnswer&) = delete;
};

struct ImportOutcome {
  int code = 0;
  std::unique_ptr<CEADDatabase> database;
  std::string lastError;
};

// Imports the file through the bridge, its format named or (empty) by its extension.
ImportOutcome ImportFile(const std::filesystem::path& path, const std::string& format = "",
                         const std::string& kitFolder = KitFolder());
// Exports the database through the bridge; the code, and the last error when it failed.
std::pair<int, std::string> ExportFile(CEADDatabase& database, const std::filesystem::path& path,
                                       const std::string& format, const std::string& kitFolder = KitFolder());

// What R's haven read back from a fixture (tests/reference/dataferry_fixtures.R).
struct ExpectedVariable {
  std::string name;
  std::string label;
  bool numeric = true;
  // By record; nullopt for a missing value.
  std::vector<std::optional<double>> values;
  std::map<double, std::string> labels;
};
std::vector<ExpectedVariable> ReadExpected(const std::filesystem::path& path);

// The database's value labels of variable i, value -> label.
std::map<double, std::string> LabelsOf(CEADDatabase& database, int i);

}  // namespace qv::test
