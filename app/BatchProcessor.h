#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "data/store/AttributeValue.h"

namespace qv {

class CEADDatabase;
class CSequenceList;
class DictNode;
class ModelSpec;
class ParseLog;
class qvBaseModel;

// Runs a batch command file with no user interaction: each step opens or extracts a
// dataset, merges further data into it, prepares every PROC of the step into a
// specification, then builds and runs the procedures one after the other on the calling
// thread and writes each one's table to the file its PROC names. Every message goes to a log that is
// written at the end, as an HTML table, next to the command file.
//
// Relative paths in the command file resolve against the command file's folder. A step
// fails, and the run stops after cleaning it up, when its data cannot be had, a merge
// fails, any of its PROCs cannot be prepared (then none of them runs), a procedure fails
// or is cancelled, or an output file cannot be written. Nothing thrown inside a step
// leaves Run: it is logged and fails the run.
class BatchProcessor {
 public:
  BatchProcessor();
  ~BatchProcessor();
  BatchProcessor(const BatchProcessor&) = delete;
  BatchProcessor& operator=(const BatchProcessor&) = delete;

  // 0 when every step succeeded; -1 when the command file cannot be opened or parsed
  // or a step failed; -2 when the log file cannot be created (nothing else is done).
  int Run(const std::filesystem::path& path);

  // Whether the last Run wrote its log file.
  bool WroteLog() const { return wroteLog_; }
  // The messages of the last Run's failures, in the order they were met, as the log
  // words them: why the command file or the log could not be had, the parser's messages
  // when the file could not be parsed, and every message about a statement or clause
  // (the located forms of Log below), each of which fails its step.
  const std::vector<std::string>& GetFailures() const { return failures_; }

  // The log of a command file: its path with the file name's extension (from the name's
  // last ".", unless that is the name's first character) replaced by "_log.htm".
  static std::filesystem::path GetLogPath(const std::filesystem::path& path);

  // Writes one message to the log: "<" and the step number, a blank, the message.
  void Log(std::string_view message);
  void Log(std::string_view format, long long value);
  void Log(std::string_view format, long long first, long long second);
  void Log(std::string_view format, std::string_view text);
  // A message about a statement or clause of the command file, which is a failure: as
  // above, with the line where it stands named in front the way the parser names a line
  // in its own messages ("Error at line N. " and the message), and kept among the
  // failures. An unknown location adds nothing.
  void Log(const SourceLocation& where, std::string_view message);
  void Log(const SourceLocation& where, std::string_view format, long long value);
  void Log(const SourceLocation& where, std::string_view format, std::string_view text);
  // A problem that lets the run go on, named at its line: "Warning at line N. " and the
  // message. An unknown location adds nothing.
  void LogWarning(const SourceLocation& where, std::string_view message);

  int GetStepNumber() const { return stepNumber_; }

 private:

  // Logs, at its OUTPUT clause, every PROC of the file whose output is a file the run
  // reads (a dataset, a merge file, the command file) or the log, whatever path names
  // it (links, "..", another spelling); true when there is none.
  bool CheckOutputsAgainstInputs(const CSequenceList& steps, const std::filesystem::path& commandFile);
  bool RunStep(const DictNode& step);
  bool UseDataset(const AttributeValue& use);
  bool ExtractDataset(const DictNode& extract);
  bool MergeData(const AttributeValue& merge);
  bool PrepareProcedures(const std::vector<const DictNode*>& procs);
  // outputs holds the resolved names of the files the step's earlier PROCs write.
  std::unique_ptr<ModelSpec> PrepareProcedure(const DictNode& proc, std::unordered_set<std::string>& outputs);
  // The procedure of a prepared specification; null, logged at the PROC, when nothing
  // builds it.
  std::unique_ptr<qvBaseModel> BuildProcedure(std::unique_ptr<ModelSpec> spec, const DictNode& proc);
  bool RunProcedures();
  // The warnings a procedure that ran to its end may call for: it did not converge, or
  // its cut scores put every record in one level (then also among the run's warnings).
  void WarnAboutFinishedRun(qvBaseModel& model, const ModelSpec& spec, const DictNode& proc);
  void ClearStep() noexcept;
  // Keeps the messages the parser wrote to its log among the failures.
  void KeepParserMessages(ParseLog& parserLog);
  // Copies another log's text, as it stands, to the end of this run's log.
  void CopyLog(ParseLog& other);
  void WriteLog();

  std::filesystem::path logPath_;
  std::unique_ptr<ParseLog> log_;
  // The specification of each prepared PROC of the step; its procedure is built when it
  // runs.
  std::vector<std::unique_ptr<ModelSpec>> procedures_;
  // The PROC statement of each prepared procedure, in the same order; the statements
  // belong to the parsed command file, which outlives every step.
  std::vector<const DictNode*> procedureStatements_;
  // The statement the step is working on, named when an error that nothing nearer
  // catches stops the step.
  SourceLocation statementAt_;
  std::unique_ptr<CEADDatabase> database_;
  std::vector<std::string> failures_;
  bool wroteLog_ = false;
  int stepNumber_ = 0;
};

}  // namespace qv
