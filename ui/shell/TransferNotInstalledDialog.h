#pragma once

#include <QDialog>
#include <functional>
#include <string>

class QPushButton;

namespace qv {

// "Transfer subsystem not installed": what the general import and export show when the
// bridge library is missing or unusable. Its link button, captioned with the product's
// web address, opens that page; without an address it is disabled.
class TransferNotInstalledDialog : public QDialog {
  Q_OBJECT

 public:
  TransferNotInstalledDialog(const std::string& webAddress, std::function<void()> openWebPage,
                             QWidget* parent = nullptr);
  QPushButton* LinkButton() const { return link_; }

 private:
  QPushButton* link_ = nullptr;
};

}  // namespace qv
