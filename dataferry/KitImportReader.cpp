#include "dataferry/KitImportReader.h"

#include <cfloat>
#include <cmath>

#include "data/database/EADDatabase.h"
#include "data/store/Variable.h"
#include "dataferry/KitSession.h"

namespace qv {

namespace {

constexpr double kFloatMax = static_cast<double>(FLT_MAX);

bool IsKitMissing(double x) { return x == kKitMissingValue || std::isnan(x); }

}  // namespace

KitImportReader::KitImportReader(KitDatabase* db, KitSession& session) : db_(db), session_(session) {
  CollectVariables();
  if (!variables_.empty()) scanFailed_ = ScanStorageTypes() != 0;
}

KitImportReader::~KitImportReader() { session_.Release(db_); }

void KitImportReader::CollectVariables() {
  const int count = session_.VariableCount(db_);
  if (count < 1) return;
  KitSymbol* handle = nullptr;
  for (;;) {
    const char* name = nullptr;
    const char* label = nullptr;
    std::int16_t kind = 0;
    handle = session_.NextVariable(db_, handle, &name, &kind, &label);
    if (handle == nullptr) break;
    KitImportVariable& v = variables_.emplace_back();
    v.handle = handle;
    v.name = name != nullptr ? name : "";
    v.label = label != nullptr ? label : "";
    v.kind = kind;
    v.isCharacter = kind == kKitKindText;
    void* location = session_.ValueLocation(handle);
    if (v.isCharacter) continue;
    v.value = static_cast<const double*>(location);
    // Single values become labels, the later of two labels of one value winning; ranges
    // are passed over.
    for (const KitValueLabelNode* node = session_.ValueList(handle); node != nullptr; node = node->next) {
      if (node->kind != kKitSingleValue || node->low == nullptr || node->label == nullptr) continue;
      v.labels.SetLabel(*node->low, node->label, true);
      v.hasLabels = true;
    }
  }
}

void KitImportReader::ScanValue(double x, bool& mayBeByte, bool& needsDouble) {
  if (IsKitMissing(x)) return;
  // FLT_MAX is the float's missing code, and a whole number past 2^24 may not survive
  // the float: either needs a double to read back as it was.
  if (x < -kFloatMax || x >= kFloatMax || (std::trunc(x) == x && static_cast<double>(static_cast<float>(x)) != x)) {
    mayBeByte = false;
    needsDouble = true;
    return;
  }
  // 127 is the byte's missing code.
  if (x > 126 || x < -127) mayBeByte = false;
  if (std::trunc(x) != x) mayBeByte = false;
}

int KitImportReader::ScanStorageTypes() {
  KitRecoveryPoint point{};
  if (session_.SetRecoveryPoint(db_, point) != 0) return -1;
  session_.Rewind(db_);
  const std::size_t n = variables_.size();
  mayBeByte_.SetSize(n);
  needsDouble_.SetSize(n);
  for (std::size_t i = 0; i < n; ++i) {
    mayBeByte_.Set(i, true);
    needsDouble_.Set(i, false);
  }
  std::int64_t records = 0;
  while (!session_.AtEnd(db_)) {
    session_.DecodeRecord(db_);
    if (point.fatal != 0) break;
    ++records;
    for (std::size_t i = 0; i < n; ++i) {
      const KitImportVariable& v = variables_[i];
      if (v.isCharacter || needsDouble_.Test(i)) continue;
      bool mayBeByte = mayBeByte_.Test(i);
      bool needsDouble = false;
      ScanValue(*v.value, mayBeByte, needsDouble);
      mayBeByte_.Set(i, mayBeByte);
      needsDouble_.Set(i, needsDouble);
    }
    session_.NextRecord(db_);
  }
  if (session_.TakeFatalError(point)) return -1;
  session_.Rewind(db_);
  recordCount_ = records;
  return 0;
}

char KitImportReader::StorageType(std::size_t i) const {
  if (needsDouble_.Test(i)) return 'D';
  return mayBeByte_.Test(i) ? 'B' : 'F';
}

int KitImportReader::BuildDatabase(CEADDatabase& database) {
  // Without the first pass's count and types no record can be stored.
  if (scanFailed_) return -1;
  for (std::size_t i = 0; i < variables_.size(); ++i) {
    KitImportVariable& v = variables_[i];
    v.databaseIndex = -1;
    if (v.isCharacter) continue;
    std::unique_ptr<CVariable> variable = database.CreateVariable(kKindUser);
    variable->SetName(database.MakeUniqueVariableName(v.name));
    variable->SetLabel(v.label);
    variable->SetKind(kKindUser);
    variable->SetStartColumn(static_cast<int>(i));
    variable->SetType(StorageType(i));
    CVariable* added = variable.get();
    const int index = database.InsertVariable(variable, true);
    if (index < 0) {
      // A variable the dictionary refuses is left out; the others are still read.
      database.ClearLastError();
      continue;
    }
    v.databaseIndex = index;
    if (v.hasLabels) {
      auto format = std::make_unique<ValueLabelFormat>(v.labels);
      format->SetName(database.MakeUniqueFormatName(v.name));
      const int formatIndex = database.AppendFormat(std::move(format));
      if (formatIndex >= 0) added->SetFormatIndex(formatIndex);
    }
  }
  return ReadValues(database);
}

int KitImportReader::ReadValues(CEADDatabase& database) {
  KitRecoveryPoint point{};
  if (session_.SetRecoveryPoint(db_, point) != 0) return -1;
  session_.Rewind(db_);
  database.AllocateRecords(database.SetNewVariableReserve(database.GetNewVariableReserve()), recordCount_);
  std::int64_t r = 0;
  while (!session_.AtEnd(db_) && r < recordCount_) {
    session_.DecodeRecord(db_);
    if (point.fatal != 0) break;
    for (std::size_t i = 0; i < variables_.size(); ++i) {
      const KitImportVariable& v = variables_[i];
      if (v.databaseIndex < 0) continue;
      const double x = *v.value;
      const bool missing = IsKitMissing(x);
      switch (StorageType(i)) {
        case 'F':
          database.SetValueFromFloat(r, v.databaseIndex, missing ? FLT_MAX : static_cast<float>(x));
          break;
        case 'D':
          database.SetValue(r, v.databaseIndex, missing ? DBL_MAX : x);
          break;
        default:
          database.SetValueFromByte(r, v.databaseIndex,
                                    missing ? std::uint8_t{127}
                                            : static_cast<std::uint8_t>(static_cast<std::int8_t>(std::trunc(x))));
          break;
      }
    }
    session_.NextRecord(db_);
    ++r;
  }
  if (session_.TakeFatalError(point)) return -1;
  session_.Rewind(db_);
  return 0;
}

}  // namespace qv
