#include "latentcal/engine/PopulationStructure.h"

#include "latentcal/engine/EngineMessages.h"
#include "numerics/NumberFormat.h"
#include "numerics/Table.h"

namespace qv {

namespace msg = calibration_messages;

PopulationStructure::PopulationStructure(IRTTestSpec* spec, const BitVector* recordMarks, CalibrationData* data)
    : spec_(spec), recordMarks_(recordMarks), data_(data) {}

PopulationStructure::~PopulationStructure() = default;

int PopulationStructure::EndRun(IRTModelEstimator*) { return 0; }

std::string PopulationStructure::GetParameterName(int i) const { return FormatText(msg::kParameterNumber, {i}); }

int PopulationStructure::DescribeOutput(Table& table, int row) {
  for (int i = 0; i < GetModelParameterCount(); ++i, ++row) {
    table.GetRow(row).GetCell(0)->SetText(msg::kPopulationStructure);
    table.GetRow(row).GetCell(1)->SetText(GetParameterName(i));
  }
  return row;
}

void PopulationStructure::WriteEstimates(std::ostream& out) {
  for (int i = 0; i < GetModelParameterCount(); ++i) WriteFixed(out, GetParameterValue(i));
}

void WriteFixed(std::ostream& out, double value, const char* format) { out << FormatDouble(format, value); }

}  // namespace qv
