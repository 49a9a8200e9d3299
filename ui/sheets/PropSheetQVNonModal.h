#pragma once

#include <QDialog>

namespace qv {

class CQvDoc;

// The base of the modeless property sheets that work on the open dataset: while one
// exists it is in the document's list of open dialogs, so the dataset cannot be closed
// under it. It registers when it is made and unregisters when it is destroyed, however
// that comes about.
class CPropSheetQVNonModal : public QDialog {
 public:
  CPropSheetQVNonModal(CQvDoc& document, QWidget* parent = nullptr);
  ~CPropSheetQVNonModal() override;

  CPropSheetQVNonModal(const CPropSheetQVNonModal&) = delete;
  CPropSheetQVNonModal& operator=(const CPropSheetQVNonModal&) = delete;

 protected:
  CQvDoc& Document() const { return document_; }

 private:
  CQvDoc& document_;
};

}  // namespace qv
