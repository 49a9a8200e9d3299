#pragma once

#include <cstdio>
#include <functional>
#include <memory>

namespace qv {

class CEADDatabase;
class CQvDoc;
class FileChooser;
class ParseLog;
class Prompter;
class Table;
class UserInterface;

// The document's commands that bring data in and change or check its metadata: the SAS
// transport, dictionary-and-data and SPSS imports, the metadata update from a second
// dictionary, and the test-metadata check; with the two reports they write to the
// web-browser channel (a failed dictionary's parse log, the test-metadata report).
//
// An import builds its database apart and gives it to the document only when it was read;
// a failed import leaves the document without a database and says why. Every command
// refuses while a run is current, whose worker may be reading the database.
// User-interface thread only.
class DataCommands {
 public:
  struct Services {
    CQvDoc& document;
    Prompter& prompter;
    FileChooser& chooser;
    // Writes the reports and shows the channel they went to.
    UserInterface& results;
    // The web-browser channel's number (-1 when it could not be made).
    std::function<int()> webChannel;
  };

  explicit DataCommands(Services services) : s_(std::move(services)) {}

  // "&File/&Import/&SAS Transport File": every numeric variable of the file's first
  // member and its observations. A file of variables without observations keeps the
  // variables with a warning. True when the document took a database.
  bool ImportSasTransport();
  // "&File/&Import/&QV Text Import File": a dictionary and the fixed-column data file it
  // names. A dictionary with errors shows its parse log. True when the document took a
  // database.
  bool ImportDictionary();
  // "&File/&Import/SPSS .sav File": every numeric variable and every case. True when the
  // document took a database.
  bool ImportSpss();
  // "&File/&Update Metadata": variable definitions, formats and tests from a second
  // dictionary; a dictionary with errors shows its parse log. True when the update was
  // made (the document is then marked changed).
  bool UpdateMetadata();
  // "&Help/Check Test Metadata": the check of every test, subtest and item, as a report.
  void CheckTestMetadata();

  // Writes the log as the table "File not imported" (see LoadParseLogTable) to the web
  // channel, overwriting its file, and shows it.
  void ShowParseLog(ParseLog& log);
  // Writes the log of a metadata check as its report (see LoadTestMetadataReport) to the
  // web channel, appended to its file, and shows it.
  void WriteTestMetadataReport(ParseLog& log);

  // The parse log as a table of 2 columns: "File not imported" in row 0; "Line" and
  // "Message" in row 1; then one row per numbered line of the log, its number and its
  // text with the messages after it, the number cell marked where messages follow.
  static void LoadParseLogTable(ParseLog& log, Table& table);
  // The check's log as a table of 1 column: each "<T", "<S", "<i" or "<I" line starts a
  // row of its kind (1, 3, 2, 5) whose text is "Test: ", "Subtest: ", "Test Item Data: "
  // or "Test Item Parameters: " and the rest of the line; the lines after it are added to
  // the row's text. A "<" line of another letter starts nothing.
  static void LoadTestMetadataReport(std::FILE* log, Table& table);

 private:
  // False, with the message, while a run is current.
  bool RefuseWhileRunning();
  // The document takes the imported database and the views are told.
  void Adopt(std::unique_ptr<CEADDatabase> database);
  void WriteToWebChannel(Table& table, int flags);

  Services s_;
};

}  // namespace qv
