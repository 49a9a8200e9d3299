#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace qv {

class CEADDatabase;
class CQvDoc;

// What the Recode Test Items dialog hands back when it ends with OK: the test, the item
// model whose items are recoded (101 3PL, 102 3PN, 103 PCL or 105 GRN) and the pairs of
// byte codes, from and to.
struct ItemRecodeRequest {
  int testId = -1;
  int itemKind = 0;
  std::vector<std::uint8_t> from;
  std::vector<std::uint8_t> to;
};

// The Recode Test Items dialog, run modally on the database: the request on OK, nothing
// on Cancel. Recodes the user added before cancelling are never applied.
class ItemRecodeDialog {
 public:
  virtual ~ItemRecodeDialog() = default;
  virtual std::optional<ItemRecodeRequest> Run(CEADDatabase& database) = 0;
};

// Recodes every item variable of the test's subtests whose kind is the request's model,
// each variable once even when several subtests list it (a second pass would recode the
// codes the first one wrote), then drops the quadrature cache built on the old codes.
// Returns the number of variables recoded; 0 for an unknown test or no pairs.
int ApplyItemRecodes(CEADDatabase& database, const ItemRecodeRequest& request);

// The document's "Recode Test Items" command: nothing without a database or while a run
// is current (the worker reads the items); the dialog; on OK with recodes, the recodes
// are applied and the database is marked changed. True when anything was recoded.
bool RecodeTestItems(CQvDoc& document, ItemRecodeDialog& dialog);

}  // namespace qv
