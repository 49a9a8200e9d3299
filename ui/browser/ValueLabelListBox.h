#pragma once

#include <QListWidget>
#include <string>
#include <vector>

#include "ui/rules/browser/VariablePropertyRules.h"

class QComboBox;

namespace qv {

class CEADDatabase;
class CMetadata;

// The list of a value-label format's labels that the variable property sheet and the
// value-label dialogs show: one line "%10.3f \t%s" per value and label, sorted as text,
// each keeping its value's integer part as its row value. The lines are set in a
// fixed-width font, so the right-aligned values line up.
class ValueLabelListBox : public QListWidget {
  Q_OBJECT

 public:
  explicit ValueLabelListBox(QWidget* parent = nullptr);

  // The database whose formats ShowFormat shows (not owned).
  void SetDatabase(CEADDatabase* database) { database_ = database; }
  // Empties the list and shows the labels of the database's format at that index, added
  // in the format's order and sorted as they come; none for a negative index or a format
  // that is not there.
  void ShowFormat(int formatIndex);
  // Empties the list and shows the lines, sorted.
  void ShowLines(const std::vector<ValueLabelLine>& lines);
  // Adds the line of one label and value where it sorts.
  void AddRow(const std::string& label, double value);

  // The line's row value, as a double.
  double GetValue(int row) const;
  // The label of a line.
  std::string GetLabel(int row) const;
  // The whole text of a line.
  std::string GetLine(int row) const;

 private:
  void AddLine(const ValueLabelLine& line);

  CEADDatabase* database_ = nullptr;
};

// Fills a combo box with the value-label formats of the metadata: an empty entry with
// item data -1, then every format's name in format order with its index as item data,
// so format i sits at position i + 1; selects the empty entry.
void FillFormatComboBox(QComboBox& combo, const CMetadata& metadata);

}  // namespace qv
