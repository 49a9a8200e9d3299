#pragma once

// The interface between the conversion kit and the bridge that drives it. The kit is
// three modules (indata, express, parser) that the bridge loads by full path and binds
// by name; everything that crosses between them is declared here, in plain C types, so
// that either side can be rebuilt alone.
//
// Handles are pointers to the records below (or to records of the kit the bridge never
// looks into). A missing numeric value is the double -1e301 on this side of the kit,
// whatever the file format calls it.

#include <cstdint>

extern "C" {

// The kit's missing value of a numeric variable.
inline constexpr double kKitMissingValue = -1e301;
// The kind of a character (text) variable; every other kind is numeric.
inline constexpr std::int16_t kKitKindText = 1;
inline constexpr std::int16_t kKitKindNumber = 0;
// The kind of a value-list entry that labels one value; other kinds label ranges.
inline constexpr std::int16_t kKitSingleValue = 1;
// Storage codes of an output variable: a whole number of one byte, a 4-byte float, a
// double.
inline constexpr int kKitStoreByte = 13;
inline constexpr int kKitStoreFloat = 8;
inline constexpr int kKitStoreDouble = 0;
// The kit's modules answer version_number with this.
inline constexpr std::int16_t kKitVersion = 10;
// Sizes of the areas the bridge hands to the kit.
inline constexpr int kKitWorkAreaSize = 2048;
inline constexpr int kKitMessageAreaSize = 1024;

struct KitSystem;
struct KitDatabase;
struct KitParser;

// One entry of a variable's value list: a single value (low equal to high) or a range,
// and its label.
struct KitValueLabelNode {
  KitValueLabelNode* next;
  std::int16_t kind;
  double* low;
  double* high;
  char* label;
};

// One variable of a kit database. The current record's value lies in `value` (numeric
// variables) or `text` (character variables) once the record is decoded.
struct KitSymbol {
  // The labels of the variable's values; for an output variable the bridge attaches
  // its list here, and the kit reads it when it writes the file.
  KitValueLabelNode* valueList;
  const char* name;
  const char* label;
  std::int16_t kind;
  // Set when the variable is to be decoded with each record.
  std::int16_t used;
  std::int32_t column;
  double value;
  const char* text;
};

// An output variable: its place in the output record and its symbol record.
struct KitOutputVariable {
  std::int32_t position;
  KitSymbol* symbol;
};

// The symbol table of an input database: every variable, and the read list of those
// decoded with each record (built by the express module).
struct KitExpGlobal {
  KitSymbol** symbols;
  std::int32_t count;
  KitSymbol** readList;
  std::int32_t readCount;
};

// Where the kit reports a fatal error that happened during a pass over a database: the
// pass registers it before it starts and looks at it as it goes. After a fatal error
// the kit's database reports the end of its records and ignores further writing.
struct KitRecoveryPoint {
  int fatal;
  char message[256];
};

// A window the kit asks things of: which file in which format to read or write, and
// questions of its own.
struct KitWindow {
  void* context;
  // Fills path and format ("sav", "dta", ...; empty means by the file's extension);
  // 1 when chosen, 0 when the user cancelled.
  int (*chooseFile)(void* context, int forOutput, char* path, int pathSize, char* format, int formatSize);
  // A question under the caption; 1 for yes.
  int (*ask)(void* context, const char* caption, const char* text);
};

// --- indata ---------------------------------------------------------------------------
using KitVersionNumber = std::int16_t (*)();
using KitInitOnce = KitSystem* (*)(const char* folder, const char* settings, const void* expressTable,
                                   const void* indataTable, const void* parserTable, void* instance, int flags);
using KitInitDbsSystem = KitDatabase* (*)(KitSystem* system, int input, int flags);
using KitUseMessageBox = std::int16_t (*)(KitDatabase* db, int use, char* messageArea);
using KitSetWindows = void (*)(KitDatabase* db, KitWindow* parent, KitWindow* prompt);
using KitGetGeneralIndbs = std::int16_t (*)(KitDatabase* db, int a, int b, char* workArea, int c);
using KitGetOutdbs = std::int16_t (*)(KitDatabase* db, int a);
using KitGetDatabaseName = int (*)(KitDatabase* db, char* workArea);
using KitGetDriverName = const char* (*)(KitDatabase* db);
using KitGetIndbsPtr = void* (*)(KitDatabase* db);
using KitGetVarCount = std::int16_t (*)(KitDatabase* db);
using KitGetVarInfo = KitSymbol* (*)(KitDatabase* db, KitSymbol* previous, const char** name, std::int16_t* kind,
                                     std::int16_t* second, const char** label);
using KitSetJmpMark = int (*)(KitDatabase* db, KitRecoveryPoint* point);
using KitReInitBuffer = void (*)(KitDatabase* db);
using KitGetExpGlobalPtr = KitExpGlobal* (*)(KitDatabase* db);
using KitAskInFinish = std::int16_t (*)(KitDatabase* db);
using KitSymbolsReadIt = void (*)(KitDatabase* db, int flags);
using KitGetRecord = void (*)(KitDatabase* db);
using KitFreeDbsSystem = void (*)(KitDatabase* db);
using KitSetOutVar = KitOutputVariable* (*)(KitDatabase* db, const char* name, int type, int flags);
using KitSetOutVarLabel = void (*)(KitDatabase* db, KitOutputVariable* variable, const char* label);
using KitDbAction = void (*)(KitDatabase* db);
using KitSetWriteOutVar = void (*)(KitDatabase* db, KitOutputVariable* variable, const double* value);

// --- express --------------------------------------------------------------------------
using KitBuildReadList = void (*)(KitExpGlobal* global);
using KitSetAllSymbolUsed = void (*)(KitExpGlobal* global, int used);
using KitFindSymString = void* (*)(KitSymbol* symbol);
using KitFindSymValueList = KitValueLabelNode* (*)(KitSymbol* symbol);

// --- parser ---------------------------------------------------------------------------
using KitInitParser = KitParser* (*)(int a, int b, int c, int d, const char* folder);
using KitFinishParser = void (*)(KitParser* parser, int how);

}  // extern "C"
