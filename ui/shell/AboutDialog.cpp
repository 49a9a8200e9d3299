#include "ui/shell/AboutDialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>
#include <QVariant>

#include "ui/rules/shell/GuiMessages.h"
#include "ui/shell/QtText.h"

namespace qv {

namespace {

constexpr const char* kHelpIdProperty = "qvContextHelpId";

QLabel* Paragraph(std::string_view text, QWidget* parent) {
  auto* label = new QLabel(ToQt(text), parent);
  label->setWordWrap(true);
  return label;
}

}  // namespace

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent) {
  namespace gm = gui_messages;
  setWindowTitle(ToQt(gm::kAboutCaption));
  setModal(true);
  setProperty(kHelpIdProperty, gm::kAboutHelpId);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Paragraph(gm::kAboutVersion, this));
  layout->addWidget(Paragraph(gm::kAboutMakers, this));
  layout->addWidget(Paragraph(gm::kAboutTermsLicence, this));
  layout->addWidget(Paragraph(gm::kAboutTermsWarranty, this));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  layout->addWidget(buttons);
  setMinimumWidth(420);
}

int AboutDialog::ContextHelpId() const { return property(kHelpIdProperty).toInt(); }

}  // namespace qv
