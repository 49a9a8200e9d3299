/*
 * Runs a parsed command file step by step: a step loads or extracts a dataset, merges others into
 * it, prepares its procedures and then runs them in turn, writing a table for each. Run drives
 * this, after checking that no output names an input, and stops at the first step that fails. The
 * dataset, the specifications and their statements are shared through members that ClearStep
 * empties between steps. Messages go through the Log overloads into one log, which WriteLog turns
 * into the HTML file at the end; those logged with a source location are also kept in failures_.
 */
#include "app/BatchProcessor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <system_error>
#include <unordered_map>

#include "app/BatchLog.h"
#include "app/BatchMessages.h"
#include "app/BatchOutput.h"
#include "app/ProcedureCatalog.h"
#include "data/database/DatasetFile.h"
#include "data/database/EADDatabase.h"
#include "data/formats/FixedRecordFile.h"
#include "data/items/Quadrecord.h"
#include "data/language/BatchParser.h"
#include "data/language/DatasetExpression.h"
#include "data/language/Keywords.h"
#include "data/language/LanguageMessages.h"
#include "data/language/ParseLog.h"
#include "data/language/ParseTree.h"
#include "data/store/AttributeValue.h"
#include "data/store/IndexList.h"
#include "estimation/run/BaseModel.h"
#include "estimation/run/ModelFactory.h"
#include "estimation/spec/ModelSpec.h"
#include "estimation/run/StatModel.h"
#include "numerics/Matrix.h"
#include "numerics/Table.h"
#include "platform/Archive.h"
#include "procedures/common/ProcedureTables.h"
#include "procedures/composite/TirnTableModel.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
namespace bmsg = batch_messages;
using namespace batch;

// The model type code each PROC name creates, as the procedure catalog gives it; 0 for a
// name no procedure answers to (PVREG is read but has no procedure here).
int TypeCodeOfProc(int keyword) {
  const ProcedureCatalogRow* row = FindCatalogRowForProcKeyword(keyword);
  return row != nullptr ? row->typeCode : 0;
}

// The optimisation method of a MAXIMIZEMETHOD keyword; 1 without one.
int MethodOfKeyword(int keyword) {
  switch (keyword) {
    case kNewt: return 3;
    case kNewtReset: return 1;
    case kSteep: return 4;
    case kSteepReset: return 2;
    case kDifficult: return 5;
    // A PROC without the clause arrives as -1 and ends here, with the same code as kNewtReset.
    default: return 1;
  }
}

// Where the ascending test of the cut scores starts; a first cut below this value is reported as
// out of order.
constexpr double kLowestCutScore = -99999999.99;
constexpr int kDataReserve = CEADDatabase::kDefaultReserve;

// A null clause gives an empty string, so callers can hand over the result of FindChild as it is
// and test the text alone.
std::string TextOf(const AttributeValue* value) {
  std::string text;
  if (value != nullptr) value->GetString(text);
  return text;
}

std::vector<std::string> TextsOf(const AttributeValue* value) {
  std::vector<std::string> texts;
  if (value != nullptr) value->GetStrings(texts);
  return texts;
}

// Where a problem with a clause is reported: at the clause when it was written, else at
// its statement.
SourceLocation PlaceOf(const AttributeValue* clause, const SourceLocation& statement) {
  return clause != nullptr && clause->GetLocation().IsKnown() ? clause->GetLocation() : statement;
}

// Opens the file for reading as a regular file only, so that a name in a command file
// can never block the run on a pipe or read a device. The descriptor, or -1 with the
// system's text for the failure.
int OpenRegularFile(const fs::path& path, std::string& error) {
  // O_NONBLOCK lets the open return at once even on a pipe that has no writer. The flag is taken
  // off again below, once the file is known to be regular.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    error = std::strerror(errno);
    return -1;
  }
  struct stat info {};
  // Holds an errno value for refusals made here too, EISDIR for a folder and EINVAL for a pipe or
  // device, so that strerror can word them like a failed open.
  int failure = 0;
  if (::fstat(fd, &info) != 0) {
    failure = errno;
  } else if (S_ISDIR(info.st_mode)) {
    failure = EISDIR;
  } else if (!S_ISREG(info.st_mode)) {
    failure = EINVAL;
  }
  // The code was saved in a variable because close may change errno before the text is made.
  if (failure != 0) {
    ::close(fd);
    error = std::strerror(failure);
    return -1;
  }
  ::fcntl(fd, F_SETFL, 0);
  return fd;
}

// Reads from the descriptor's current position to the end in blocks of 64 KiB. An interrupted read
// is tried again; another failure returns false with its text in error and the bytes read so far
// left in the vector. The descriptor stays the caller's to close.
bool ReadWholeFile(int fd, std::vector<std::uint8_t>& bytes, std::string& error) {
  bytes.clear();
  std::uint8_t buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      error = std::strerror(errno);
      return false;
    }
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
}

// The name two PROCs' output files are compared by: absolute, with links and "." and
// ".." resolved as far as the folders exist.
fs::path OutputIdentity(const fs::path& path) {
  std::error_code ec;
  fs::path resolved = fs::weakly_canonical(path, ec);
  // When the path cannot be resolved, it is made absolute and tidied by its text alone, so links
  // in it stay as they are.
  if (ec) resolved = fs::absolute(path, ec).lexically_normal();
  return resolved;
}

// What a file is to the run, by the device and inode it stands on (so that links and
// other spellings of the same file are one) and by its resolved name (for a file that
// is not there).
class RunInputs {
 public:
  // Records a file under both keys, or under its name alone when it is not there yet. emplace
  // keeps the first entry, so a file added twice keeps its first kind: a command file that is also
  // named as a dataset stays "command file". The kind is held as a view and must outlive this
  // object, which the message constants passed here do.
  void Add(const fs::path& path, std::string_view kind) {
    if (path.empty()) return;
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) byFile_.emplace(FileKey{info.st_dev, info.st_ino}, kind);
    byName_.emplace(OutputIdentity(path).native(), kind);
  }
  // What the file is to the run; empty when it is none of its inputs.
  std::string_view KindOf(const fs::path& path) const {
    // Device and inode come first because they also match hard links, which have different
    // resolved names. The name is the fallback for a path that cannot be examined or was not there
    // when it was added.
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
      if (auto found = byFile_.find(FileKey{info.st_dev, info.st_ino}); found != byFile_.end()) return found->second;
    }
    if (auto found = byName_.find(OutputIdentity(path).native()); found != byName_.end()) return found->second;
    return {};
  }

 private:
  struct FileKey {
    dev_t device;
    ino_t inode;
    bool operator==(const FileKey&) const = default;
  };
  struct FileKeyHash {
    std::size_t operator()(const FileKey& key) const noexcept {
      return std::hash<unsigned long long>()(static_cast<unsigned long long>(key.inode)) * 31u +
             std::hash<unsigned long long>()(static_cast<unsigned long long>(key.device));
    }
  };
  std::unordered_map<FileKey, std::string_view, FileKeyHash> byFile_;
  std::unordered_map<std::string, std::string_view> byName_;
};

// Whether one performance level holds (all but a millionth of) every cell, given each
// cell's proportions in the levels (cells x levels).
bool OneLevelHoldsEveryCell(const Matrix& levels) {
  const int cells = levels.GetRowCount();
  constexpr double kWhole = 1.0 - 1e-6;
  for (int level = 0; level < levels.GetColumnCount(); ++level) {
    // Starting from false without cells keeps an empty table from counting as held by one level.
    // For two cells with shares {0, 1} and {0, 1} the second level holds both; for {1, 0} and {0,
    // 1} neither level does, and the result is false.
    bool holdsAll = cells > 0;
    for (int c = 0; c < cells && holdsAll; ++c) {
      const double share = levels.At(c, level);
      holdsAll = std::isfinite(share) && share >= kWhole && share <= 1.0 + 1e-6;
    }
    if (holdsAll) return true;
  }
  return false;
}

// Looks at a link itself and not at its target, so a dangling link counts as existing. That agrees
// with the O_EXCL open of a new output file, which refuses such a link too. A path that cannot be
// examined counts as not there.
bool Exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

}  // namespace

BatchProcessor::BatchProcessor() = default;

BatchProcessor::~BatchProcessor() { ClearStep(); }

// Puts the log beside the command file, with the suffix in place of the last extension:
// "runs/a.b.cmd" gives "runs/a.b_log.htm". A dot counts only inside the file name and after its
// first character, so "runs.d/job" gives "runs.d/job_log.htm" and ".job" gives ".job_log.htm".
fs::path BatchProcessor::GetLogPath(const fs::path& path) {
  const std::string& whole = path.native();
  const std::size_t nameStart = whole.rfind('/') == std::string::npos ? 0 : whole.rfind('/') + 1;
  const std::size_t dot = whole.rfind('.');
  std::string base = whole;
  if (dot != std::string::npos && dot > nameStart) base = whole.substr(0, dot);
  return fs::path(base + std::string(bmsg::kLogSuffix));
}

// Puts "<", the step number and a blank before the message, as in "<2 Entering Data step".
// BuildBatchLogTable relies on that form to start a row and fill its number column. Without an
// open log the message is dropped.
void BatchProcessor::Log(std::string_view message) {
  if (log_ == nullptr) return;
  std::string line = "<" + std::to_string(stepNumber_) + " ";
  line += message;
  log_->Write(line);
}

void BatchProcessor::Log(std::string_view format, long long value) {
  Log(FormatBatchMessage(format, {BatchNumberText(value)}));
}

void BatchProcessor::Log(std::string_view format, long long first, long long second) {
  Log(FormatBatchMessage(format, {BatchNumberText(first), BatchNumberText(second)}));
}

void BatchProcessor::Log(std::string_view format, std::string_view text) {
  Log(FormatBatchMessage(format, {text}));
}

// Counts the message as a failure: it goes into failures_ even when no log is open, and even when
// the place is unknown and the line prefix is left out. The two overloads below with a place end
// here as well, so a message that must not count as a failure belongs in LogWarning.
void BatchProcessor::Log(const SourceLocation& where, std::string_view message) {
  std::string text(message);
  if (where.IsKnown()) text = FormatMessage(language_messages::kErrorAtLine, {where.line}) + text;
  failures_.push_back(text);
  Log(text);
}

// Writes to the log alone and leaves failures_ as it is, so a warning does not show up among the
// reasons for a failed run.
void BatchProcessor::LogWarning(const SourceLocation& where, std::string_view message) {
  if (!where.IsKnown()) {
    Log(message);
    return;
  }
  Log(FormatMessage(language_messages::kWarningAtLine, {where.line}) + std::string(message));
}

void BatchProcessor::Log(const SourceLocation& where, std::string_view format, long long value) {
  Log(where, FormatBatchMessage(format, {BatchNumberText(value)}));
}

void BatchProcessor::Log(const SourceLocation& where, std::string_view format, std::string_view text) {
  Log(where, FormatBatchMessage(format, {text}));
}

// Returns 0 when the steps ran through, -2 when the log file cannot be created, and -1 when the
// command file cannot be opened or parsed, an output clashes with an input, or a step fails. A log
// that cannot be written at the end does not change the result; it shows in wroteLog_ and
// failures_. State from an earlier call is cleared first, so one object can run several files in
// turn.
int BatchProcessor::Run(const fs::path& path) {
  ClearStep();
  log_.reset();
  failures_.clear();
  wroteLog_ = false;
  stepNumber_ = 0;
  logPath_ = GetLogPath(path);
  {
    // Creating the log before anything is read shows early that its place can be written. It also
    // puts the file on disk, so that CheckOutputsAgainstInputs can know it by its inode. The
    // stream closes at the end of the block, and WriteLog opens the path again later.
    std::ofstream created(logPath_, std::ios::binary | std::ios::trunc);
    if (!created) {
      failures_.push_back(FormatBatchMessage(bmsg::kUnableToCreateLog, {logPath_.string()}));
      return -2;
    }
  }

  std::FILE* input = nullptr;
  if (CanOpenForReading(path.string(), "r")) input = std::fopen(path.c_str(), "r");
  if (input == nullptr) {
    // There is no parser log yet at this point, so a new one is made to carry this single message
    // into the HTML file.
    log_ = std::make_unique<ParseLog>();
    const std::string message = FormatBatchMessage(bmsg::kCouldNotOpenCommandFile, {path.string()});
    failures_.push_back(message);
    Log(message);
    WriteLog();
    return -1;
  }

  CBatchFileParser parser;
  parser.SetBaseFolder(path.parent_path());
  int parsed = 0;
  try {
    parsed = parser.Parse(input, nullptr);
  } catch (...) {
    // An exception counts as a failed parse, so the input is still closed below and whatever the
    // parser had logged by then can still be shown.
    parsed = 0;
  }
  std::fclose(input);
  // The run goes on writing into the parser's log, which is why the listed command lines stand
  // before the messages of the steps in the finished page.
  log_ = parser.DetachLog();
  if (log_ == nullptr) log_ = std::make_unique<ParseLog>();
  std::unique_ptr<CSequenceList> steps = parser.DetachSequenceList();
  if (parsed == 0 || steps == nullptr) {
    // This has to come before WriteLog, which closes the log that the messages are read from.
    KeepParserMessages(*log_);
    WriteLog();
    return -1;
  }

  int result = 0;
  Log(bmsg::kBeginProcessing);
  // The whole file is checked before step 1, because an early step could otherwise overwrite a
  // dataset that a later step reads. The check moves stepNumber_ to the step of each clash, hence
  // the reset to 0 when it fails.
  if (!CheckOutputsAgainstInputs(*steps, path)) {
    stepNumber_ = 0;
    WriteLog();
    return -1;
  }
  for (const auto& step : *steps) {
    ++stepNumber_;
    // Follows the statement being worked on through the step, so that an exception caught below
    // can be reported at that statement's line.
    statementAt_ = step->GetLocation();
    bool ok = false;
    try {
      Log(bmsg::kEnteringDataStep);
      ok = RunStep(*step);
    } catch (const std::exception& e) {
      Log(statementAt_, bmsg::kProcessingError, std::string_view(e.what()));
    } catch (...) {
      Log(statementAt_, bmsg::kProcessingError, bmsg::kUnknownError);
    }
    // Runs after a failed step too, so the dataset is freed before the log is written and the next
    // step starts without one.
    ClearStep();
    if (!ok) {
      result = -1;
      break;
    }
  }
  WriteLog();
  return result;
}

// Gathers the inputs and outputs of all steps first and compares them afterwards, so an output of
// step 1 is caught even when step 3 is the one that reads that file. Each clash is reported, not
// just the first, and the result is false when there was one.
bool BatchProcessor::CheckOutputsAgainstInputs(const CSequenceList& steps, const fs::path& commandFile) {
  RunInputs inputs;
  inputs.Add(commandFile, bmsg::kInputCommandFile);
  inputs.Add(logPath_, bmsg::kInputLog);
  struct Output {
    int step;
    // Points into the parse tree, which the caller keeps alive for the length of the check.
    const AttributeValue* clause;
    std::string path;
  };
  std::vector<Output> outputs;
  int step = 0;
  for (const auto& node : steps) {
    ++step;
    for (CSequence::Position position = node->GetStartPosition(); position;) {
      const AttributeValue* component = node->GetNextComponent(position);
      if (component == nullptr) continue;
      switch (component->GetTag()) {
        case kUse: inputs.Add(TextOf(component), bmsg::kInputDataset); break;
        case kExtract:
          if (const DictNode* extract = NestedNode(*component)) {
            inputs.Add(TextOf(extract->FindChild(kFrom)), bmsg::kInputDataset);
          }
          break;
        case kDumbMerge: {
          const std::vector<std::string> texts = TextsOf(component);
          // The first text is the path. A second one is no file: MergeData merely takes its
          // presence as a switch.
          if (!texts.empty()) inputs.Add(texts.front(), bmsg::kInputMergeFile);
          break;
        }
        case kProc: {
          const DictNode* proc = NestedNode(*component);
          const AttributeValue* clause = proc != nullptr ? proc->FindChild(kOutput) : nullptr;
          const DictNode* output = clause != nullptr ? NestedNode(*clause) : nullptr;
          const std::string file = output != nullptr ? TextOf(output->FindChild(kFile)) : std::string();
          // A PROC without an output file is passed over here; PrepareProcedure reports it when
          // its step comes.
          if (!file.empty()) outputs.push_back(Output{step, clause, file});
          break;
        }
        default: break;
      }
    }
  }
  // Reported in the order the file states them.
  std::stable_sort(outputs.begin(), outputs.end(), [](const Output& a, const Output& b) {
    // Because the sort is stable, clauses on the same line stay in the order in which they were
    // gathered.
    return a.clause->GetLocation().line < b.clause->GetLocation().line;
  });
  bool clear = true;
  for (const Output& output : outputs) {
    const std::string_view kind = inputs.KindOf(output.path);
    if (kind.empty()) continue;
    // Log takes its row number from this member, so it is set to the step that holds the clause.
    stepNumber_ = output.step;
    Log(output.clause->GetLocation(), FormatBatchMessage(bmsg::kOutputIsInput, {output.path, kind}));
    clear = false;
  }
  return clear;
}

// Sorts the components by tag before doing anything, so the data come first, then the merges, then
// the procedures, in whatever order the step lists them. When a step holds more than one USE or
// EXTRACT, the last one is used. The first part that fails ends the step.
bool BatchProcessor::RunStep(const DictNode& step) {
  const AttributeValue* data = nullptr;
  std::vector<const DictNode*> procs;
  std::vector<const AttributeValue*> merges;
  for (CSequence::Position position = step.GetStartPosition(); position;) {
    const AttributeValue* component = step.GetNextComponent(position);
    if (component == nullptr) continue;
    switch (component->GetTag()) {
      case kUse:
      case kExtract: data = component; break;
      case kProc:
        if (const DictNode* node = NestedNode(*component)) procs.push_back(node);
        break;
      case kDumbMerge: merges.push_back(component); break;
      default: break;
    }
  }
  if (data == nullptr) {
    Log(step.GetLocation(), bmsg::kUseOrExtractRequired);
    return false;
  }

  statementAt_ = data->GetLocation();
  if (data->GetTag() == kUse) {
    if (!UseDataset(*data)) return false;
  } else {
    const DictNode* extract = NestedNode(*data);
    if (extract == nullptr || !ExtractDataset(*extract)) return false;
  }
  for (const AttributeValue* merge : merges) {
    statementAt_ = merge->GetLocation();
    if (!MergeData(*merge)) return false;
  }
  // All procedures are prepared before the first one runs, so a mistake in the last PROC is found
  // before an earlier one has written its file.
  if (!PrepareProcedures(procs)) return false;
  return RunProcedures();
}

// Reads the whole file into memory and opens the dataset from those bytes. The result can be read
// off database_ because ClearStep has emptied it before the step began. The line naming the
// dataset is logged after a failure as well, behind the failure's own message.
bool BatchProcessor::UseDataset(const AttributeValue& use) {
  const std::string path = TextOf(&use);
  std::string error;
  const int fd = OpenRegularFile(path, error);
  if (fd < 0) {
    Log(use.GetLocation(), std::string(bmsg::kUnableToOpenDataFile) + error);
  } else {
    std::vector<std::uint8_t> bytes;
    const bool read = ReadWholeFile(fd, bytes, error);
    ::close(fd);
    if (!read) {
      Log(use.GetLocation(), std::string(bmsg::kUnableToOpenDataFile) + error);
    } else {
      DatasetOpenResult opened = OpenDataset(bytes, kDataReserve);
      if (opened.database == nullptr) {
        Log(use.GetLocation(), opened.message);
      } else {
        opened.database->SetSource(path, kSourceDatasetFile);
        database_ = std::move(opened.database);
      }
    }
  }
  Log(bmsg::kUsingData, path);
  return database_ != nullptr;
}

// Works in three stages: the header gives the names, the names are turned into a list of variable
// indexes, and Extract builds the new dataset from the records of those variables. Names that are
// not found give warnings and do not end the extraction by themselves. Each way out logs the
// completion line, failures included, so that line alone does not mean success.
bool BatchProcessor::ExtractDataset(const DictNode& extract) {
  const AttributeValue* fromClause = extract.FindChild(kFrom);
  const std::string from = TextOf(fromClause);
  const SourceLocation fromAt = PlaceOf(fromClause, extract.GetLocation());
  const AttributeValue* varsClause = extract.FindChild(kVars);
  const AttributeValue* subtestsClause = extract.FindChild(kSubtests);
  const std::vector<std::string> vars = TextsOf(varsClause);
  const std::vector<std::string> subtests = TextsOf(subtestsClause);
  Log(bmsg::kExtractingFrom, from);
  if (varsClause != nullptr) Log(bmsg::kExtractingVariables, static_cast<long long>(vars.size()));
  if (subtestsClause != nullptr) Log(bmsg::kExtractingSubtests, static_cast<long long>(subtests.size()));

  std::string error;
  // This descriptor serves to test that the path is a regular file and to get the system's text
  // when it is not; the stream below opens the path again for reading.
  const int fd = OpenRegularFile(from, error);
  if (fd < 0) {
    Log(fromAt, std::string(bmsg::kUnableToOpenDataFile) + error);
    Log(bmsg::kExtractionComplete);
    return false;
  }
  ::close(fd);

  // Only the header is read here; the records come from the file one by one.
  std::ifstream source(from, std::ios::binary);
  if (!source) {
    Log(fromAt, std::string(bmsg::kUnableToOpenDataFile) + std::strerror(errno));
    Log(bmsg::kExtractionComplete);
    return false;
  }
  ArchiveReader in(source);
  const int version = CheckArchiveVersion(in);
  if (version == 0) {
    Log(fromAt, bmsg::kNotReadableQvFile);
    Log(bmsg::kExtractionComplete);
    return false;
  }
  auto header = std::make_unique<CEADDatabase>(kDataReserve, "Untitled");
  header->SetVersion(version);
  try {
    header->SerializeHeader(in);
  } catch (const ArchiveError&) {
    Log(fromAt, qv::msg::kDatasetFileDamaged);
    Log(bmsg::kExtractionComplete);
    return false;
  }
  // The reader stands just behind the header here, so its position is the offset of the first
  // record. The record file takes it together with the record length that the header gave.
  const auto headerLength = static_cast<std::int64_t>(in.Position());
  source.close();
  FixedRecordFile records(from, "rb", headerLength, header->GetRecordLength());

  std::vector<int> chosen;
  // Drops repeats and keeps the order of first mention: variables 4 and 7 followed by a subtest
  // with items 7 and 9 give 4, 7, 9.
  const auto choose = [&chosen](int index) {
    if (std::find(chosen.begin(), chosen.end(), index) == chosen.end()) chosen.push_back(index);
  };
  std::string missingVariables;
  for (const std::string& name : vars) {
    const int index = header->FindVariable(name);
    if (index < 0) {
      missingVariables += name + " ";
    } else {
      choose(index);
    }
  }
  if (!missingVariables.empty()) {
    LogWarning(PlaceOf(varsClause, extract.GetLocation()), std::string(bmsg::kVariablesNotFound) + missingVariables);
  }
  std::string missingTests;
  std::vector<const CSubtest*> found;
  for (const std::string& name : subtests) {
    if (const CSubtest* subtest = header->FindSubtestByName(name)) {
      found.push_back(subtest);
    } else {
      missingTests += name + " ";
    }
  }
  if (!missingTests.empty()) {
    LogWarning(PlaceOf(subtestsClause, extract.GetLocation()), std::string(bmsg::kTestsNotFound) + missingTests);
  }
  // The items of the subtests join when each variable name was found; after a missing name the
  // variables that were found go in by themselves.
  if (missingVariables.empty()) {
    for (const CSubtest* subtest : found) {
      for (const int item : subtest->GetItems()) choose(item);
    }
  }

  IndexList list;
  for (const int index : chosen) list.Add(index);
  ParseLog extractLog;
  std::unique_ptr<CEADDatabase> extracted = header->Extract(list, records, extractLog);
  // Extract writes to a log of its own, which is copied before the result is looked at, so its
  // messages are kept when it returns nothing.
  if (extractLog.GetMessageCount() > 0) CopyLog(extractLog);
  if (extracted != nullptr) {
    extracted->SetSource(from, kSourceDatasetFile);
    database_ = std::move(extracted);
  }
  Log(bmsg::kExtractionComplete);
  return database_ != nullptr;
}

// Needs the dataset that UseDataset or ExtractDataset has put into database_, and changes it in
// place. A negative result from Merge is a failure, and the log of the merge is copied in that
// case alone.
bool BatchProcessor::MergeData(const AttributeValue& merge) {
  const std::vector<std::string> texts = TextsOf(&merge);
  const std::string path = texts.empty() ? std::string() : texts.front();
  Log(bmsg::kMergingFrom, path);
  if (!CanOpenForReading(path, "r")) {
    Log(merge.GetLocation(), bmsg::kUnableToOpenMergeFile, path);
    return false;
  }
  std::unique_ptr<ParseLog> mergeLog;
  const int result = database_->Merge(path, mergeLog, texts.size() > 1);
  if (result < 0) {
    if (mergeLog != nullptr) CopyLog(*mergeLog);
    Log(merge.GetLocation(), bmsg::kMergeProblem);
    return false;
  }
  return true;
}

// Goes on after a PROC that fails, so that one run reports the mistakes of every PROC in the step.
// The specifications and their statements are added in pairs, and RunProcedures counts on index i
// meaning the same PROC in both lists.
bool BatchProcessor::PrepareProcedures(const std::vector<const DictNode*>& procs) {
  // Looked up once per PROC: a set, so that a step of many PROCs prepares in linear time.
  std::unordered_set<std::string> outputs;
  bool allPrepared = true;
  for (const DictNode* proc : procs) {
    statementAt_ = proc->GetLocation();
    std::unique_ptr<ModelSpec> spec = PrepareProcedure(*proc, outputs);
    if (spec == nullptr) {
      allPrepared = false;
    } else {
      procedures_.push_back(std::move(spec));
      procedureStatements_.push_back(proc);
    }
  }
  return allPrepared;
}

// Turns the clauses of one PROC into a specification, or logs the first clause that cannot be used
// and returns null. It creates no file. The set of outputs is shared by the PROCs of the step and
// grows with each output path that gets as far as the name check.
std::unique_ptr<ModelSpec> BatchProcessor::PrepareProcedure(const DictNode& proc,
                                                              std::unordered_set<std::string>& outputs) {
  auto spec = std::make_unique<ModelSpec>(database_.get());
  CEADDatabase& db = *database_;

  int keyword = -1;
  if (const AttributeValue* name = proc.FindChild(kName)) name->GetInt(keyword);
  const std::string procName(BatchKeywordText(keyword));
  const int typeCode = TypeCodeOfProc(keyword);
  if (typeCode == 0) {
    Log(proc.GetLocation(), bmsg::kModelNotSupported, procName);
    return nullptr;
  }
  Log(bmsg::kPreparingProc, procName);
  spec->TypeCode = static_cast<std::int16_t>(typeCode);

  if (const AttributeValue* subtestClause = proc.FindChild(kSubtest)) {
    const DictNode* settings = NestedNode(*subtestClause);
    // A subtest written without settings has no nested node, and then the clause itself carries
    // the name.
    const std::string subtestName = settings != nullptr ? settings->GetName() : subtestClause->GetName();
    const CSubtest* subtest = db.FindSubtestByName(subtestName);
    if (subtest == nullptr) {
      Log(subtestClause->GetLocation(), bmsg::kSubtestNotFound, subtestName);
      return nullptr;
    }
    CQuadrecord grid;
    grid.SetTestId(subtest->GetTestId());
    grid.SetSubtestId(subtest->GetId());
    // The values of a new grid serve as defaults, and each clause replaces its own value alone:
    // giving just the number of points keeps the default minimum and range.
    int points = grid.GetPoints();
    double minimum = grid.GetMinimum();
    double range = grid.GetRange();
    if (settings != nullptr) {
      if (const AttributeValue* v = settings->FindChild(kQMin)) v->GetDouble(minimum);
      if (const AttributeValue* v = settings->FindChild(kQRange)) v->GetDouble(range);
      if (const AttributeValue* v = settings->FindChild(kQPoints)) v->GetInt(points);
      const AttributeValue* scale = settings->FindChild(kScale);
      const AttributeValue* location = settings->FindChild(kLocation);
      // Kept in the specification as read; the estimates stay on the ability metric,
      // which the user is told here and in a note under the table.
      if (scale != nullptr) scale->GetDouble(spec->BatchScale);
      if (location != nullptr) location->GetDouble(spec->BatchLocation);
      if (scale != nullptr || location != nullptr) {
        const AttributeValue* first = scale == nullptr ? location
                                      : location == nullptr
                                          ? scale
                                          : (location->GetLocation().line < scale->GetLocation().line ? location : scale);
        LogWarning(PlaceOf(first, subtestClause->GetLocation()),
                   FormatBatchMessage(bmsg::kScaleLocationNotApplied, {procName}));
      }
    }
    if (!grid.SetGrid(points, minimum, range)) {
      const AttributeValue* pointsClause = settings != nullptr ? settings->FindChild(kQPoints) : nullptr;
      Log(PlaceOf(pointsClause, subtestClause->GetLocation()), bmsg::kQuadPointsOutOfRange,
          static_cast<long long>(points));
      return nullptr;
    }
    std::vector<double> cuts;
    const AttributeValue* cutsClause = settings != nullptr ? settings->FindChild(kCutscores) : nullptr;
    if (cutsClause != nullptr) cutsClause->GetDoubles(cuts);
    double previous = kLowestCutScore;
    for (const double cut : cuts) {
      // Equal neighbours pass, so -1, 0, 0, 2 is accepted, while -1, 1, 0 stops at the 0. The test
      // is written as a negation so that a NaN, which compares false with everything, is refused
      // too.
      if (!(cut >= previous)) {
        Log(PlaceOf(cutsClause, subtestClause->GetLocation()),
            FormatBatchMessage(bmsg::kCutScoresOrder, {BatchNumberText(cut)}));
        return nullptr;
      }
      spec->CutPoints.push_back(cut);
      previous = cut;
    }
    spec->Quadrecords.push_back(grid);
  }

  // Variables by name, exactly as the dataset stores them.
  auto findAll = [&](const AttributeValue* clause, const std::vector<std::string>& names, std::vector<int>& indexes) {
    // The missing names are collected first, so one message lists them together. The indexes of
    // the names that were found are added even when the result is false; the callers return at
    // once in that case.
    std::string missing;
    for (const std::string& name : names) {
      const int index = db.FindVariable(name);
      if (index < 0) {
        missing += name + " ";
      } else {
        indexes.push_back(index);
      }
    }
    if (!missing.empty()) Log(PlaceOf(clause, proc.GetLocation()), std::string(bmsg::kProcVariablesNotFound) + missing);
    return missing.empty();
  };
  std::vector<int> dependents;
  std::vector<int> independents;
  const AttributeValue* dependentClause = proc.FindChild(kDependent);
  const AttributeValue* independentClause = proc.FindChild(kIndependent);
  if (!findAll(dependentClause, TextsOf(dependentClause), dependents)) return nullptr;
  if (!findAll(independentClause, TextsOf(independentClause), independents)) return nullptr;
  // The dependent variables go in before the independent ones, and DependentCount tells how many
  // were named in the first group. Changing the order of these two loops would change which
  // variables count as dependent.
  for (const int index : dependents) spec->ModelVariables.Add(index);
  for (const int index : independents) spec->ModelVariables.Add(index);
  spec->DependentCount = static_cast<int>(dependents.size());

  if (const AttributeValue* select = proc.FindChild(kSelect)) {
    const std::string text = TextOf(select);
    // Parsed here to find a syntax error before anything runs. The parsed form is dropped and the
    // specification keeps the text, which RunProcedures hands to the database as its filter.
    DatasetExpression expression(&db);
    if (!expression.Parse(text)) {
      Log(PlaceOf(select, proc.GetLocation()),
          std::string(bmsg::kInvalidSelect) + text + std::string(expression.GetErrorText()));
      return nullptr;
    }
    spec->SelectionText = text;
  }

  int method = -1;
  if (const AttributeValue* v = proc.FindChild(kMaximizeMethod)) v->GetInt(method);
  spec->MethodCode = MethodOfKeyword(method);
  // The values are written straight into the specification, so a clause that is left out keeps the
  // default that ModelSpec set.
  if (const AttributeValue* v = proc.FindChild(kConverge)) v->GetDouble(spec->Convergence);
  if (const AttributeValue* v = proc.FindChild(kMaxIter)) v->GetInt(spec->MaxIterations);
  if (proc.FindChild(kNoConstant) != nullptr) spec->NoConstant = 1;

  struct DesignRole {
    int keyword;
    int* index;
    std::uint8_t flag;
  };
  // Each row ties a keyword to the field that takes the variable's index and to the flag bit that
  // marks the field as set. A further design variable needs a row here and no change to the loop.
  const DesignRole roles[] = {{kStrataVar, &spec->StrataVariable, ModelSpec::kDesignStrata},
                              {kClusterVar, &spec->ClusterVariable, ModelSpec::kDesignCluster},
                              {kWeightVar, &spec->WeightVariable, ModelSpec::kDesignWeight}};
  for (const DesignRole& role : roles) {
    const AttributeValue* clause = proc.FindChild(role.keyword);
    if (clause == nullptr) continue;
    std::vector<int> index;
    // One name goes in, so success means that the list holds one index and front can be taken
    // below.
    if (!findAll(clause, {TextOf(clause)}, index)) return nullptr;
    *role.index = index.front();
    spec->DesignFlags = static_cast<std::uint8_t>(spec->DesignFlags | role.flag);
  }

  const AttributeValue* outputClause = proc.FindChild(kOutput);
  const DictNode* output = outputClause != nullptr ? NestedNode(*outputClause) : nullptr;
  const std::string outputPath = output != nullptr ? TextOf(output->FindChild(kFile)) : std::string();
  if (outputPath.empty()) {
    Log(PlaceOf(outputClause, proc.GetLocation()), bmsg::kOutputFileRequired);
    return nullptr;
  }
  // The output node cannot be null here: without it the path would be empty and the function would
  // have returned above.
  const bool append = output->FindChild(kAppend) != nullptr;
  const bool replace = output->FindChild(kReplace) != nullptr;
  const bool html = output->FindChild(kHtml) != nullptr;
  // HTML wins when both formats are given, and it is also what a PROC gets that names neither.
  const bool delimited = output->FindChild(kDataset) != nullptr && !html;
  // Without append or replace an existing file is refused before any model runs. A file that
  // appears later is still refused by the exclusive open in WriteBatchOutput.
  if (!append && !replace && Exists(outputPath)) {
    Log(outputClause->GetLocation(), bmsg::kOutputFileExists, outputPath);
    return nullptr;
  }
  // A later procedure of the step would empty or collide with an earlier one's file.
  const bool namedBefore = !outputs.insert(OutputIdentity(outputPath).native()).second;
  // The insert above reports whether the name was new. Replace does not help a later PROC, since
  // it would empty the earlier table; append does, so a first PROC may replace a file and a second
  // may append to it.
  if (namedBefore && !append) {
    Log(outputClause->GetLocation(), bmsg::kOutputFileNamedTwice, outputPath);
    return nullptr;
  }
  spec->OutputFileName = outputPath;
  // Append wins when both words are given. The mode is stored as an int, and RunProcedures casts
  // it back to the same enum.
  spec->OutputOpenMode = static_cast<int>(append    ? BatchOutputMode::kAppend
                                          : replace ? BatchOutputMode::kReplace
                                                    : BatchOutputMode::kNewFile);
  spec->SetOutputFormat(delimited ? kBatchDelimitedFormat : kBatchHtmlFormat);
  spec->Ready = 1;

  // Asked during preparation so that a model that cannot be built is reported before an earlier
  // PROC of the step has run.
  if (!ModelFactory::BuildsTypeCode(typeCode)) {
    Log(proc.GetLocation(), bmsg::kModelNotSupported, procName);
    return nullptr;
  }
  return spec;
}

// Hands the specification over to the new model, so from here on it is reached through the model's
// GetSpec. A null result has already been logged.
std::unique_ptr<qvBaseModel> BatchProcessor::BuildProcedure(std::unique_ptr<ModelSpec> spec, const DictNode& proc) {
  int keyword = -1;
  if (const AttributeValue* name = proc.FindChild(kName)) name->GetInt(keyword);
  std::unique_ptr<qvBaseModel> model = ModelFactory().CreateModelForSpec(std::move(spec), nullptr);
  if (model == nullptr) {
    Log(proc.GetLocation(), bmsg::kModelNotSupported, std::string(BatchKeywordText(keyword)));
    return nullptr;
  }
  // What the catalog's row sets beyond the clauses (the TIRN table's variance breakdown).
  if (const ProcedureCatalogRow* row = FindCatalogRowForProcKeyword(keyword); row && row->afterBatch) {
    if (auto* built = dynamic_cast<ModelSpec*>(model->GetSpec())) row->afterBatch(*built);
  }
  return model;
}

bool BatchProcessor::RunProcedures() {
  // Each entry of procedures_ is moved out in its turn and stays behind as null. The list is not
  // shortened, so its indexes keep matching those of the statements.
  for (std::size_t i = 0; i < procedures_.size(); ++i) {
    const DictNode& proc = *procedureStatements_[i];
    statementAt_ = proc.GetLocation();
    // Built when its turn comes and gone once its table is written: a procedure holds
    // its tables from the start, too much to keep for every PROC of a long step at once.
    const std::unique_ptr<qvBaseModel> model = BuildProcedure(std::move(procedures_[i]), proc);
    if (model == nullptr) return false;
    const std::string title = model->GetTitle();
    Log(bmsg::kRunningModel, title);
    auto* spec = dynamic_cast<ModelSpec*>(model->GetSpec());
    if (spec == nullptr) {
      Log(proc.GetLocation(), bmsg::kModelDidNotComplete, title);
      return false;
    }
    // Set for each PROC, because they share one database and the filter of the PROC before would
    // otherwise stay in place.
    database_->SetFilter(spec->SelectionText);
    const std::int16_t code = ExecuteProcedure(*model);
    std::string status;
    const int taken = model->TakeStatus(status);
    // Any one of four signs means failure: a status level of 2 or more, an abort code, the failed
    // mark, or a return code other than 0. A status level of 1 with none of the others lets the
    // run go on.
    if (taken >= 2 || model->GetAbortCode() != 0 || model->IsFailed() || code != 0) {
      if (taken != 0 && !status.empty()) {
        Log(proc.GetLocation(), status);
      } else {
        Log(proc.GetLocation(), bmsg::kModelDidNotComplete, title);
      }
      return false;
    }
    // Comes before the output is written, so that a warning added to the model is already there
    // when its tables are asked for.
    WarnAboutFinishedRun(*model, *spec, proc);
    const auto mode = static_cast<BatchOutputMode>(spec->OutputOpenMode);
    // The note is for estimates on the ability metric, so it goes with a PROC that named a
    // subtest, since that clause is what adds a grid to the specification.
    const std::string_view note = spec->Quadrecords.empty() ? std::string_view() : procedure_texts::kThetaMetricNote;
    // A failed write ends the step. Files that earlier PROCs have written stay as they are.
    if (!WriteBatchOutput(*model, spec->GetOutputFormat(), spec->OutputFileName, mode, note)) {
      Log(PlaceOf(proc.FindChild(kOutput), proc.GetLocation()), bmsg::kUnableToWriteOutput, spec->OutputFileName);
      return false;
    }
  }
  return true;
}

void BatchProcessor::WarnAboutFinishedRun(qvBaseModel& model, const ModelSpec& spec, const DictNode& proc) {
  int keyword = -1;
  if (const AttributeValue* name = proc.FindChild(kName)) name->GetInt(keyword);
  const std::string procName(BatchKeywordText(keyword));
  // A run that ended without failing, neither converged nor stopped on purpose, ran out
  // of iterations.
  if (const auto* run = dynamic_cast<const StatModel*>(&model); run != nullptr && !run->IsConverged() && !run->IsStopped()) {
    LogWarning(proc.GetLocation(), FormatBatchMessage(bmsg::kProcNotConverged,
                                                      {procName, BatchNumberText(static_cast<long long>(spec.MaxIterations))}));
  }
  const auto* table = dynamic_cast<const TirnTableModel*>(&model);
  // The cast gives null for other kinds of model, so the proportions are asked of a TIRN table
  // alone. Without a cut score clause the warning is placed at the PROC statement.
  if (table != nullptr && OneLevelHoldsEveryCell(table->GetLevelProportions())) {
    const AttributeValue* subtest = proc.FindChild(kSubtest);
    const DictNode* settings = subtest != nullptr ? NestedNode(*subtest) : nullptr;
    const AttributeValue* cuts = settings != nullptr ? settings->FindChild(kCutscores) : nullptr;
    const std::string text = FormatBatchMessage(bmsg::kCutScoresOneLevel, {procName});
    LogWarning(PlaceOf(cuts, proc.GetLocation()), text);
    model.AddWarning(text);
  }
}

// The specifications were made with a pointer to the database, so they go first and the database
// last. Calling this on an empty step does nothing.
void BatchProcessor::ClearStep() noexcept {
  procedures_.clear();
  procedureStatements_.clear();
  database_.reset();
}

// Appends the text of another log as it stands, with no step number put in front. The flush and
// rewind are needed before reading, because the stream was last used for writing; the final seek
// puts it back at its end for further writing.
void BatchProcessor::CopyLog(ParseLog& other) {
  if (log_ == nullptr) return;
  std::FILE* in = other.GetFile();
  if (in == nullptr || other.GetPath().empty()) return;
  std::fflush(in);
  std::rewind(in);
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) log_->Echo(std::string_view(buffer, n));
  std::fseek(in, 0, SEEK_END);
}

// Copies the parser's own messages into failures_, so that a caller learns why the parse failed
// without opening the log. Lines that begin with "<" are listed command lines and are left out.
void BatchProcessor::KeepParserMessages(ParseLog& parserLog) {
  // The parser's log lists the command file's lines, each "<" and its number, with the
  // parser's messages written between them.
  std::FILE* file = !parserLog.GetPath().empty() ? parserLog.GetFile() : nullptr;
  if (file == nullptr) return;
  std::fflush(file);
  std::rewind(file);
  std::string line;
  std::string piece;
  while (message_log::ReadPiece(file, piece)) {
    line += piece;
    // A long line comes in several pieces, and they are joined until the line end is seen.
    // Otherwise the second piece of a long listed line, which lacks the "<", would be taken for a
    // message.
    if (!line.empty() && line.back() != '\n') continue;
    if (!line.empty()) line.pop_back();
    if (!line.empty() && line.front() != '<') failures_.push_back(line);
    line.clear();
  }
  // Picks up a last line that has no line end; after a complete one the text is empty here.
  if (!line.empty() && line.front() != '<') failures_.push_back(line);
  std::fseek(file, 0, SEEK_END);
}

// The order matters: the flush lets the table builder read what was logged last, and the log is
// closed after its text is in the table. Without a log file the page still gets its two headings.
// Anything logged after this call does not reach the page.
void BatchProcessor::WriteLog() {
  Table table(510, 2);
  std::FILE* file = log_ != nullptr && !log_->GetPath().empty() ? log_->GetFile() : nullptr;
  if (file != nullptr) std::fflush(file);
  BuildBatchLogTable(file, table);
  if (log_ != nullptr) log_->Close();
  wroteLog_ = WriteBatchLogTable(table, logPath_);
  // The log itself is what failed here, so this message can be kept in failures_ alone.
  if (!wroteLog_) failures_.push_back(FormatBatchMessage(bmsg::kUnableToCreateLog, {logPath_.string()}));
}

}  // namespace qv
