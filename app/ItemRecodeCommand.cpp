#include "app/ItemRecodeCommand.h"

#include <set>

#include "app/QvDoc.h"
#include "data/database/EADDatabase.h"
#include "data/items/Subtest.h"
#include "data/items/Test.h"

namespace qv {

int ApplyItemRecodes(CEADDatabase& database, const ItemRecodeRequest& request) {
  const std::size_t pairs = std::min(request.from.size(), request.to.size());
  if (pairs == 0) return 0;
  CTest* test = database.FindTest(request.testId);
  if (test == nullptr) return 0;
  std::set<int> chosen;
  test->Subtests().ForEach([&](std::uint32_t, const CSubtest& subtest) {
    for (int variable : subtest.GetItems()) {
      const CVariable* v = database.GetVariable(variable);
      if (v != nullptr && v->GetKind() == request.itemKind) chosen.insert(variable);
    }
  });
  for (int variable : chosen) {
    database.RecodeByteValues(variable, request.from.data(), request.to.data(), static_cast<int>(pairs));
  }
  if (!chosen.empty()) database.InvalidateQuadrature();
  return static_cast<int>(chosen.size());
}

bool RecodeTestItems(CQvDoc& document, ItemRecodeDialog& dialog) {
  if (document.IsCommandEnabled(document_command::kRecodeTestItems) != true) return false;
  CEADDatabase* database = document.GetDatabase();
  const std::optional<ItemRecodeRequest> request = dialog.Run(*database);
  if (!request) return false;
  if (ApplyItemRecodes(*database, *request) == 0) return false;
  document.SetModifiedFlag();
  document.UpdateAllViews();
  return true;
}

}  // namespace qv
