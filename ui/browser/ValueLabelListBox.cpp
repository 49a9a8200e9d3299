#include "ui/browser/ValueLabelListBox.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QListWidgetItem>

#include "data/database/EADDatabase.h"
#include "data/store/Metadata.h"
#include "data/store/ValueLabelFormat.h"

namespace qv {

namespace {

// The line's own text and its row value ride with the item; what it shows has the tab
// opened into blanks, which a list view does not do itself.
constexpr int kLineRole = Qt::UserRole;
constexpr int kRowValueRole = Qt::UserRole + 1;

QString ToQt(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

ValueLabelListBox::ValueLabelListBox(QWidget* parent) : QListWidget(parent) {
  setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  setSelectionMode(QAbstractItemView::SingleSelection);
}

void ValueLabelListBox::ShowFormat(int formatIndex) {
  clear();
  if (formatIndex < 0 || database_ == nullptr) return;
  const ValueLabelFormat* format = database_->GetFormat(formatIndex);
  if (format == nullptr) return;
  format->ForEach([&](double value, const std::string& label) { AddRow(label, value); });
}

void ValueLabelListBox::ShowLines(const std::vector<ValueLabelLine>& lines) {
  clear();
  for (const ValueLabelLine& line : lines) AddLine(line);
}

void ValueLabelListBox::AddRow(const std::string& label, double value) { AddLine(MakeValueLabelLine(value, label)); }

void ValueLabelListBox::AddLine(const ValueLabelLine& line) {
  // The list keeps its lines sorted as text: a new line goes after every line that does
  // not sort after it.
  int row = count();
  while (row > 0 && ValueLabelLineBefore(line.text, GetLine(row - 1))) --row;
  QString shown = ToQt(line.text);
  shown.replace(QLatin1Char('\t'), QLatin1Char(' '));
  auto* entry = new QListWidgetItem(shown);
  entry->setData(kLineRole, ToQt(line.text));
  entry->setData(kRowValueRole, line.rowValue);
  insertItem(row, entry);
}

double ValueLabelListBox::GetValue(int row) const {
  const QListWidgetItem* entry = item(row);
  return entry == nullptr ? 0.0 : static_cast<double>(entry->data(kRowValueRole).toInt());
}

std::string ValueLabelListBox::GetLabel(int row) const { return LabelOfValueLabelLine(GetLine(row)); }

std::string ValueLabelListBox::GetLine(int row) const {
  const QListWidgetItem* entry = item(row);
  return entry == nullptr ? std::string() : entry->data(kLineRole).toString().toStdString();
}

void FillFormatComboBox(QComboBox& combo, const CMetadata& metadata) {
  combo.clear();
  for (const FormatChoice& choice : FormatChoices(metadata)) combo.addItem(ToQt(choice.text), choice.formatIndex);
  combo.setCurrentIndex(0);
}

}  // namespace qv
