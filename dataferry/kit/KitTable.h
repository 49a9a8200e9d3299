#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace qv::kit {

// One column of a foreign file as the kit holds it: numbers (the kit's missing value
// where the file has none) or texts, and the labels of its values.
struct KitColumn {
  std::string name;
  std::string label;
  bool isText = false;
  // Storage asked for when writing (kKitStoreByte, kKitStoreFloat, kKitStoreDouble).
  int storage = 0;
  std::vector<double> numbers;
  std::vector<std::string> texts;
  // Value -> label, in the order the file gives them (a later label of a value wins).
  std::vector<std::pair<double, std::string>> valueLabels;
};

// A whole data file: its columns, all of one length.
struct KitTable {
  std::vector<KitColumn> columns;
  std::int64_t rows = 0;
};

// The formats the kit knows, by the names the file dialog and the seam use.
enum class KitFormat { kUnknown, kSav, kZsav, kPor, kDta, kXpt, kSas7bdat, kCsv, kTsv };

// "sav", "zsav", "por", "dta", "xpt", "sas7bdat", "csv", "tsv" (any case); unknown
// otherwise.
KitFormat FormatFromName(std::string_view name);
// The format of a file name's extension (".xpt" and ".tpt" are SAS transport).
KitFormat FormatFromPath(std::string_view path);
std::string_view FormatName(KitFormat format);
bool CanRead(KitFormat format);
bool CanWrite(KitFormat format);

// Reads the file into the table. Empty text when read; otherwise why not.
std::string ReadTable(const std::string& path, KitFormat format, KitTable& table);
// Writes the table (columns must be numeric). Empty text when written; otherwise why not.
std::string WriteTable(const std::string& path, KitFormat format, const KitTable& table);

// Delimited text: the first line names the columns; a column whose every non-empty
// field is a number (a field "NA", "." or empty is missing) is numeric, any other holds
// text. Fields may be quoted with '"', a doubled quote standing for one.
std::string ReadDelimited(std::string_view text, char delimiter, KitTable& table);
// Names, then one line per record; numbers in their shortest exact form, missing values
// as empty fields ("NA" when the table has one column, whose empty line would be lost); a name or text holding the delimiter, a quote or a line break quoted.
std::string WriteDelimited(const KitTable& table, char delimiter);
// The same, handed to the sink piece by piece; false when the sink refused a piece.
bool WriteDelimited(const KitTable& table, char delimiter, const std::function<bool(std::string_view)>& sink);

}  // namespace qv::kit
