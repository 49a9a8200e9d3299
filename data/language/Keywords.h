#pragma once

#include <span>
#include <string_view>

namespace qv {

// A keyword table: upper-case words, each word's code its index. A scanner owns the
// table it reads with; nothing about it is process-wide.
using KeywordTable = std::span<const std::string_view>;

// Token codes of the scanner besides the keyword codes 0 to 127.
namespace token {
inline constexpr int kLastKeyword = 127;
inline constexpr int kWord = 128;      // a word that is not a keyword
inline constexpr int kString = 256;    // a quoted string
inline constexpr int kInteger = 512;
inline constexpr int kReal = 1024;
inline constexpr int kEquals = 1026;
inline constexpr int kMinus = 1028;
inline constexpr int kPlus = 1029;
inline constexpr int kComma = 1030;
inline constexpr int kSpace = 1031;    // white space stood before the token (asked for)
inline constexpr int kError = -1;
inline constexpr int kEnd = -2;

constexpr bool IsKeyword(int code) { return code >= 0 && code <= kLastKeyword; }
}  // namespace token

// Codes of the dictionary language's words.
namespace dict {
enum Keyword : int {
  kTest = 0, kId, kScale, kLocation, kCutscores, kSubtest, kFormat, kVariables, kLength,
  kOffset, kLabel, kType, kIrm, kIpa, kIpb, kIpc, kIpd1, kIpd2, kIpd3, kIpd4, kIpd5, kIpd6,
  kIpd7, kIpd8, kIpd9, kIpd10, kOmitted, kDesign, kWeight, k3pl, k3pn, kPcl, kGrn, kGrl,
  kOnTest, kOnSubtest, kFile, kLrecl, kF,
  kCount  // 39 words
};
// The tag of a variable's last column ("12-14"), which is no word of the table.
inline constexpr int kEnd = 1025;
}  // namespace dict

// Codes of the batch command language's words.
namespace batch {
enum Keyword : int {
  kUse = 0, kExtract, kVars, kFrom, kScale, kLocation, kCutscores, kSubtest, kName, kProc,
  kMmlMeans, kMmlMeansSep, kDescr, kFreq, kMmlReg, kPvMeans, kPvReg, kVeskTab, kTirnTab,
  kConverge, kMaximizeMethod, kNewt, kNewtReset, kSteep, kSteepReset, kDifficult, kOutput,
  kAppend, kReplace, kDependent, kIndependent, kDumbMerge, kSubtests, kSelect, kQMin,
  kQRange, kQPoints, kStrataVar, kClusterVar, kWeightVar, kMethod, kMaxIter, kNoConstant,
  kDataset, kHtml, kFile, kVarComp,
  kCount  // 47 words
};
}  // namespace batch

KeywordTable DictionaryKeywords();
KeywordTable BatchKeywords();

// The word of a code in each table, "" for a code the table does not hold; the listings
// of parsed sequences name tags through them.
std::string_view DictionaryKeywordText(int code);
std::string_view BatchKeywordText(int code);

}  // namespace qv
