#include "classicstat/xml/ItemAnalysisOutput.h"

#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "classicstat/analysis/AnalysisItem.h"
#include "classicstat/analysis/AnalysisSpec.h"
#include "classicstat/analysis/AnalysisTexts.h"
#include "classicstat/analysis/ItemAnalysisModel.h"
#include "classicstat/xml/SafeOutputFile.h"
#include "classicstat/xml/XmlDefinitionWriter.h"
#include "classicstat/xml/XmlTexts.h"
#include "classicstat/xml/XmlValues.h"
#include "data/database/EADDatabase.h"
#include "data/formats/FilePath.h"
#include "estimation/output/Prompter.h"
#include "numerics/NumberFormat.h"
#include "numerics/Table.h"

namespace qv {

namespace texts = xml_texts::output;
using analysis_texts::Fill;

namespace {

// The layout of the data file: the record number in columns 1-10, the person weight in
// columns 11-22, then three columns per item.
constexpr int kNumberWidth = 10;
constexpr std::size_t kWeightWidth = 12;
constexpr int kCodeWidth = 3;
// Text is handed to the file in pieces of about this size.
constexpr std::size_t kFlushBytes = 1 << 16;

// The weight as "%12.4f". A missing weight is written as 0, the weight with which the
// Rasch program reports a person without letting the person count, as the item analysis
// does with such a record; a weight too wide for its columns loses decimals rather than
// pushing the responses out of theirs (and, wider still, counts as missing).
std::string WeightField(double weight) {
  if (weight == DBL_MAX || !std::isfinite(weight)) weight = 0.0;
  for (int decimals = 4; decimals >= 0; --decimals) {
    std::string text = FormatDouble("%12." + std::to_string(decimals) + "f", weight);
    if (text.size() <= kWeightWidth) return text;
  }
  return FormatDouble("%12.4f", 0.0);
}

// A value of the control file in quotes the value does not hold, so that a path with an
// apostrophe stays one value.
std::string Quoted(const std::string& text) {
  if (text.find('\'') == std::string::npos || text.find('"') != std::string::npos) return "'" + text + "'";
  return "\"" + text + "\"";
}

}  // namespace

Table& ItemAnalysisOutput::Note(std::string_view text, bool succeeded) {
  succeeded_ = succeeded;
  return run_.BuildNote(std::string(text));
}

std::optional<std::filesystem::path> ItemAnalysisOutput::ChooseOutputFile(FileChooser& chooser, Prompter& prompter,
                                                                          std::string_view title,
                                                                          std::string_view extension,
                                                                          std::string_view filter) {
  for (;;) {
    std::optional<std::filesystem::path> chosen = chooser.ChooseSaveFile(title, extension, filter);
    if (!chosen) return std::nullopt;
    if (SafeOutputFile::IsWritable(*chosen)) return chosen;
    prompter.ShowMessage(Fill(texts::kRetry, {chosen->string()}));
  }
}

Table& ItemAnalysisOutput::XmlOutput(FileChooser& chooser, Prompter& prompter) {
  const auto path = ChooseOutputFile(chooser, prompter, texts::kXmlTitle, texts::kXmlExtension, texts::kXmlFilter);
  return WriteXmlResults(path.value_or(std::filesystem::path()), path.has_value());
}

Table& ItemAnalysisOutput::WinstepsOutput(FileChooser& chooser, Prompter& prompter) {
  const auto control =
      ChooseOutputFile(chooser, prompter, texts::kControlTitle, texts::kControlExtension, texts::kControlFilter);
  std::optional<std::filesystem::path> data;
  if (control) data = ChooseOutputFile(chooser, prompter, texts::kDataTitle, texts::kDataExtension, texts::kDataFilter);
  return WriteWinstepsFiles(0, data.value_or(std::filesystem::path()), control.value_or(std::filesystem::path()),
                            control.has_value());
}

Table& ItemAnalysisOutput::WriteXmlResults(const std::filesystem::path& path, bool accepted) {
  if (!accepted) return Note(texts::kXmlCanceled, false);
  AnalysisSpec& spec = run_.GetAnalysisSpec();
  spec.xmlOutputFile = FilePath(path.string()).GetFullPath(true);
  XmlDefinitionWriter writer;
  std::vector<const Varcoder*> tallies;
  for (const auto& tally : run_.GetGroupTallies()) tallies.push_back(tally.get());
  if (writer.Attach(&spec) != 0) return Note(texts::kXmlNotBuilt, false);
  writer.SetGroupTallies(std::move(tallies));
  if (writer.Build(false) < 0) return Note(texts::kXmlNotBuilt, false);
  SafeOutputFile file(path);
  if (!file.IsOpen()) return Note(texts::kXmlNotOpened, false);
  const std::string text = writer.GetText();
  if (text.empty()) return Note(texts::kXmlNoText, false);
  file.Write(text);
  if (!file.Commit()) return Note(texts::kXmlNotWritten, false);
  return Note(Fill(texts::kXmlWritten, {std::to_string(text.size())}), true);
}

Table& ItemAnalysisOutput::WriteWinstepsFiles(int form, const std::filesystem::path& data,
                                              const std::filesystem::path& control, bool accepted) {
  if (!accepted) return Note(texts::kWinstepsCanceled, false);
  if (WriteWinstepsData(form, data) != 0) return Note(texts::kDataNotWritten, false);
  if (WriteWinstepsControl(form, control, data) != 0) return Note(texts::kControlNotWritten, false);
  return Note(texts::kWinstepsWritten, true);
}

int ItemAnalysisOutput::WriteWinstepsData(int form, const std::filesystem::path& data) {
  const AnalysisSpec& spec = run_.GetAnalysisSpec();
  CEADDatabase* db = spec.GetDatabase();
  if (db == nullptr || form < 0 || form >= spec.Forms().GetCount()) return -1;
  const AnalysisForm& items = spec.Forms().GetForm(form);
  for (int i = 0; i < items.GetItemCount(); ++i) {
    const int variable = items.GetItem(i).GetVariableIndex();
    if (variable < 0 || variable >= db->GetVariableCount()) return -1;
  }
  const int weight = spec.GetWeightVariable().index;
  if (weight >= db->GetVariableCount()) return -1;
  SafeOutputFile file(data);
  if (!file.IsOpen()) return -1;
  std::string text;
  const std::int64_t records = db->GetRecordCount();
  for (std::int64_t r = 0; r < records; ++r) {
    text += '\n';
    text += xml_values::PaddedInteger(r, kNumberWidth, false);
    text += WeightField(weight >= 0 ? db->GetValue(r, weight) : 1.0);
    for (int i = 0; i < items.GetItemCount(); ++i) {
      const AnalysisItem& item = items.GetItem(i);
      const double y = item.Recode(item.Response(*db, r), r);
      if (y == DBL_MAX || y == item.GetNotPresentedCode()) {
        text += xml_values::PaddedInteger(item.GetNotPresentedCode(), kCodeWidth, true);
      } else {
        text += FormatDouble("%03.0f", item.Score(y));
      }
    }
    if (text.size() >= kFlushBytes) {
      file.Write(text);
      text.clear();
    }
  }
  file.Write(text);
  return file.Commit() ? 0 : -1;
}

int ItemAnalysisOutput::WriteWinstepsControl(int form, const std::filesystem::path& control,
                                             const std::filesystem::path& data) {
  const AnalysisSpec& spec = run_.GetAnalysisSpec();
  if (form < 0 || form >= spec.Forms().GetCount()) return -1;
  const AnalysisForm& items = spec.Forms().GetForm(form);
  const FilePath dataPath(data.string());
  std::vector<std::string> lines = {
      "&INST",
      "TITLE=" + Quoted(spec.instrumentId + "-" + items.GetName()),
      "DATA=" + Quoted(dataPath.GetFullPath(true)),
      "ISFILE=" + Quoted(dataPath.GetFullPath(false) + "_ISF" + dataPath.GetExt()),
      "NAME1=1",
      "NAMELEN=10",
      "PWEIGHT=$S11W12",
      "ITEM1=23",
      "XWIDE=3",
  };
  // Without a constructed-response item there are no codes to list, and an empty list
  // would tell the program that no code is valid: the line is left out.
  const int codes = spec.GetMaxCrCodeCount(form);
  if (codes > 0) {
    std::string line = "CODES=";
    for (int c = 0; c < codes; ++c) line += FormatDouble("%03.0f", c);
    lines.push_back(std::move(line));
  }
  lines.push_back("NI=" + std::to_string(items.GetItemCount()));
  for (const char* fixed : {"PERSON=STUDENT", "ITEM=item", "MODELS=R", "GROUPS=0", "STBIAS=Y", "UMEAN=0",
                            "TABLES=1110110011011100010110101", "&END"}) {
    lines.emplace_back(fixed);
  }
  for (int i = 0; i < items.GetItemCount(); ++i) lines.push_back(items.GetItem(i).GetVariableName());
  lines.emplace_back("END NAMES");

  SafeOutputFile file(control);
  if (!file.IsOpen()) return -1;
  for (const std::string& line : lines) {
    file.Write("\n");
    file.Write(line);
  }
  return file.Commit() ? 0 : -1;
}

}  // namespace qv
