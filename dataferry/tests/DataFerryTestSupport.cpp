#include "dataferry/tests/DataFerryTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "data/store/ValueLabelFormat.h"
#include "data/store/Variable.h"
#include "dataferry/DataFerry.h"
#include "dataferry/DataFerryMessages.h"

namespace qv::test {

std::string KitFolder() { return QV_KIT_DIR; }

std::filesystem::path TestKitModule(const std::string& name) {
  return std::filesystem::path(QV_TEST_KIT_DIR) / (name + ".so");
}

std::filesystem::path KitModule(const std::string& name) { return std::filesystem::path(QV_KIT_DIR) / name; }

KitAnswer::KitAnswer(const std::string& answer) { ::setenv(dataferry_messages::kAnswerVariable, answer.c_str(), 1); }

KitAnswer::~KitAnswer() { ::unsetenv(dataferry_messages::kAnswerVariable); }

ImportOutcome ImportFile(const std::filesystem::path& path, const std::string& format, const std::string& kitFolder) {
  KitAnswer answer(path.string() + ";" + format);
  ImportOutcome outcome;
  CEADDatabase* database = nullptr;
  outcome.code = DFFileImport(&database, nullptr, kitFolder.c_str());
  outcome.database.reset(database);
  outcome.lastError = DFGetLastErrorMessage();
  return outcome;
}

std::pair<int, std::string> ExportFile(CEADDatabase& database, const std::filesystem::path& path,
                                       const std::string& format, const std::string& kitFolder) {
  KitAnswer answer(path.string() + ";" + format);
  const int code = DFFileExport(&database, nullptr, kitFolder.c_str());
  return {code, DFGetLastErrorMessage()};
}

std::vector<ExpectedVariable> ReadExpected(const std::filesystem::path& path) {
  std::ifstream in(path);
  EXPECT_TRUE(in.is_open()) << path;
  std::vector<ExpectedVariable> variables;
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::stringstream split(line);
    std::string field;
    while (std::getline(split, field, '\t')) fields.push_back(field);
    if (line.back() == '\t') fields.emplace_back();
    if (fields.empty()) continue;
    if (fields[0] == "variable" && fields.size() == 4) {
      variables.push_back({fields[1], fields[2], fields[3] == "numeric", {}, {}});
    } else if (fields[0] == "value" && fields.size() == 4) {
      variables.back().values.push_back(fields[3] == "NA" ? std::nullopt
                                                          : std::optional<double>(std::strtod(fields[3].c_str(), nullptr)));
    } else if (fields[0] == "label" && fields.size() == 4) {
      variables.back().labels[std::strtod(fields[2].c_str(), nullptr)] = fields[3];
    } else {
      ADD_FAILURE() << "unreadable line: " << line;
    }
  }
  return variables;
}

std::map<double, std::string> LabelsOf(CEADDatabase& database, int i) {
  std::map<double, std::string> labels;
  const CVariable* v = database.GetVariable(i);
  if (v == nullptr || v->GetFormatIndex() < 0) return labels;
  const ValueLabelFormat* format = database.GetFormat(v->GetFormatIndex());
  if (format == nullptr) return labels;
  format->ForEach([&labels](double value, const std::string& label) { labels[value] = label; });
  return labels;
}

}  // namespace qv::test
