#include "ui/sheets/PropSheetQVNonModal.h"

#include "app/QvDoc.h"

namespace qv {

CPropSheetQVNonModal::CPropSheetQVNonModal(CQvDoc& document, QWidget* parent)
    : QDialog(parent), document_(document) {
  setModal(false);
  document_.AddOpenDialog(this);
}

CPropSheetQVNonModal::~CPropSheetQVNonModal() { document_.RemoveOpenDialog(this); }

}  // namespace qv
