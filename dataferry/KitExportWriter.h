#pragma once

#include <memory>
#include <string>
#include <vector>

#include "dataferry/kit/KitAbi.h"

namespace qv {

class CEADDatabase;
class KitSession;

// Writes an analysis database through a kit database opened for output: one output
// variable per variable of the database, each with the value list of its labels, then
// every record. Temporary variables and the placeholders of dropped ones (names that
// begin with '~') are the program's own and are not written.
//
// The writer owns the kit database and the value lists it builds; it releases the kit
// database first, then the lists.
class KitExportWriter {
 public:
  KitExportWriter(KitDatabase* db, KitSession& session);
  ~KitExportWriter();
  KitExportWriter(const KitExportWriter&) = delete;
  KitExportWriter& operator=(const KitExportWriter&) = delete;

  // Writes the whole file: 0, or -1 when the kit names no output database or met a fatal
  // error (its text is then the session's error text).
  int DefineVariables(CEADDatabase& database);

  // The storage code of a storage letter: 'B' 13, 'F' 8, any other 0.
  static int TypeCode(char type);
  // Whether a variable of that name is written.
  static bool IsExported(const std::string& name);

  // One value list: its entries, then the storage the entries point into.
  struct ValueList {
    std::vector<KitValueLabelNode> entries;
    std::vector<double> values;
    std::vector<std::unique_ptr<char[]>> labels;
  };
  const std::vector<std::unique_ptr<ValueList>>& GetValueLists() const { return valueLists_; }

 private:
  KitDatabase* db_;
  KitSession& session_;
  // Per database variable: its output variable, null when it is not written.
  std::vector<KitOutputVariable*> outputVariables_;
  std::vector<std::unique_ptr<ValueList>> valueLists_;
};

}  // namespace qv
