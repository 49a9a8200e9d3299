#include "app/SimLoopModel.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <deque>
#include <new>
#include <sstream>
#include <utility>

#include "app/SimulationMessages.h"
#include "data/database/EADDatabase.h"
#include "data/language/Keywords.h"
#include "data/language/ParseLog.h"
#include "data/language/ParseTree.h"
#include "data/store/AttributeValue.h"
#include "data/store/SpssSavReader.h"
#include "data/store/VirtualRecordArray.h"
#include "estimation/output/OutputChannel.h"
#include "estimation/run/ModelFactory.h"
#include "estimation/run/StatModel.h"
#include "estimation/spec/ModelSpec.h"
#include "numerics/NumberFormat.h"

namespace qv {

namespace msg = simulation_messages;

namespace {

// A new database of the loop keeps room for this many bytes of added variables per
// record, as the program's own do.
constexpr int kLoopReserve = 1000;
constexpr std::string_view kUntitled = "Untitled";

// The number of numbers in a segment of a line.
int CountFields(std::string_view text) {
  int fields = 0;
  bool inField = false;
  for (char c : text) {
    const bool blank = std::isspace(static_cast<unsigned char>(c)) != 0;
    if (!blank && !inField) ++fields;
    inField = !blank;
  }
  return fields;
}

bool EndsWithSav(const std::string& path) {
  if (path.size() < 4) return false;
  std::string tail = path.substr(path.size() - 4);
  for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tail == ".sav";
}

std::string ComponentText(const DictNode& entry, int tag) {
  std::string text;
  if (const AttributeValue* value = entry.FindChild(tag)) value->GetString(text);
  return text;
}

}  // namespace

// The ".out" file and the lines that wait for a procedure's width. A line is written as
// soon as every procedure whose marks it holds has a known number of fields; the lines
// keep their list order.
class SimLoopModel::OutFile {
 public:
  explicit OutFile(std::size_t procedures) : widths_(procedures, -1) {}
  ~OutFile() {
    if (file_ != nullptr) std::fclose(file_);
  }
  OutFile(const OutFile&) = delete;
  OutFile& operator=(const OutFile&) = delete;

  // Empties or creates the file; false when it cannot be.
  bool Open(const std::filesystem::path& path) {
    file_ = std::fopen(path.string().c_str(), "wb");
    return file_ != nullptr;
  }

  // One piece per procedure: its text, or empty with `marks` when the procedure's own
  // width is to be filled in.
  struct Piece {
    std::string text;
    bool marks = false;
  };
  struct Line {
    std::string path;
    std::vector<Piece> pieces;
  };

  // A procedure's segment of known width tells how many fields its lines hold.
  void LearnWidth(std::size_t p, int fields) {
    if (fields > 0) widths_[p] = fields;
  }

  // Queues the line and writes every line that can be written. False when a write fails.
  bool Add(Line line) {
    lines_.push_back(std::move(line));
    return Flush(false);
  }

  // Writes the waiting lines; with `final`, marks of a procedure that never told its
  // width take no columns (it has none on any line). False when a write fails.
  bool Flush(bool final) {
    while (!lines_.empty()) {
      const Line& line = lines_.front();
      std::string text = FormatPath(line.path);
      for (std::size_t p = 0; p < line.pieces.size(); ++p) {
        const Piece& piece = line.pieces[p];
        if (!piece.marks) {
          text += piece.text;
        } else if (widths_[p] >= 0) {
          text += MissingMarks(widths_[p]);
        } else if (!final) {
          return true;
        }
      }
      text += '\n';
      lines_.pop_front();
      if (std::fwrite(text.data(), 1, text.size(), file_) != text.size() || std::fflush(file_) != 0) return false;
    }
    return true;
  }

  bool Close() {
    const bool ok = std::fclose(file_) == 0;
    file_ = nullptr;
    return ok;
  }

 private:
  std::FILE* file_ = nullptr;
  std::vector<int> widths_;
  std::deque<Line> lines_;
};

SimLoopModel::SimLoopModel(std::unique_ptr<SimulationSpec> spec) : spec_(std::move(spec)) {}

SimLoopModel::~SimLoopModel() = default;

std::string SimLoopModel::GetTitle() const { return std::string(msg::kTitle); }

std::string SimLoopModel::GetShortName() const { return std::string(msg::kShortName); }

std::string SimLoopModel::FormatPath(std::string_view path) {
  std::string text;
  if (path.size() < 80) text.assign(80 - path.size(), ' ');
  text += path;
  text += ' ';
  return text;
}

std::string SimLoopModel::MissingMarks(int fields) {
  const std::string mark =
      FormatDouble(statmodel_messages::kEstimateField, statmodel_messages::kMissingEstimate) + ' ';
  std::string text;
  for (int i = 0; i < fields; ++i) text += mark;
  return text;
}

Table& SimLoopModel::GetResultTable() {
  description_ = Table(100, 50);
  description_.GetRow(0).GetCell(0)->SetText(msg::kDescription);
  description_.GetRow(0).SetKind(1);
  for (const std::unique_ptr<Table>& table : lastTables_) {
    if (table != nullptr) description_.Append(*table);
  }
  return description_;
}

std::int16_t SimLoopModel::Run() {
  MarkRunStarted();
  outcomes_.clear();
  const auto& procedures = spec_->GetProcedures();
  lastTables_.clear();
  lastTables_.resize(procedures.size());

  const CSequenceList* list = spec_->GetFileList();
  if (list == nullptr) return Fail(2, msg::kNoFileList);
  // The ".out" is checked before any file is read: a loop that cannot write its results
  // must not run for hours first.
  OutFile out(procedures.size());
  if (!out.Open(spec_->OutputPath)) {
    return Fail(2, FormatOutputMessage(msg::kUnableToOpenFile, {spec_->OutputPath.string()}));
  }
  const auto writeFailed = [&]() {
    return Fail(2, FormatOutputMessage(msg::kUnableToWriteFile, {spec_->OutputPath.string()}));
  };

  // The procedures find their variables again by name in each file's dataset.
  for (const auto& procedure : procedures) {
    if (auto* spec = dynamic_cast<ModelSpec*>(procedure->GetSpec())) spec->RememberVariableNames();
  }
  if (spec_->Mode == SimulationSpec::kUpdateBoth) spec_->ForgetDatabase();

  const int count = list->GetCount();
  int number = 0;
  CSequenceList::Position position = list->GetHeadPosition();
  while (const DictNode* entry = list->GetNext(position)) {
    ++number;
    const std::string& path = entry->GetName();
    SetStatus(FormatOutputMessage(msg::kFileProgress, {std::to_string(number), std::to_string(count), path}), 0);
    FileOutcome outcome;
    outcome.path = path;

    bool imported = ImportFile(path, EndsWithSav(path));
    if (Cancelled()) break;
    const std::string dictionary = ComponentText(*entry, token::kWord);
    if (imported && !dictionary.empty()) {
      imported = UpdateDictionary(dictionary);
      if (Cancelled()) break;
    }
    if (imported) FindWeight(*entry);

    OutFile::Line line;
    line.path = path;
    outcome.imported = imported;
    if (!imported) {
      SetStatus(msg::kImportFailed, 0);
      for (std::size_t p = 0; p < procedures.size(); ++p) {
        line.pieces.push_back({{}, true});
        outcome.procedures.push_back(Outcome::kNotImported);
      }
    } else {
      SetStatus(msg::kImportSucceeded, 0);
      bool cancelled = false;
      for (std::size_t p = 0; p < procedures.size(); ++p) {
        if (Cancelled()) {
          cancelled = true;
          break;
        }
        std::string segment;
        const Outcome result = RunProcedure(p, segment);
        const int fields = CountFields(segment);
        out.LearnWidth(p, fields);
        line.pieces.push_back({segment, fields == 0 && result != Outcome::kEstimates});
        outcome.procedures.push_back(result);
      }
      // The file in hand is not done: its line would be cut short.
      if (cancelled || Cancelled()) break;
    }
    outcomes_.push_back(std::move(outcome));
    if (!out.Add(std::move(line))) return writeFailed();
    if (Cancelled()) break;
  }

  if (!out.Flush(true) || !out.Close()) return writeFailed();
  return Finish(Cancelled() ? 2 : 0);
}

bool SimLoopModel::ImportFile(const std::string& path, bool spss) {
  if (spec_->OwnsDatabase()) spec_->ForgetDatabase();
  if (!spss) return ReadTextFile(path);
  SpssSavReader reader;
  if (reader.Open(path, 0) != 0) return false;
  auto database = std::make_unique<CEADDatabase>(kLoopReserve, path);
  try {
    if (reader.Read(*database) != 0) return false;
  } catch (const RecordStoreError&) {
    return false;
  } catch (const std::bad_alloc&) {
    return false;
  }
  reader.Close();
  spec_->AdoptDatabase(std::move(database));
  return true;
}

bool SimLoopModel::ReadTextFile(const std::string& path) {
  std::FILE* probe = std::fopen(path.c_str(), "r");
  if (probe == nullptr) {
    SetStatus(msg::kFileNotFound, 0);
    return false;
  }
  std::fclose(probe);
  SetStatus(FormatOutputMessage(msg::kGetFile, {path}), 0);
  return LoadDatabase(path);
}

bool SimLoopModel::LoadDatabase(const std::filesystem::path& dictionary) {
  std::unique_ptr<ParseLog> log;
  try {
    if (spec_->Mode == SimulationSpec::kUpdateMetadata) {
      CEADDatabase* database = spec_->GetDatabase();
      if (database == nullptr || database->UpdateFromDictionary(dictionary, log) == 0) return false;
      database->InvalidateQuadrature();
      return true;
    }
    auto database = std::make_unique<CEADDatabase>(kLoopReserve, kUntitled);
    if (database->ReadDictionary(dictionary, log) == 0) return false;
    database->InvalidateQuadrature();
    if (!database->ReadDataFile()) return false;
    spec_->AdoptDatabase(std::move(database));
    return true;
  } catch (const RecordStoreError&) {
    return false;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool SimLoopModel::UpdateDictionary(const std::string& path) {
  CEADDatabase* database = spec_->GetDatabase();
  std::unique_ptr<ParseLog> log;
  bool updated = false;
  try {
    updated = database != nullptr && database->UpdateFromDictionary(path, log) != 0;
  } catch (const RecordStoreError&) {
    updated = false;
  } catch (const std::bad_alloc&) {
    updated = false;
  }
  // No message box from the worker thread: the status says it, the line shows it.
  if (!updated) SetStatus(msg::kFailedUpdate, 0);
  return updated;
}

void SimLoopModel::FindWeight(const DictNode& entry) {
  spec_->WeightVariable = -1;
  weightMissing_ = false;
  const std::string name = ComponentText(entry, dict::kWeight);
  if (name.empty()) return;
  // Each file may order its variables differently: the index is this file's.
  CEADDatabase* database = spec_->GetDatabase();
  spec_->WeightVariable = database != nullptr ? database->FindVariable(name) : -1;
  weightMissing_ = spec_->WeightVariable < 0;
}

SimLoopModel::Outcome SimLoopModel::RunProcedure(std::size_t p, std::string& segment) {
  qvBaseModel& pattern = *spec_->GetProcedures()[p];
  auto* patternSpec = dynamic_cast<ModelSpec*>(pattern.GetSpec());
  CEADDatabase* database = spec_->GetDatabase();
  if (patternSpec == nullptr || database == nullptr) {
    SetStatus(msg::kProcedureNotBuilt, 0);
    return Outcome::kFailed;
  }
  auto spec = std::make_unique<ModelSpec>(database);
  spec->CopyFrom(*patternSpec);
  spec->VariableNames = patternSpec->VariableNames;
  spec->NameCounts = patternSpec->NameCounts;
  spec->SubtestNames = patternSpec->SubtestNames;
  if (!spec->SetDataset(database) || weightMissing_) {
    SetStatus(msg::kMissingVariables, 0);
    return Outcome::kMissingVariables;
  }
  // The grids follow the subtests as this dataset numbers them.
  if (spec->Quadrecords.size() == spec->SubtestSettings.size()) {
    for (std::size_t i = 0; i < spec->Quadrecords.size(); ++i) {
      spec->Quadrecords[i].SetTestId(spec->SubtestSettings[i].testId);
      spec->Quadrecords[i].SetSubtestId(spec->SubtestSettings[i].subtestId);
    }
  }
  if (spec_->WeightVariable >= 0) {
    spec->WeightVariable = spec_->WeightVariable;
    spec->DesignFlags = static_cast<std::uint8_t>(spec->DesignFlags | ModelSpec::kDesignWeight);
  }
  std::unique_ptr<qvBaseModel> procedure = ModelFactory().CreateModelForSpec(std::move(spec), nullptr);
  if (procedure == nullptr) {
    SetStatus(msg::kProcedureNotBuilt, 0);
    return Outcome::kFailed;
  }
  const std::int16_t code = ExecuteProcedure(*procedure);
  std::ostringstream text;
  if (code == 0 && !procedure->IsFailed() && procedure->HasResults()) {
    procedure->WriteEstimates(text);
    segment = text.str();
    if (auto* stat = dynamic_cast<StatModel*>(procedure.get())) {
      lastTables_[p] = std::make_unique<Table>(stat->BuildEstimatesTable());
    } else {
      lastTables_[p] = std::make_unique<Table>(procedure->GetResultTable());
    }
    return Outcome::kEstimates;
  }
  // The procedure's own reason goes to the loop's status, which the user sees.
  std::string reason;
  if (procedure->TakeStatus(reason) > 0 && !reason.empty()) SetStatus(reason, 0);
  procedure->WriteMissingEstimates(text);
  segment = text.str();
  return Outcome::kFailed;
}

}  // namespace qv
