/*
 * Enters the dialog in the document's list on construction and removes it on destruction, so the
 * document must outlive it.
 */
#include "ui/sheets/DlgNonModal.h"

#include "app/QvDoc.h"

namespace qv {

CDlgNonModal::CDlgNonModal(CQvDoc& document, QWidget* parent) : QDialog(parent), document_(document) {
  setModal(false);
  document_.AddOpenDialog(this);
}

CDlgNonModal::~CDlgNonModal() { document_.RemoveOpenDialog(this); }

}  // namespace qv
