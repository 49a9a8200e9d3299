// The indata module of the kit: input and output databases over the file formats of
// KitTable. An input database reads its whole file when it is opened and hands out one
// record at a time; an output database gathers its records and writes the file when it
// is finished (the formats want the record count before the first record).

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "dataferry/kit/KitAbi.h"
#include "dataferry/kit/KitExport.h"
#include "dataferry/kit/KitTable.h"

using qv::kit::KitColumn;
using qv::kit::KitFormat;
using qv::kit::KitTable;

struct KitSystem {
  std::string folder;
  const void* tables[3] = {nullptr, nullptr, nullptr};
};

struct KitDatabase {
  KitSystem* system = nullptr;
  bool input = true;
  char* messageArea = nullptr;
  KitWindow* parent = nullptr;
  KitWindow* prompt = nullptr;
  KitRecoveryPoint* recovery = nullptr;
  bool failed = false;
  std::string path;
  KitFormat format = KitFormat::kUnknown;
  KitTable table;

  // Input: one symbol per column, their value lists, the record being read.
  std::deque<KitSymbol> symbols;
  std::vector<KitSymbol*> symbolList;
  std::vector<KitSymbol*> readList;
  std::deque<std::vector<KitValueLabelNode>> valueLists;
  std::deque<double> listValues;
  KitExpGlobal global{};
  std::int64_t row = 0;

  // Output: the variables defined, the record being written.
  std::deque<KitSymbol> outputSymbols;
  std::deque<KitOutputVariable> outputVariables;
  std::deque<std::string> outputTexts;
  std::vector<double> record;
  bool layoutDone = false;
  bool inRecord = false;
};

namespace {

// The question the kit asks when a file labels its values.
constexpr const char* kFormattedQuestion = "Create extra formatted variables?";
constexpr const char* kFormattedText =
    "The file labels the values of some variables. Add a text variable holding the label of each value?";
// The name a formatted variable takes after the variable whose labels it holds.
constexpr const char* kFormattedSuffix = "_FMT";

KitSystem kitSystem;

void Say(KitDatabase* db, const std::string& text) {
  if (db->messageArea == nullptr) return;
  const std::size_t n = std::min(text.size(), static_cast<std::size_t>(kKitMessageAreaSize - 1));
  std::memcpy(db->messageArea, text.data(), n);
  db->messageArea[n] = '\0';
}

// A fatal error during a pass: the registered recovery point hears of it, the database
// reads no further and writes nothing more.
void Fatal(KitDatabase* db, const std::string& text) {
  db->failed = true;
  if (db->recovery != nullptr) {
    db->recovery->fatal = 1;
    const std::size_t n = std::min(text.size(), sizeof db->recovery->message - 1);
    std::memcpy(db->recovery->message, text.data(), n);
    db->recovery->message[n] = '\0';
  }
  Say(db, text);
}

bool Choose(KitWindow* window, int forOutput, std::string& path, KitFormat& format) {
  if (window == nullptr || window->chooseFile == nullptr) return false;
  std::vector<char> pathBuffer(4096, '\0');
  std::vector<char> formatBuffer(64, '\0');
  if (window->chooseFile(window->context, forOutput, pathBuffer.data(), static_cast<int>(pathBuffer.size()),
                         formatBuffer.data(), static_cast<int>(formatBuffer.size())) == 0) {
    return false;
  }
  pathBuffer.back() = '\0';
  formatBuffer.back() = '\0';
  path = pathBuffer.data();
  const std::string name = formatBuffer.data();
  format = name.empty() ? qv::kit::FormatFromPath(path) : qv::kit::FormatFromName(name);
  return !path.empty();
}

// A text variable per labelled variable, holding each record's label (empty where the
// value has none).
void AddFormattedColumns(KitTable& table) {
  const std::size_t count = table.columns.size();
  for (std::size_t i = 0; i < count; ++i) {
    const KitColumn& source = table.columns[i];
    if (source.isText || source.valueLabels.empty()) continue;
    KitColumn formatted;
    formatted.name = source.name + kFormattedSuffix;
    formatted.isText = true;
    formatted.texts.reserve(source.numbers.size());
    for (double x : source.numbers) {
      std::string label;
      for (const auto& [value, text] : source.valueLabels) {
        if (value == x) label = text;
      }
      formatted.texts.push_back(std::move(label));
    }
    table.columns.push_back(std::move(formatted));
  }
}

void BuildSymbols(KitDatabase* db) {
  for (std::size_t i = 0; i < db->table.columns.size(); ++i) {
    KitColumn& column = db->table.columns[i];
    KitSymbol& symbol = db->symbols.emplace_back();
    symbol.name = column.name.c_str();
    symbol.label = column.label.c_str();
    symbol.kind = column.isText ? kKitKindText : kKitKindNumber;
    symbol.column = static_cast<std::int32_t>(i);
    symbol.value = kKitMissingValue;
    symbol.text = "";
    symbol.valueList = nullptr;
    if (!column.isText && !column.valueLabels.empty()) {
      auto& nodes = db->valueLists.emplace_back(column.valueLabels.size());
      for (std::size_t k = 0; k < nodes.size(); ++k) {
        double* value = &db->listValues.emplace_back(column.valueLabels[k].first);
        nodes[k].next = k + 1 < nodes.size() ? &nodes[k + 1] : nullptr;
        nodes[k].kind = kKitSingleValue;
        nodes[k].low = value;
        nodes[k].high = value;
        nodes[k].label = column.valueLabels[k].second.data();
      }
      symbol.valueList = nodes.data();
    }
    db->symbolList.push_back(&symbol);
  }
  db->readList.assign(db->symbolList.size(), nullptr);
  db->global.symbols = db->symbolList.data();
  db->global.count = static_cast<std::int32_t>(db->symbolList.size());
  db->global.readList = db->readList.data();
  db->global.readCount = 0;
}

}  // namespace

QV_KIT_EXPORT std::int16_t version_number() { return QV_KIT_MODULE_VERSION; }

QV_KIT_EXPORT KitSystem* init_once(const char* folder, const char*, const void* expressTable,
                                   const void* indataTable, const void* parserTable, void*, int) {
#ifdef QV_KIT_INPUT_REFUSES
  (void)folder;
  (void)expressTable;
  (void)indataTable;
  (void)parserTable;
  return nullptr;
#else
  if (folder == nullptr) return nullptr;
  kitSystem.folder = folder;
  kitSystem.tables[0] = expressTable;
  kitSystem.tables[1] = indataTable;
  kitSystem.tables[2] = parserTable;
  return &kitSystem;
#endif
}

QV_KIT_EXPORT KitDatabase* init_dbssystem(KitSystem* system, int input, int) {
  if (system == nullptr) return nullptr;
  auto* db = new (std::nothrow) KitDatabase;
  if (db == nullptr) return nullptr;
  db->system = system;
  db->input = input != 0;
  return db;
}

QV_KIT_EXPORT void free_dbssystem(KitDatabase* db) { delete db; }

QV_KIT_EXPORT std::int16_t use_messagebox(KitDatabase* db, int use, char* messageArea) {
  if (db == nullptr) return 1;
  db->messageArea = use != 0 ? messageArea : nullptr;
  if (db->messageArea != nullptr) db->messageArea[0] = '\0';
  return 0;
}

QV_KIT_EXPORT void set_windows(KitDatabase* db, KitWindow* parent, KitWindow* prompt) {
  if (db == nullptr) return;
  db->parent = parent;
  db->prompt = prompt;
}

QV_KIT_EXPORT std::int16_t get_general_indbs(KitDatabase* db, int, int, char* workArea, int) {
  if (db == nullptr || !db->input) return 0;
  KitWindow* asked = db->prompt != nullptr ? db->prompt : db->parent;
  if (!Choose(asked, 0, db->path, db->format)) return 0;
  if (!qv::kit::CanRead(db->format)) {
    Say(db, "The kit does not read files of this kind: " + db->path);
    return 0;
  }
  const std::string error = qv::kit::ReadTable(db->path, db->format, db->table);
  if (!error.empty()) {
    Say(db, "The kit cannot read " + db->path + ": " + error);
    return 0;
  }
  const bool labelled = std::any_of(db->table.columns.begin(), db->table.columns.end(),
                                    [](const KitColumn& c) { return !c.isText && !c.valueLabels.empty(); });
  if (labelled && asked->ask != nullptr && asked->ask(asked->context, kFormattedQuestion, kFormattedText) == 1) {
    AddFormattedColumns(db->table);
  }
  BuildSymbols(db);
  if (workArea != nullptr) {
    const std::size_t n = std::min(db->path.size(), static_cast<std::size_t>(kKitWorkAreaSize - 1));
    std::memcpy(workArea, db->path.data(), n);
    workArea[n] = '\0';
  }
  return 1;
}

QV_KIT_EXPORT std::int16_t get_outdbs(KitDatabase* db, int) {
  if (db == nullptr || db->input) return 0;
  if (!Choose(db->parent, 1, db->path, db->format)) return 0;
  if (!qv::kit::CanWrite(db->format)) {
    Say(db, "The kit does not write files of this kind: " + db->path);
    return 0;
  }
  // The file is made now, so that a folder that cannot take it is found before any
  // record is written.
  std::FILE* probe = std::fopen(db->path.c_str(), "wb");
  if (probe == nullptr) {
    Say(db, "The kit cannot create " + db->path);
    return 0;
  }
  std::fclose(probe);
  return 1;
}

QV_KIT_EXPORT int get_database_name(KitDatabase* db, char* workArea) {
  if (db == nullptr || db->path.empty()) return 0;
  if (workArea != nullptr) {
    const std::size_t n = std::min(db->path.size(), static_cast<std::size_t>(kKitWorkAreaSize - 1));
    std::memcpy(workArea, db->path.data(), n);
    workArea[n] = '\0';
  }
  return 1;
}

QV_KIT_EXPORT const char* get_drivername(KitDatabase* db) {
  return db != nullptr ? qv::kit::FormatName(db->format).data() : "";
}

QV_KIT_EXPORT void* get_indbsptr(KitDatabase* db) { return db; }

QV_KIT_EXPORT std::int16_t get_varcount(KitDatabase* db) {
  if (db == nullptr) return 0;
  return static_cast<std::int16_t>(std::min<std::size_t>(db->symbolList.size(), 32767));
}

QV_KIT_EXPORT KitSymbol* get_varinfo(KitDatabase* db, KitSymbol* previous, const char** name, std::int16_t* kind,
                                     std::int16_t* second, const char** label) {
  if (db == nullptr) return nullptr;
  std::size_t next = 0;
  if (previous != nullptr) {
    const auto it = std::find(db->symbolList.begin(), db->symbolList.end(), previous);
    if (it == db->symbolList.end()) return nullptr;
    next = static_cast<std::size_t>(it - db->symbolList.begin()) + 1;
  }
  if (next >= db->symbolList.size()) return nullptr;
  KitSymbol* symbol = db->symbolList[next];
  if (name != nullptr) *name = symbol->name;
  if (kind != nullptr) *kind = symbol->kind;
  if (second != nullptr) *second = 0;
  if (label != nullptr) *label = symbol->label;
  return symbol;
}

QV_KIT_EXPORT int set_jmpmark(KitDatabase* db, KitRecoveryPoint* point) {
  if (db == nullptr || point == nullptr) return -1;
  point->fatal = 0;
  point->message[0] = '\0';
  db->recovery = point;
  return 0;
}

QV_KIT_EXPORT KitExpGlobal* get_expglobalptr(KitDatabase* db) { return db != nullptr ? &db->global : nullptr; }

QV_KIT_EXPORT void re_initbuffer(KitDatabase* db) {
  if (db != nullptr) db->row = 0;
}

QV_KIT_EXPORT std::int16_t ask_infinish(KitDatabase* db) {
  if (db == nullptr) return 1;
  return static_cast<std::int16_t>(db->failed || db->row >= db->table.rows);
}

QV_KIT_EXPORT void symbols_readit(KitDatabase* db, int) {
#ifdef QV_KIT_THROWS
  // A kit with a fault of its own, for the tests of the bridge.
  throw std::runtime_error("fault inside the kit");
#endif
  if (db == nullptr || db->failed) return;
  if (db->row >= db->table.rows) {
    Fatal(db, "read past the last record of " + db->path);
    return;
  }
  const auto r = static_cast<std::size_t>(db->row);
  for (std::int32_t i = 0; i < db->global.readCount; ++i) {
    KitSymbol* symbol = db->global.readList[i];
    const KitColumn& column = db->table.columns[static_cast<std::size_t>(symbol->column)];
    if (column.isText) {
      symbol->text = column.texts[r].c_str();
    } else {
      symbol->value = column.numbers[r];
    }
  }
}

QV_KIT_EXPORT void getrecord(KitDatabase* db) {
  if (db != nullptr && !db->failed) ++db->row;
}

QV_KIT_EXPORT KitOutputVariable* set_outvar(KitDatabase* db, const char* name, int type, int) {
  if (db == nullptr || db->input || db->layoutDone || name == nullptr) return nullptr;
  KitColumn& column = db->table.columns.emplace_back();
  column.name = name;
  column.storage = type;
  KitSymbol& symbol = db->outputSymbols.emplace_back();
  symbol.valueList = nullptr;
  symbol.name = db->outputTexts.emplace_back(name).c_str();
  symbol.label = "";
  symbol.kind = kKitKindNumber;
  symbol.column = static_cast<std::int32_t>(db->table.columns.size() - 1);
  KitOutputVariable& variable = db->outputVariables.emplace_back();
  variable.position = symbol.column;
  variable.symbol = &symbol;
  return &variable;
}

QV_KIT_EXPORT void set_outvar_label(KitDatabase* db, KitOutputVariable* variable, const char* label) {
  if (db == nullptr || variable == nullptr || label == nullptr) return;
  db->table.columns[static_cast<std::size_t>(variable->position)].label = label;
  variable->symbol->label = db->outputTexts.emplace_back(label).c_str();
}

QV_KIT_EXPORT void set_outmakerecord(KitDatabase* db) {
  if (db != nullptr) db->layoutDone = true;
}

QV_KIT_EXPORT void set_initoutbuffer(KitDatabase* db) {
  if (db == nullptr) return;
  db->record.assign(db->table.columns.size(), kKitMissingValue);
}

QV_KIT_EXPORT void set_beginoutrecord(KitDatabase* db) {
  if (db == nullptr || db->failed) return;
  if (!db->layoutDone) {
    Fatal(db, "a record was begun before the layout was done");
    return;
  }
  std::fill(db->record.begin(), db->record.end(), kKitMissingValue);
  db->inRecord = true;
}

QV_KIT_EXPORT void set_writeoutvar(KitDatabase* db, KitOutputVariable* variable, const double* value) {
#ifdef QV_KIT_THROWS
  throw std::runtime_error("fault inside the kit");
#endif
  if (db == nullptr || db->failed) return;
  if (!db->inRecord || variable == nullptr || value == nullptr || variable->position < 0 ||
      static_cast<std::size_t>(variable->position) >= db->record.size()) {
    Fatal(db, "a value was written outside a record or to an unknown variable");
    return;
  }
  db->record[static_cast<std::size_t>(variable->position)] = *value;
}

QV_KIT_EXPORT void set_endoutrecord(KitDatabase* db) {
  if (db == nullptr || db->failed || !db->inRecord) return;
  for (std::size_t i = 0; i < db->record.size(); ++i) db->table.columns[i].numbers.push_back(db->record[i]);
  ++db->table.rows;
  db->inRecord = false;
}

QV_KIT_EXPORT void set_finishoutdbs(KitDatabase* db) {
  if (db == nullptr || db->failed) return;
  // The value lists the writer attached to its variables label the values now.
  for (const KitOutputVariable& variable : db->outputVariables) {
    KitColumn& column = db->table.columns[static_cast<std::size_t>(variable.position)];
    column.valueLabels.clear();
    for (const KitValueLabelNode* node = variable.symbol->valueList; node != nullptr; node = node->next) {
      if (node->kind != kKitSingleValue || node->low == nullptr || node->label == nullptr) continue;
      column.valueLabels.emplace_back(*node->low, node->label);
    }
  }
  const std::string error = qv::kit::WriteTable(db->path, db->format, db->table);
  if (!error.empty()) Fatal(db, "The kit cannot write " + db->path + ": " + error);
}
