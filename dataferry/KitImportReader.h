#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "data/store/BitVector.h"
#include "data/store/ValueLabelFormat.h"
#include "dataferry/kit/KitAbi.h"

namespace qv {

class CEADDatabase;
class KitSession;

// One variable of the foreign file, in the kit's order.
struct KitImportVariable {
  KitSymbol* handle = nullptr;
  std::string name;
  std::string label;
  std::int16_t kind = 0;
  bool isCharacter = false;
  // The current record's value (a double for a numeric variable), refreshed in place by
  // each decoded record.
  const double* value = nullptr;
  // The QV variable built for it; -1 when none (character variables, refused inserts).
  int databaseIndex = -1;
  ValueLabelFormat labels;
  bool hasLabels = false;
};

// Reads a foreign file that the kit has opened into a new analysis database, in two
// passes over its records: the first counts them and finds for every numeric variable
// the narrowest storage that keeps all its values, the second stores them.
//
// Storage: 'B' while every value is a whole number from -127 to 126 (127 is the byte's
// missing code, so a variable that reaches it is not a byte); 'D' once a value lies
// beyond the float range, is FLT_MAX itself (the float's missing code), or is a whole
// number that a float would change (past 2^24); 'F' otherwise. The kit's missing value
// -1e301 never counts. A variable without a value is 'B'.
//
// The reader owns the kit database and releases it when it goes.
class KitImportReader {
 public:
  // Collects the variables and runs the first pass.
  KitImportReader(KitDatabase* db, KitSession& session);
  ~KitImportReader();
  KitImportReader(const KitImportReader&) = delete;
  KitImportReader& operator=(const KitImportReader&) = delete;

  // True when the file gave at least one variable.
  bool IsUsable() const { return !variables_.empty(); }
  // Builds the variables, formats and records into the empty database: 0, or -1 when
  // the kit met a fatal error while the records were read (its text is then the
  // session's error text).
  int BuildDatabase(CEADDatabase& database);

  std::int64_t GetRecordCount() const { return recordCount_; }
  const std::vector<KitImportVariable>& GetVariables() const { return variables_; }
  // The storage letter the first pass chose for variable i.
  char StorageType(std::size_t i) const;

  // The first pass's test of one value against the flags of its variable.
  static void ScanValue(double x, bool& mayBeByte, bool& needsDouble);

 private:
  void CollectVariables();
  int ScanStorageTypes();
  int ReadValues(CEADDatabase& database);

  KitDatabase* db_;
  KitSession& session_;
  std::int64_t recordCount_ = 0;
  std::vector<KitImportVariable> variables_;
  BitVector mayBeByte_;
  BitVector needsDouble_;
  bool scanFailed_ = false;
};

}  // namespace qv
