// The detailed report block of one item (AnalysisItem's report operations).

#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "classicstat/analysis/AnalysisItem.h"
#include "classicstat/analysis/AnalysisSpec.h"
#include "classicstat/analysis/AnalysisTexts.h"
#include "classicstat/analysis/CategoryMeansModel.h"
#include "classicstat/analysis/ItemDescriptivesModel.h"
#include "data/database/EADDatabase.h"
#include "numerics/Table.h"

namespace qv {

namespace texts = analysis_texts;

namespace {

enum RowKind { kTitle = 1, kIdentification = 2, kHeading = 3, kData = 5, kHighlight = 6 };

// Cells written one after another along a row.
class RowWriter {
 public:
  RowWriter(Table& table, int row, int kind) : row_(table.GetRow(row)) { row_.SetKind(kind); }
  RowWriter& Text(std::string_view text) {
    row_.GetCell(next_++)->SetText(text);
    return *this;
  }
  RowWriter& Number(double value) {
    TableCell* cell = row_.GetCell(next_++);
    if (std::isfinite(value)) cell->SetDouble(value);
    return *this;
  }
  RowWriter& Integer(int value) {
    row_.GetCell(next_++)->SetInt(value);
    return *this;
  }
  RowWriter& At(int cell) {
    next_ = cell;
    return *this;
  }

 private:
  TableRow& row_;
  int next_ = 0;
};

std::string IntText(int v) { return std::to_string(v); }

}  // namespace

int AnalysisItem::WriteReport(Table& table, int row, const AnalysisSpec& spec) const {
  return IsMC() ? WriteMcReport(table, row, spec) : WriteCrReport(table, row, spec);
}

int AnalysisItem::WriteMcReport(Table& table, int row, const AnalysisSpec& spec) const {
  const AnalysisOptions& o = spec.options;
  RowWriter(table, row++, kTitle).Text(texts::Fill(texts::kItemIdTitle, {itemId_}));
  if (IsExcluded()) RowWriter(table, row++, kHighlight).Text(texts::Fill(texts::kExcludedFromForm, {GetExclusionText()}));
  RowWriter(table, row++, kIdentification)
      .Text(texts::Fill(texts::kMcIdentification,
                        {IntText(formIndex_), IntText(position_), variableName_, IntText(correctCode_)}));
  const bool failed = !stats_.statsOk || stats_.statsModel == nullptr || stats_.categoryCheckFailed;
  if (failed) {
    const std::string reason = stats_.failureText.empty() ? std::string(texts::kReasonNotRecorded) : stats_.failureText;
    RowWriter(table, row++, kHighlight).Text(texts::Fill(texts::kAnalysisFailed, {reason}));
  } else {
    const ItemDescriptivesModel& model = *stats_.statsModel;
    RowWriter heading(table, row++, kHeading);
    heading.Text(texts::kPercentCorrect).Text(texts::kSePercentCorrect).Text(texts::kN).Text(texts::kWeightedN).Text(
        texts::kOmitCount);
    if (o.mark) heading.Text(texts::kNotReachedCount);
    double se = 0.0;
    const double p = GetPercentCorrectOrMean(&se);
    RowWriter data(table, row++, kData);
    data.Number(p).Number(se).Integer(GetN()).Integer(GetWeightedN()).Integer(GetOmitCount());
    if (o.mark) data.Integer(stats_.notReachedCount);

    RowWriter(table, row++, kHeading).Text(texts::kOptionInformation);
    const bool plain = o.distractorPolyserial || o.polyserial;
    const bool adjusted = o.adjDistractorPolyserial || o.adjPolyserial;
    RowWriter options(table, row++, kHeading);
    options.Text(texts::kResponseOption).Text(texts::kIsKey);
    if (o.percent) options.Text(texts::kPercent).Text(texts::kSePercent);
    options.Text(texts::kAverageFormScore).Text(texts::kSeAverageFormScore);
    if (plain) options.Text(texts::kPolySCorr);
    if (adjusted) options.Text(texts::kAdjPolySCorr);
    for (int i = 0; i < codeCount_; ++i) {
      const int code = GetOptionCode(i);
      RowWriter line(table, row++, kData);
      line.Integer(code).Text(code == correctCode_ ? texts::kYes : texts::kNo);
      if (o.percent) {
        double optionSe = 0.0;
        const double share = model.GetColumnMean(i, &optionSe);
        line.Number(share).Number(optionSe);
      }
      double meanSe = 0.0;
      const double mean = stats_.categoryModel != nullptr ? stats_.categoryModel->GetCodeMean(i, &meanSe) : 0.0;
      line.Number(mean).Number(meanSe);
      if (plain) line.Number(model.GetColumnBiserial(i, false));
      if (adjusted) line.Number(model.GetColumnBiserial(i, true));
    }
  }
  if (spec.GetPopulationGroupCount() > 0) {
    if (!stats_.difOk) {
      RowWriter(table, row, kHighlight).Text(texts::Fill(texts::kDifAnalysisFailed, {stats_.difFailureText}));
      return row + 1;
    }
    return WriteDifReport(table, row, spec) + 1;
  }
  return row;
}

int AnalysisItem::WriteCrReport(Table& table, int row, const AnalysisSpec& spec) const {
  const AnalysisOptions& o = spec.options;
  RowWriter(table, row++, kTitle).Text(texts::Fill(texts::kItemIdTitle, {itemId_}));
  if (IsExcluded()) RowWriter(table, row++, kHighlight).Text(texts::Fill(texts::kExcludedFromForm, {GetExclusionText()}));
  RowWriter(table, row++, kIdentification)
      .Text(texts::Fill(texts::kCrIdentification,
                        {IntText(formIndex_), IntText(position_), variableName_, IntText(codeCount_)}));
  const bool failed = !stats_.statsOk || stats_.statsModel == nullptr || stats_.categoryCheckFailed;
  if (failed) {
    const std::string reason = stats_.failureText.empty() ? std::string(texts::kReasonNotRecorded) : stats_.failureText;
    RowWriter(table, row++, kHighlight).Text(texts::Fill(texts::kAnalysisFailed, {reason}));
  } else {
    const ItemDescriptivesModel& model = *stats_.statsModel;
    RowWriter heading(table, row++, kHeading);
    heading.Text(texts::kAverageScore).Text(texts::kSeAverageScore).Text(texts::kSdAverageScore).Text(texts::kN).Text(
        texts::kWeightedN).Text(texts::kOmitCount);
    if (o.mark) heading.At(6).Text(texts::kNotReachedCount);
    if (o.polyserial) heading.At(7).Text(texts::kPolyserialCorr);
    if (o.adjPolyserial) heading.At(8).Text(texts::kAdjPolyserialCorr);
    double se = 0.0;
    const double mean = GetPercentCorrectOrMean(&se);
    RowWriter data(table, row++, kData);
    data.Number(mean).Number(se).Number(model.GetScoreSD()).Integer(GetN()).Integer(GetWeightedN()).Integer(
        GetOmitCount());
    if (o.mark) data.At(6).Integer(stats_.notReachedCount);
    if (o.polyserial) data.At(7).Number(GetItemTotalCorrelation(false));
    if (o.adjPolyserial) data.At(8).Number(GetItemTotalCorrelation(true));

    const bool plain = o.distractorPolyserial || o.polyserial;
    const bool adjusted = o.adjDistractorPolyserial || o.adjPolyserial;
    RowWriter points(table, row++, kHeading);
    points.Text(texts::kUncollapsedPoint).Text(texts::kUncollapsedMean).Text(texts::kUncollapsedSe).Text(
        texts::kFinalPoint).Text(texts::kFinalRecoded);
    if (o.percent) points.Text(texts::kFinalPercent).Text(texts::kFinalSePercent);
    if (plain) points.Text(texts::kFinalPolyS);
    if (adjusted) points.Text(texts::kFinalAdjPolyS);
    const int categories = GetCategoryCount();
    for (int j = 0; j < codeCount_; ++j) {
      RowWriter line(table, row++, kData);
      double meanSe = 0.0;
      const double codeMean = stats_.categoryModel != nullptr ? stats_.categoryModel->GetCodeMean(j, &meanSe) : 0.0;
      line.Integer(j).Number(codeMean).Number(meanSe);
      const int finalCells = 2 + (o.percent ? 2 : 0) + (plain ? 1 : 0) + (adjusted ? 1 : 0);
      if (j >= categories) {
        for (int c = 0; c < finalCells; ++c) line.Text(texts::kNotApplicable);
        continue;
      }
      line.Integer(j);
      if (collapsed_ && GetCollapseMap() != nullptr) {
        std::string codes;
        for (const int code : GetCollapseMap()->GetCodesOfGroup(j)) codes += texts::Fill(texts::kRecodedCode, {IntText(code)});
        line.Text(codes);
      } else {
        line.Text(texts::kNotApplicable);
      }
      if (o.percent) {
        double shareSe = 0.0;
        const double share = model.GetColumnMean(j, &shareSe);
        line.Number(share).Number(shareSe);
      }
      if (plain) line.Number(model.GetColumnBiserial(j, false));
      if (adjusted) line.Number(model.GetColumnBiserial(j, true));
    }
  }
  if (spec.GetPopulationGroupCount() > 0) {
    if (!stats_.difOk) {
      RowWriter(table, row, kHighlight).Text(texts::Fill(texts::kDifAnalysisFailed, {stats_.difFailureText}));
      return row + 1;
    }
    return WriteDifReport(table, row, spec) + 1;
  }
  return row;
}

int AnalysisItem::WriteDifReport(Table& table, int row, const AnalysisSpec& spec) const {
  RowWriter(table, row, kHeading).Text(texts::kDifHeading);
  if (!stats_.difOk) {
    RowWriter(table, row + 1, kHighlight).Text(texts::Fill(texts::kDifReportFailed, {stats_.difFailureText}));
    return row + 1;
  }
  CEADDatabase* db = spec.GetDatabase();
  int last = row;
  for (int g = 0; g < spec.GetPopulationGroupCount(); ++g) {
    if (static_cast<std::size_t>(g) >= stats_.difResults.size()) break;
    const int variable = spec.GetPopulationGroupIndexes().GetAt(g);
    const std::string name = spec.GetPopulationGroupName(g);
    RowWriter(table, ++last, kHeading).Text(texts::Fill(texts::kDifBy, {spec.GetPopulationGroupLabel(g), name}));
    ++last;
    RowWriter heading(table, ++last, kHeading);
    heading.Text(texts::kFocalGroup).Text(texts::kReferenceGroup).Text(texts::kN).Text(texts::kWeightedN).Text(
        texts::kChiSquare).Text(texts::kF).Text(texts::kPGreaterF).Text(IsMC() ? texts::kDDif : texts::kSmd);
    for (const DifGroupResult::Group& group : stats_.difResults[static_cast<std::size_t>(g)].groups) {
      RowWriter line(table, ++last, group.fP < 0.05 ? kHighlight : kData);
      line.Text(db != nullptr ? db->FormatValue(variable, group.focal) : std::string());
      line.Text(group.reference == DBL_MAX ? std::string(texts::kAllOthersReport)
                                           : (db != nullptr ? db->FormatValue(variable, group.reference) : std::string()));
      line.Integer(group.n).Number(group.weightedN).Number(group.chiSquare).Number(group.f).Number(group.fP).Number(
          IsMC() ? group.deltaDif : group.smd);
    }
  }
  return last;
}

}  // namespace qv
