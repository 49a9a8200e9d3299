/*
 * Holds the words of the dictionary and batch languages in two arrays where a word's index is its
 * token code, so finding a text is a bounds-checked array read. The functions hand out views of
 * these constant arrays, which last as long as the program, so a caller has nothing to free.
 */
#include "data/language/Keywords.h"

#include <array>

namespace qv {
namespace {

// The order must follow dict::Keyword: kFile is 36 and FILE stands at index 36. Too few words
// would still compile and leave empty ones at the end.
constexpr std::array<std::string_view, dict::kCount> kDictionaryWords = {
    "TEST",  "ID",    "SCALE", "LOCATION", "CUTSCORES", "SUBTEST", "FORMAT",  "VARIABLES",
    "LENGTH", "OFFSET", "LABEL", "TYPE",    "IRM",       "IPA",     "IPB",     "IPC",
    "IPD1",  "IPD2",  "IPD3",  "IPD4",     "IPD5",      "IPD6",    "IPD7",    "IPD8",
    "IPD9",  "IPD10", "OMITTED", "DESIGN", "WEIGHT",    "3PL",     "3PN",     "PCL",
    "GRN",   "GRL",   "ONTEST", "ONSUBTEST", "FILE",    "LRECL",   "F"};

// Codes differ between the tables: FILE is 45 here but 36 in the dictionary.
constexpr std::array<std::string_view, batch::kCount> kBatchWords = {
    "USE",        "EXTRACT",   "VARS",       "FROM",      "SCALE",          "LOCATION",
    "CUTSCORES",  "SUBTEST",   "NAME",       "PROC",      "MMLMEANS",       "MMLMEANSSEP",
    "DESCR",      "FREQ",      "MMLREG",     "PVMEANS",   "PVREG",          "VESKTAB",
    "TIRNTAB",    "CONVERGE",  "MAXIMIZEMETHOD", "NEWT",  "NEWTRESET",      "STEEP",
    "STEEPRESET", "DIFFICULT", "OUTPUT",     "APPEND",    "REPLACE",        "DEPENDENT",
    "INDEPENDENT", "DUMBMERGE", "SUBTESTS",  "SELECT",    "QMIN",           "QRANGE",
    "QPOINTS",    "STRATAVAR", "CLUSTERVAR", "WEIGHTVAR", "METHOD",         "MAXITER",
    "NOCONSTANT", "DATASET",   "HTML",       "FILE",      "VARCOMP"};

std::string_view TextOf(KeywordTable table, int code) {
  // Codes such as token::kEnd (-2) or dict::kEnd (1025) give an empty text.
  if (code < 0 || code > token::kLastKeyword || static_cast<std::size_t>(code) >= table.size()) {
    return {};
  }
  return table[static_cast<std::size_t>(code)];
}

}  // namespace

KeywordTable DictionaryKeywords() { return kDictionaryWords; }
KeywordTable BatchKeywords() { return kBatchWords; }

std::string_view DictionaryKeywordText(int code) { return TextOf(kDictionaryWords, code); }
std::string_view BatchKeywordText(int code) { return TextOf(kBatchWords, code); }

}  // namespace qv
