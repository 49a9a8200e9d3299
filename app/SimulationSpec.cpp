#include "app/SimulationSpec.h"

#include "app/SimulationMessages.h"

#include <cstdio>
#include <utility>

#include "data/database/EADDatabase.h"
#include "data/language/FileListParser.h"
#include "data/language/ParseLog.h"
#include "data/language/ParseTree.h"
#include "estimation/output/OutputChannel.h"
#include "estimation/run/BaseModel.h"

namespace qv {

SimulationSpec::SimulationSpec(CEADDatabase* database) : database_(database) {}

SimulationSpec::~SimulationSpec() {
  // The procedures may still point at the database: they go first.
  procedures_.clear();
  owned_.reset();
}

void SimulationSpec::AddProcedure(std::unique_ptr<qvBaseModel> procedure) {
  if (procedure != nullptr) procedures_.push_back(std::move(procedure));
}

void SimulationSpec::AdoptDatabase(std::unique_ptr<CEADDatabase> database) {
  owned_ = std::move(database);
  database_ = owned_.get();
}

void SimulationSpec::ForgetDatabase() {
  owned_.reset();
  database_ = nullptr;
}

void SimulationSpec::SetFileList(std::unique_ptr<CSequenceList> list) { fileList_ = std::move(list); }

bool SimulationSpec::LoadFileList(const CMetadata* dataset, std::unique_ptr<ParseLog>& log) {
  CFileListParser parser(dataset);
  parser.SetBaseFolder(InputPath.parent_path());
  std::FILE* input = std::fopen(InputPath.string().c_str(), "r");
  if (input == nullptr) {
    parser.Reset();
    parser.ReportMessage(FormatOutputMessage(simulation_messages::kUnableToOpenFile, {InputPath.string()}));
    log = parser.DetachLog();
    return false;
  }
  parser.Parse(input, nullptr);
  std::fclose(input);
  if (!parser.IsClean()) {
    log = parser.DetachLog();
    return false;
  }
  fileList_ = parser.DetachSequenceList();
  return true;
}

}  // namespace qv
