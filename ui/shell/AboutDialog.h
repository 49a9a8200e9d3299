#pragma once

#include <QDialog>

namespace qv {

// The About box: the program's version, its makers and its terms of use (the licence).
class AboutDialog : public QDialog {
  Q_OBJECT

 public:
  explicit AboutDialog(QWidget* parent = nullptr);
  int ContextHelpId() const;
};

}  // namespace qv
