#include "dataferry/KitExportWriter.h"

#include <cfloat>
#include <cstring>

#include "data/database/EADDatabase.h"
#include "data/store/ValueLabelFormat.h"
#include "data/store/Variable.h"
#include "dataferry/KitSession.h"

namespace qv {

KitExportWriter::KitExportWriter(KitDatabase* db, KitSession& session) : db_(db), session_(session) {}

KitExportWriter::~KitExportWriter() {
  // The kit may look at the lists until its database is gone.
  session_.Release(db_);
  valueLists_.clear();
}

int KitExportWriter::TypeCode(char type) {
  switch (type) {
    case 'B': return kKitStoreByte;
    case 'F': return kKitStoreFloat;
    default: return kKitStoreDouble;
  }
}

bool KitExportWriter::IsExported(const std::string& name) { return name.empty() || name.front() != '~'; }

int KitExportWriter::DefineVariables(CEADDatabase& database) {
  KitRecoveryPoint point{};
  if (session_.SetRecoveryPoint(db_, point) != 0) return -1;
  if (!session_.DatabaseName(db_)) return -1;

  const int count = database.GetVariableCount();
  outputVariables_.assign(static_cast<std::size_t>(count), nullptr);
  for (int i = 0; i < count; ++i) {
    CVariable* v = database.GetVariable(i);
    if (v == nullptr || !IsExported(v->GetName())) continue;
    KitOutputVariable* output = session_.DefineOutputVariable(db_, v->GetName().c_str(), TypeCode(v->GetType()));
    if (output == nullptr) continue;
    outputVariables_[static_cast<std::size_t>(i)] = output;
    session_.OutputLabel(db_, output, v->GetLabel().c_str());

    const ValueLabelFormat* format = v->GetFormatIndex() >= 0 ? database.GetFormat(v->GetFormatIndex()) : nullptr;
    if (format == nullptr || format->GetCount() == 0) continue;
    auto list = std::make_unique<ValueList>();
    const std::size_t n = format->GetCount();
    list->entries.resize(n);
    list->values.reserve(n);
    list->labels.reserve(n);
    format->ForEach([&list](double value, const std::string& label) {
      list->values.push_back(value);
      auto copy = std::make_unique<char[]>(label.size() + 1);
      std::memcpy(copy.get(), label.c_str(), label.size() + 1);
      list->labels.push_back(std::move(copy));
    });
    for (std::size_t k = 0; k < n; ++k) {
      KitValueLabelNode& entry = list->entries[k];
      entry.next = k + 1 < n ? &list->entries[k + 1] : nullptr;
      entry.kind = kKitSingleValue;
      entry.low = &list->values[k];
      entry.high = &list->values[k];
      entry.label = list->labels[k].get();
    }
    output->symbol->valueList = list->entries.data();
    valueLists_.push_back(std::move(list));
  }

  session_.LayoutDone(db_);
  const std::int64_t records = database.GetRecordCount();
  for (std::int64_t r = 0; r < records && point.fatal == 0; ++r) {
    session_.BeginRecord(db_);
    for (int j = 0; j < count; ++j) {
      KitOutputVariable* output = outputVariables_[static_cast<std::size_t>(j)];
      if (output == nullptr) continue;
      const double x = database.GetValue(r, j);
      session_.WriteValue(db_, output, x == DBL_MAX ? kKitMissingValue : x);
    }
    session_.EndRecord(db_);
  }
  if (point.fatal == 0) session_.FinishOutput(db_);
  return session_.TakeFatalError(point) ? -1 : 0;
}

}  // namespace qv
