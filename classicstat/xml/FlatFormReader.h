#pragma once

#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "numerics/Table.h"

namespace qv {

class CEADDatabase;
class FileChooser;
class FormList;
class Prompter;

// A reader of the forms and items of an analysis from a file of some kind; it keeps the
// instrument id the file gives.
class FormDescriptionReader {
 public:
  virtual ~FormDescriptionReader() = default;
  // 0 when the file was read into `forms`, a negative code otherwise.
  virtual int Read(CEADDatabase* database, FormList& forms) = 0;
  const std::string& GetInstrumentId() const { return instrumentId_; }

 protected:
  std::string instrumentId_;
};

// Reads a flat form-description file: "instrument = id", "forms = n" with the n form
// names, then one entry of nine fields per item (variable name, item id, form, MC or
// CR, number of valid codes, first valid code, key, not-presented code, omit code).
// Blanks and line breaks separate fields, and so do commas, as in a comma-separated
// file; a quoted field is one field whatever it holds (commas included, a doubled quote
// standing for a quote), and a quoted number or item type counts as the unquoted one.
//
// Every problem is a numbered message in a parse log. A rejected file leaves no forms;
// its log, with a help text, goes as an error table to the error output.
class FlatFormReader : public FormDescriptionReader {
 public:
  FlatFormReader();
  ~FlatFormReader() override;

  // The dialogs that choose the file; without them Read finds no file.
  void SetDialogs(FileChooser* chooser, Prompter* prompter);
  // Where the error table of a rejected file goes (the host's first output channel that
  // has a file).
  void SetErrorOutput(std::function<void(Table&)> output) { errorOutput_ = std::move(output); }

  // Asks for the file, then ReadFile: 0 read, -1 rejected or no file chosen, -2 the
  // chosen file cannot be opened.
  int Read(CEADDatabase* database, FormList& forms) override;
  int ReadFile(CEADDatabase* database, FormList& forms, const std::filesystem::path& path);
  // The same from a file already open for reading (not closed): 0 read, -1 rejected.
  int ReadInput(CEADDatabase* database, FormList& forms, std::FILE* input);
  // "Read Item Analysis Specification from comma separated file"; an unreadable choice
  // brings "Unable to open file %s.  Try again?" and the dialog again. Nothing when
  // cancelled.
  std::optional<std::filesystem::path> ChooseFile();

  // The error table of the last rejected file.
  Table& GetErrorTable() { return errorTable_; }

 private:
  FileChooser* chooser_ = nullptr;
  Prompter* prompter_ = nullptr;
  std::function<void(Table&)> errorOutput_;
  Table errorTable_;
};

}  // namespace qv
