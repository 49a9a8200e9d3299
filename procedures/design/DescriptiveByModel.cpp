/*
 * Stacks the descriptive tables of the group procedures into one table and labels each block with
 * its group's By values. The base builds the group models during the run; the code here sets up
 * the specification before that and reads the models afterwards. GetResultTable rebuilds the whole
 * table on each call and finds every block's place from the cells already filled, so with no
 * groups it returns an empty table.
 */
#include "procedures/design/DescriptiveByModel.h"

#include <algorithm>
#include <vector>

#include "data/database/EADDatabase.h"
#include "estimation/spec/ModelSpec.h"
#include "estimation/spec/ParamInputSpec.h"
#include "numerics/Table.h"
#include "procedures/design/RobustDescriptivesModel.h"

namespace qv {

namespace {

namespace texts = descriptive_by_texts;

// The row after the table's last row that holds a non-empty cell: where Append puts the
// next block.
int NextFreeRow(Table& table) {
  // The scan runs upward from the bottom, so empty rows at the end count as free; a table with no
  // filled cell gives 0.
  for (int r = table.GetRowCount() - 1; r >= 0; --r) {
    TableRow& row = table.GetRowIfExists(r);
    for (int c = 0; c < row.GetCellCount(); ++c) {
      const TableCell* cell = row.GetCellIfExists(c);
      if (cell != nullptr && !cell->IsEmpty()) return r + 1;
    }
  }
  return 0;
}

}  // namespace

DescriptiveByModel::DescriptiveByModel(std::unique_ptr<ModelSpec> spec) : DesignModel(std::move(spec), nullptr) {
  SetTypeCode(texts::kTypeCode);
  ModelSpec* s = GetModelSpec();
  if (s != nullptr) {
    s->SetLongName(texts::kLongName);
    s->SetShortName(texts::kShortName);
  }
}

DescriptiveByModel::~DescriptiveByModel() = default;

void DescriptiveByModel::GetParamInputSpec(ParamInputSpec& launch) {
  launch.IndependentList = 0;
  launch.DependentList = 0x8D;
  launch.DesignLists = 0x1;
  launch.ConstantOption = 0;
  launch.CutScores = 0;
  launch.OptimizationSettings = 0;
  launch.StartValuesButton = 0;
  launch.ByList = 0x8D;
  launch.ReplicateList = 0;
  launch.TooFewCasesChoice = 0;
  launch.IndependentCaption.clear();
  launch.DependentCaption.clear();
  launch.CutScoresCaption.clear();
}

void DescriptiveByModel::PrepareSpecification() {
  ModelSpec& spec = *GetModelSpec();
  spec.TypeCode = texts::kTypeCode;
  const int listed = spec.ModelVariables.GetCount();
  // The count is capped before the cast because the field is 16 bits wide.
  spec.ParameterCount = static_cast<std::int16_t>(std::min(listed, 32767));
  spec.TermCount = spec.DependentCount;
  spec.Quadrecords.clear();
  spec.SubtestSettings.clear();
  spec.NoConstant = 1;
}

RobustDescriptivesModel* DescriptiveByModel::GetGroupProcedure(int j) {
  if (j < 0 || j >= GetGroupCount()) return nullptr;
  // The cast gives null for a group model of another class, which GetResultTable then skips.
  return dynamic_cast<RobustDescriptivesModel*>(GetGroupModel(j));
}

std::string DescriptiveByModel::GroupHeading(int j) {
  std::string text(texts::kByHeading);
  const ModelSpec* spec = GetModelSpec();
  const CEADDatabase* db = spec != nullptr ? spec->GetDatabase() : nullptr;
  if (db == nullptr) return text;
  const std::vector<double> key = GetGroupKey(j);
  const IndexList& by = spec->ByVariables;
  // Key values stand in the order of the By variables; the loop stops at the shorter of the two.
  for (int i = 0; i < by.GetCount() && static_cast<std::size_t>(i) < key.size(); ++i) {
    if (i > 0) text += texts::kSeparator;
    const CVariable* variable = db->GetVariable(by.GetAt(i));
    if (variable != nullptr) text += variable->GetLabel();
    text += texts::kEquals;
    text += db->FormatValue(by.GetAt(i), key[static_cast<std::size_t>(i)]);
  }
  return text;
}

Table& DescriptiveByModel::GetResultTable() {
  Table& table = OwnTable();
  table.Reset();
  for (int j = 0; j < GetGroupCount(); ++j) {
    RobustDescriptivesModel* group = GetGroupProcedure(j);
    if (group == nullptr) continue;
    // The row must be found before Append, as afterwards it would lie below the new block. If
    // earlier blocks fill rows 0 to 9, first is 10 and the heading goes into row 11.
    const int first = NextFreeRow(table);
    table.Append(group->DescriptiveTable());
    // The block's second row holds the inner run report; the By values take its place.
    table.GetRow(first + 1).GetCell(0)->SetText(GroupHeading(j));
  }
  return table;
}

}  // namespace qv
