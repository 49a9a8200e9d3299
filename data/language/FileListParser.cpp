/*
 * Turns the token stream of a simulation file list into DictNode entries. Parse drives the loop
 * and hands over to ParseFileEntry with FILE current; a finished entry leaves the first token
 * after it current, so the loop can test that token at once. A token that cannot start an entry is
 * reported, and SkipToNextFile moves on to a place where reading can resume. Problems are told
 * through ReportMessage, since Parse returns 1 in either case.
 */
#include "data/language/FileListParser.h"

#include <exception>

#include "data/language/LanguageMessages.h"
#include "data/store/Metadata.h"

namespace qv {
namespace {

namespace msg = language_messages;

// DCT is a plain word of the dictionary table, recognised by its text.
constexpr std::string_view kDctWord = "DCT";

}  // namespace

int CFileListParser::Parse(std::FILE* input, CSequenceList* list) {
  BeginParse(input, list);
  try {
    NextToken();
    while (token_ != token::kEnd) {
      if (token_ == dict::kFile) {
        Append(ParseFileEntry());
      } else {
        ReportMessage(FormatMessage(msg::kFileEntryExpected, {tokenLine_, tokenText_}));
        SkipToNextFile();
      }
    }
  } catch (...) {
    ReportMessage(msg::kUnexpectedError);
  }
  return 1;
}

void CFileListParser::SkipToNextFile() {
  // The current token is dropped before the first test, so every call moves forward and Parse
  // cannot loop on the same bad token.
  do {
    NextToken();
  } while (token_ != dict::kFile && token_ != token::kEnd);
}

bool CFileListParser::CheckInputFile(const std::string& path) {
  if (CanOpenForReading(path, "r")) return true;
  ReportMessage(FormatMessage(msg::kCheckInputFile, {path}));
  return false;
}

bool CFileListParser::HasVariable(std::string_view name) const {
  // Index 0 is a valid variable, so only a negative result means absent.
  return dataset_ != nullptr && dataset_->FindVariable(name) >= 0;
}

std::unique_ptr<DictNode> CFileListParser::ParseFileEntry() {
  const auto Header = [&](std::string_view name) {
    return FormatMessage(msg::kFileHeader, {tokenLine_, name});
  };
  NextToken();
  if (token_ == token::kEquals) NextToken();
  if (token_ != token::kString) {
    // The unexpected token stays current: in FILE FILE "a" the second FILE starts a fresh entry.
    ReportMessage(Header("") + std::string(msg::kFileNameExpected) + tokenText_);
    return nullptr;
  }
  const std::string path = ResolvePath(tokenText_);
  if (!CheckInputFile(path)) {
    ReportMessage(Header("") + std::string(msg::kCouldNotOpen) + path);
    // The entry has used its file name; what follows is read as a new entry.
    NextToken();
    return nullptr;
  }
  auto node = std::make_unique<DictNode>(path, dict::kFile);
  NextToken();

  if (token_ == dict::kWeight) {
    auto weight = ReadComponent("WEIGHT", dict::kWeight, token::kWord);
    if (!weight) {
      ReportMessage(Header(node->GetName()) + std::string(msg::kWeightProblem));
      return nullptr;
    }
    std::string name;
    weight->GetString(name);
    // An unknown weight variable costs the entry only its WEIGHT component; the node is still
    // returned.
    if (HasVariable(name)) {
      node->SetAt(std::move(weight));
    } else if (dataset_ == nullptr) {
      ReportMessage(Header("") + std::string(msg::kWeightNoDataset) + name);
    } else {
      ReportMessage(Header("") + std::string(msg::kWeightNotFound) + name);
    }
    NextToken();
  }

  // Each clause is tried once, WEIGHT first. After a DCT clause a WEIGHT word is left current, and
  // Parse reports it as a missing FILE entry.
  if (token_ == token::kWord && tokenText_ == kDctWord) {
    auto dictionary = ReadComponent(kDctWord, token::kWord, token::kString);
    if (!dictionary) {
      ReportMessage(Header(node->GetName()) + std::string(msg::kDctProblem));
      return nullptr;
    }
    std::string written;
    dictionary->GetString(written);
    const std::string dictionaryPath = ResolvePath(written);
    if (CheckInputFile(dictionaryPath)) {
      // The stored text becomes the resolved path, the one just found to open.
      dictionary->SetString(dictionaryPath);
      node->SetAt(std::move(dictionary));
    } else {
      ReportMessage(Header("") + std::string(msg::kDctUnreadable) + dictionaryPath);
    }
    NextToken();
  }
  return node;
}

}  // namespace qv
