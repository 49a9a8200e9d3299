#include "classicstat/xml/BatchAnalysisModel.h"

#include <chrono>
#include <future>
#include <system_error>

#include "classicstat/analysis/AnalysisSpec.h"
#include "classicstat/analysis/AnalysisTexts.h"
#include "classicstat/analysis/ItemAnalysisModel.h"
#include "classicstat/xml/ItemAnalysisOutput.h"
#include "classicstat/xml/SafeOutputFile.h"
#include "classicstat/xml/XmlDefinitionReader.h"
#include "classicstat/xml/XmlTexts.h"
#include "data/formats/FilePath.h"

namespace qv {

namespace texts = xml_texts::batch;
using analysis_texts::Fill;

namespace {

// How often the batch passes the running analysis's messages on and looks for a cancel.
constexpr std::chrono::milliseconds kRelayInterval{50};

// Runs the analysis on a thread of its own while this thread shows its messages as the
// batch's and hands a cancel of the batch on to it. The analysis keeps a status block of
// its own: an abort there (a failed analysis) must not stay in the batch's block, where
// it would stop every analysis after it.
std::int16_t RunRelayed(qvBaseModel& batch, qvBaseModel& analysis, RunStatusBlock& analysisStatus) {
  std::string text;
  const auto relay = [&] {
    if (analysisStatus.TakeStatus(text) != 0) batch.SetStatus(text, 0);
  };
  std::future<std::int16_t> result;
  try {
    result = std::async(std::launch::async, [&analysis] { return ExecuteProcedure(analysis); });
  } catch (const std::system_error&) {
    // No thread to be had: the analysis runs here, and a cancel waits for it.
    const std::int16_t rc = ExecuteProcedure(analysis);
    relay();
    return rc;
  }
  bool cancelled = false;
  while (result.wait_for(kRelayInterval) != std::future_status::ready) {
    relay();
    if (!cancelled && batch.GetAbortCode() != 0) {
      analysis.Cancel();
      cancelled = true;
    }
  }
  const std::int16_t rc = result.get();
  relay();
  return rc;
}

}  // namespace

BatchAnalysisModel::BatchAnalysisModel(std::unique_ptr<BatchRunSpec> spec, RunStatusBlock* status,
                                       std::int16_t firstChannel)
    : qvBaseModel(status), spec_(std::move(spec)), status_(100, 3) {
  if (spec_ == nullptr) spec_ = std::make_unique<BatchRunSpec>();
  spec_->SetOutputChannel(firstChannel);
}

BatchAnalysisModel::~BatchAnalysisModel() = default;

std::string BatchAnalysisModel::GetTitle() const { return std::string(texts::kTitle); }

std::string BatchAnalysisModel::GetShortName() const { return std::string(texts::kShortName); }

std::int16_t BatchAnalysisModel::Run() {
  MarkRunStarted();
  status_.Reset();
  status_.SetKind(5);
  TableRow& heading = status_.GetRow(0);
  heading.GetCell(0)->SetText(texts::kHeading);
  heading.SetKind(1);
  int row = 1;
  for (const std::string& name : spec_->GetFileList()) {
    if (!RunDefinition(name, row++)) {
      SetRunState(1);
      return 2;
    }
  }
  SetRunState(1);
  return 0;
}

bool BatchAnalysisModel::RunDefinition(const std::string& name, int row) {
  FilePath file;
  const std::string full = file.SetPathGetFull(name);
  SetStatus(Fill(texts::kProcessing, {full}), 0);
  TableRow& line = status_.GetRow(row);
  line.GetCell(0)->SetText(full);

  auto spec = std::make_unique<AnalysisSpec>(nullptr, spec_->OutputChannelNumber);
  XmlDefinitionReader reader;
  if (reader.Read(spec.get(), file.GetNativePath(), true) != XmlDefinitionReader::kOk) {
    line.GetCell(1)->SetText(texts::kUnableToRead);
    line.GetCell(2)->SetText(texts::kFailed);
    return GetAbortCode() == 0;
  }
  std::error_code ec;
  std::filesystem::path folder = std::filesystem::absolute(file.GetNativePath(), ec).parent_path();
  if (ec) folder = file.GetNativePath().parent_path();

  RunStatusBlock analysisStatus;
  ItemAnalysisModel analysis(std::move(spec), &analysisStatus);
  AnalysisSpec& definition = analysis.GetAnalysisSpec();
  definition.Ready = 1;
  const std::int16_t rc = RunRelayed(*this, analysis, analysisStatus);

  ItemAnalysisOutput output(analysis);
  const std::filesystem::path results = ResolveAgainst(folder, definition.xmlOutputFile);
  bool written = true;
  if (rc == 0) {
    output.WriteXmlResults(results, SafeOutputFile::IsWritable(results));
    written = output.Succeeded();
  }
  line.GetCell(1)->SetText(FilePath(results.string()).GetFullPath(true));
  // The Winsteps files are written whatever the analysis's outcome.
  if (definition.winstepsOutput) {
    output.WriteWinstepsFiles(0, ResolveAgainst(folder, definition.winstepsDataFile),
                              ResolveAgainst(folder, definition.winstepsControlFile), true);
    written = written && output.Succeeded();
  }
  if (rc != 0) {
    line.GetCell(2)->SetText(texts::kRunFailed);
  } else {
    line.GetCell(2)->SetText(written ? texts::kSucceeded : texts::kFailed);
  }
  return GetAbortCode() == 0;
}

Table& BatchAnalysisModel::GetResultTable() {
  std::string_view text;
  switch (spec_->GetAction()) {
    case BatchRunSpec::kRunFromFile: return status_;
    case BatchRunSpec::kDefine: text = texts::kDefined; break;
    case BatchRunSpec::kEdit: text = texts::kEdited; break;
    case BatchRunSpec::kValidate: text = texts::kValidated; break;
    default: text = texts::kUnknownAction; break;
  }
  status_.GetRow(1).GetCell(0)->SetText(text);
  return status_;
}

}  // namespace qv
