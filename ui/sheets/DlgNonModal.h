#pragma once

#include <QDialog>

namespace qv {

class CQvDoc;

// The base of the modeless dialogs that work on the open dataset (the simulation runner,
// "Set Replicate Weights"): while one exists it is in the document's list of open
// dialogs, so the dataset cannot be closed under it.
class CDlgNonModal : public QDialog {
 public:
  CDlgNonModal(CQvDoc& document, QWidget* parent = nullptr);
  ~CDlgNonModal() override;

  CDlgNonModal(const CDlgNonModal&) = delete;
  CDlgNonModal& operator=(const CDlgNonModal&) = delete;

 protected:
  CQvDoc& Document() const { return document_; }

 private:
  CQvDoc& document_;
};

}  // namespace qv
