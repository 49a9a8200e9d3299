#include "classicstat/xml/FlatFormReader.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "classicstat/analysis/AnalysisItem.h"
#include "classicstat/analysis/AnalysisSpec.h"
#include "classicstat/analysis/AnalysisTexts.h"
#include "classicstat/xml/XmlTexts.h"
#include "classicstat/xml/XmlValues.h"
#include "data/database/EADDatabase.h"
#include "data/formats/FilePath.h"
#include "data/language/DictScanner.h"
#include "data/language/ParseLog.h"
#include "data/store/AttributeValue.h"
#include "estimation/output/Prompter.h"

namespace qv {

namespace texts = xml_texts::flat;
using analysis_texts::Fill;

namespace {

// One field of the file: a scanner token, with where it stood.
struct Field {
  int code = token::kEnd;
  std::string text;
  int lineBefore = 0;  // the scanner's line number before the token was read
  int line = 0;
  int column = 0;
  int endColumn = 0;  // just after the token (strings only)
};

// The scanner's tokens as the fields of a comma-separated file: commas are separators,
// and two quoted pieces with nothing between them are one field with a quote inside
// ("a""b" is a"b).
class FieldReader {
 public:
  explicit FieldReader(DictScanner& scanner) : scanner_(scanner) {}

  Field Next() {
    Field field = Take();
    if (field.code != token::kString) return field;
    for (;;) {
      Field next = Take();
      if (next.code == token::kString && next.line == field.line && next.column == field.endColumn) {
        field.text += '"';
        field.text += next.text;
        field.endColumn = next.endColumn;
        continue;
      }
      pending_ = std::move(next);
      return field;
    }
  }

  // The scanner's line number before the next field: what the messages of an entry
  // starting there call its line.
  int LineBeforeNext() const { return pending_ ? pending_->lineBefore : scanner_.GetLineNumber(); }

 private:
  Field Take() {
    if (pending_) {
      Field field = std::move(*pending_);
      pending_.reset();
      return field;
    }
    for (;;) {
      Field field;
      field.lineBefore = scanner_.GetLineNumber();
      std::string message;
      field.code = scanner_.NextToken(field.text, message);
      field.line = scanner_.GetTokenLocation().line;
      field.column = scanner_.GetTokenLocation().column;
      field.endColumn = field.column + static_cast<int>(field.text.size()) + 2;
      if (field.code != token::kComma) return field;
    }
  }

  DictScanner& scanner_;
  std::optional<Field> pending_;
};

bool IsEnd(const Field& f) { return f.code == token::kEnd; }

// An integer field: an integer token, or a quoted one of digits only.
bool AsInteger(const Field& f, int& value) {
  if (f.code == token::kInteger) return ParseInt(f.text, value);
  if (f.code != token::kString || f.text.empty()) return false;
  for (const char c : f.text) {
    if (c < '0' || c > '9') return false;
  }
  return ParseInt(f.text, value);
}

std::string IntText(int v) { return std::to_string(v); }

// The reading of one file.
class FlatFormParser {
 public:
  FlatFormParser(DictScanner& scanner, ParseLog& log, CEADDatabase* database, FormList& forms)
      : fields_(scanner), scanner_(scanner), log_(log), database_(database), forms_(forms) {}

  // Reads the whole file; true when it is accepted.
  bool Parse(std::string& instrumentId);

 private:
  struct Entry {
    std::string name;
    std::string id;
    int form = 0;
    int type = AnalysisItem::kMultipleChoice;
    int codeCount = 0;
    int codeStart = 0;
    int key = 0;
    int notPresented = 0;
    int omit = 0;
  };

  void ReadInstrumentLine(std::string& instrumentId);
  bool ReadFormsLine();
  // Reads one entry; false when a check failed. `ended` tells that the input ended
  // inside the entry.
  bool ReadEntry(Entry& entry, int line, bool& ended);
  bool ReadIntegerField(int line, std::string_view what, int& value, bool& ended);
  void Log(std::string text) { log_.Write(text); }

  FieldReader fields_;
  DictScanner& scanner_;
  ParseLog& log_;
  CEADDatabase* database_;
  FormList& forms_;
  int formCount_ = 0;
};

void FlatFormParser::ReadInstrumentLine(std::string& instrumentId) {
  Field first = fields_.Next();
  if (first.code != token::kWord || first.text != texts::kInstrumentWord) {
    Log(std::string(texts::kFirstLine));
    return;
  }
  Field id = fields_.Next();
  if (id.code == token::kEquals) id = fields_.Next();
  if (IsEnd(id)) {
    Log(std::string(texts::kMissingInstrument));
    return;
  }
  instrumentId = id.text;
}

bool FlatFormParser::ReadFormsLine() {
  const Field first = fields_.Next();
  if (IsEnd(first)) {
    Log(std::string(texts::kFormsNotFound));
    return false;
  }
  if (first.code != token::kWord || first.text != texts::kFormsWord) {
    Log(std::string(texts::kFormsLine));
    return false;
  }
  Field count = fields_.Next();
  if (count.code == token::kEquals) count = fields_.Next();
  if (IsEnd(count)) {
    Log(std::string(texts::kFormCountMissing));
    return false;
  }
  int n = 0;
  if (count.code != token::kInteger || !ParseInt(count.text, n) || n < 0) n = 0;
  // The names are read before the forms are made: a count the file cannot back with
  // names allocates nothing.
  std::vector<std::string> names;
  for (int i = 0; i < n; ++i) {
    const Field name = fields_.Next();
    if (IsEnd(name)) {
      Log(std::string(texts::kNoItems));
      return false;
    }
    names.push_back(name.text);
  }
  forms_.Create(n);
  for (int i = 0; i < n; ++i) forms_.GetForm(i).SetName(names[static_cast<std::size_t>(i)]);
  formCount_ = n;
  return true;
}

bool FlatFormParser::ReadIntegerField(int line, std::string_view what, int& value, bool& ended) {
  const Field f = fields_.Next();
  if (IsEnd(f)) {
    ended = true;
    return false;
  }
  if (AsInteger(f, value)) return true;
  Log(Fill(texts::kExpectingInteger, {IntText(line), what, f.text}));
  return false;
}

bool FlatFormParser::ReadEntry(Entry& entry, int line, bool& ended) {
  bool ok = true;
  // 1. The item's variable.
  const Field name = fields_.Next();
  if (IsEnd(name)) {
    ended = true;
    return false;
  }
  if (name.code == token::kWord || name.code == token::kString) {
    entry.name = name.text;
    if (database_ != nullptr && database_->FindVariable(name.text) < 0) {
      Log(Fill(texts::kVariableNotFound, {IntText(line), name.text}));
      ok = false;
    }
  } else {
    Log(Fill(texts::kExpectingVariable, {IntText(line), name.text}));
    ok = false;
  }
  // 2. The item id: anything but the dictionary's first keyword, which stands for none.
  const Field id = fields_.Next();
  if (IsEnd(id)) {
    ended = true;
    return false;
  }
  if (id.code == dict::kTest) {
    Log(Fill(texts::kExpectingId, {IntText(line)}));
  } else {
    entry.id = id.text;
  }
  // 3. The form.
  const Field form = fields_.Next();
  if (IsEnd(form)) {
    ended = true;
    return false;
  }
  if (!AsInteger(form, entry.form)) {
    Log(Fill(texts::kExpectingForm, {IntText(line), form.text}));
    ok = false;
  } else if (entry.form < 0 || entry.form >= formCount_) {
    Log(Fill(texts::kInvalidForm, {IntText(line), IntText(entry.form), IntText(formCount_)}));
    ok = false;
  }
  // 4. MC or CR.
  const Field type = fields_.Next();
  if (IsEnd(type)) {
    ended = true;
    return false;
  }
  const bool typeToken = type.code == token::kWord || type.code == token::kString;
  if (typeToken && xml_values::EqualsIgnoreCase(type.text, "MC")) {
    entry.type = AnalysisItem::kMultipleChoice;
  } else if (typeToken && xml_values::EqualsIgnoreCase(type.text, "CR")) {
    entry.type = AnalysisItem::kConstructedResponse;
  } else {
    Log(Fill(texts::kExpectingType, {IntText(line), type.text}));
    ok = false;
  }
  // 5-9. The codes.
  ok = ReadIntegerField(line, texts::kValidCodes, entry.codeCount, ended) && ok;
  if (ended) return false;
  ok = ReadIntegerField(line, texts::kMinValidCode, entry.codeStart, ended) && ok;
  if (ended) return false;
  const bool keyRead = ReadIntegerField(line, texts::kKey, entry.key, ended);
  if (ended) return false;
  ok = keyRead && ok;
  if (keyRead && entry.type == AnalysisItem::kMultipleChoice &&
      (entry.key < 0 || static_cast<long long>(entry.key) >=
                            static_cast<long long>(entry.codeStart) + static_cast<long long>(entry.codeCount))) {
    Log(Fill(texts::kKeyOutOfRange, {IntText(line), IntText(entry.key)}));
    ok = false;
  }
  ok = ReadIntegerField(line, texts::kNotPresentedCode, entry.notPresented, ended) && ok;
  if (ended) return false;
  ok = ReadIntegerField(line, texts::kOmittedCode, entry.omit, ended) && ok;
  if (ended) return false;
  return ok;
}

bool FlatFormParser::Parse(std::string& instrumentId) {
  ReadInstrumentLine(instrumentId);
  bool accepted = ReadFormsLine();
  const auto reject = [&] {
    if (accepted) forms_.Clear();
    accepted = false;
  };
  for (;;) {
    const int line = fields_.LineBeforeNext();
    Entry entry;
    bool ended = false;
    const bool ok = ReadEntry(entry, line, ended);
    if (ended) break;
    if (!ok) {
      reject();
      continue;
    }
    if (!accepted) continue;
    AnalysisForm& form = forms_.GetForm(entry.form);
    auto item = std::make_unique<AnalysisItem>(form.GetItemCount(), entry.form, entry.type);
    item->SetVariableName(entry.name);
    item->SetVariableIndex(database_ != nullptr ? database_->FindVariable(entry.name) : -1);
    item->SetItemId(entry.id);
    item->SetCodeCount(entry.codeCount);
    item->SetCodeStart(entry.codeStart);
    item->SetCorrectCode(entry.key);
    item->SetNotPresentedCode(entry.notPresented);
    item->SetOmitCode(entry.omit);
    if (!form.AddItem(item)) {
      Log(Fill(texts::kDuplicateItem, {entry.id, form.GetName()}));
      reject();
    }
  }
  if (accepted) {
    for (int f = 0; f < forms_.GetCount(); ++f) {
      if (forms_.GetForm(f).GetItemCount() < 2) {
        Log(Fill(texts::kFewItems, {IntText(f)}));
        accepted = false;
      }
    }
  }
  // A rejected file leaves no forms, however far it got.
  if (!accepted) forms_.Clear();
  return accepted;
}

}  // namespace

FlatFormReader::FlatFormReader() : errorTable_(50, 2) {}
FlatFormReader::~FlatFormReader() = default;

void FlatFormReader::SetDialogs(FileChooser* chooser, Prompter* prompter) {
  chooser_ = chooser;
  prompter_ = prompter;
}

std::optional<std::filesystem::path> FlatFormReader::ChooseFile() {
  if (chooser_ == nullptr) return std::nullopt;
  for (;;) {
    std::optional<std::filesystem::path> chosen =
        chooser_->ChooseOpenFile(texts::kChooseTitle, texts::kExtension, texts::kFilter);
    if (!chosen) return std::nullopt;
    if (FilePath(chosen->string()).IsReadable()) return chosen;
    if (prompter_ != nullptr) prompter_->ShowMessage(Fill(texts::kRetry, {chosen->string()}));
  }
}

int FlatFormReader::Read(CEADDatabase* database, FormList& forms) {
  const std::optional<std::filesystem::path> file = ChooseFile();
  if (!file) return -1;
  return ReadFile(database, forms, *file);
}

int FlatFormReader::ReadFile(CEADDatabase* database, FormList& forms, const std::filesystem::path& path) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> input(std::fopen(path.c_str(), "r"), &std::fclose);
  if (input == nullptr) return -2;
  return ReadInput(database, forms, input.get());
}

int FlatFormReader::ReadInput(CEADDatabase* database, FormList& forms, std::FILE* input) {
  ParseLog log;
  DictScanner scanner(DictionaryKeywords());
  scanner.SetLog(&log);
  scanner.SetInput(input);
  FlatFormParser parser(scanner, log, database, forms);
  if (parser.Parse(instrumentId_)) return 0;
  log.Write(texts::kHelp);
  errorTable_.Reset();
  log.LoadErrorTable(errorTable_);
  if (errorOutput_) errorOutput_(errorTable_);
  return -1;
}

}  // namespace qv
