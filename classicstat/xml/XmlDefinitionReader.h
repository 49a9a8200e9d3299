#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "classicstat/xml/XmlDocument.h"

namespace qv {

class AnalysisItem;
class AnalysisSpec;
class CEADDatabase;
class FileChooser;
class Prompter;

// Reads an XML analysis definition (root element "qapassmnt") into an AnalysisSpec and
// reports the outcome as a status code, 0 or -1 to -30, with a text.
//
// In definition-only mode it fills the specification and loads nothing; in full mode
// it also loads the response data the definition names (the specification then owns
// that database) and checks the data and output files. Relative paths in the document
// (the data file, the XML output file, the Winsteps files) are taken against the
// definition's own folder; the specification keeps them as the document wrote them.
// Checking that an output file could be written creates and changes nothing.
class XmlDefinitionReader {
 public:
  // Status codes.
  static constexpr int kOk = 0;
  static constexpr int kNoSpecification = -1;
  static constexpr int kNoDocument = -2;
  static constexpr int kUnreadableFile = -3;
  static constexpr int kParseFailed = -4;
  static constexpr int kNoVariableName = -5;
  static constexpr int kVariableNotFound = -6;
  static constexpr int kItemWithoutId = -7;
  static constexpr int kUndeclaredItem = -8;
  static constexpr int kBadItem = -21;
  static constexpr int kBadParameter = -22;
  static constexpr int kNoForms = -23;
  static constexpr int kNoXmlOutputFile = -24;
  static constexpr int kXmlOutputNotWritable = -25;
  static constexpr int kNoDataId = -26;
  static constexpr int kNoAdminPeriod = -27;
  static constexpr int kNoInstrumentId = -28;
  static constexpr int kWinstepsNotWritable = -29;
  static constexpr int kWinstepsFilesMissing = -30;
  static constexpr int kNoDataFile = -17;
  static constexpr int kNoDataType = -18;
  static constexpr int kDataFileNotFound = -19;

  XmlDefinitionReader();
  ~XmlDefinitionReader();
  XmlDefinitionReader(const XmlDefinitionReader&) = delete;
  XmlDefinitionReader& operator=(const XmlDefinitionReader&) = delete;

  // Reads the file into the specification (may be null, to check the document's items
  // and forms only); `loadData` chooses full mode.
  int Read(AnalysisSpec* spec, const std::filesystem::path& path, bool loadData);
  // The same from text in memory; relative paths are taken against `folder`.
  int ReadText(AnalysisSpec* spec, std::string_view text, const std::filesystem::path& folder, bool loadData);

  // The message the failing step left, a line feed, and the text of the code.
  std::string GetStatusText(int code) const;
  static std::string_view StatusText(int code);
  const std::string& GetMessage() const { return message_; }

  // Forgets the document, the message, the item map, the specification and the database
  // (which the specification owns).
  void Reset();

  // Asks for a readable definition file ("Read Item Analysis Specification from XML
  // file"); an unreadable choice brings "Unable to open file %s.  Try again?" and the
  // dialog again. Nothing when the dialog was cancelled.
  static std::optional<std::filesystem::path> ChooseXmlFile(FileChooser& chooser, Prompter& prompter);

 private:
  int ReadDocument();
  int ReadDeclarations();
  int ReadForms();
  int MakeItem(const std::string& id, int formIndex, std::unique_ptr<AnalysisItem>& item);
  void ReadIdentification();
  int ReadOptions();
  int ReadExclusionOptions(const std::map<std::string, std::string>& options);
  int ReadDifOptions(const std::map<std::string, std::string>& options);
  void ReadPopulationGroups();
  int ReadDesignVariables(const std::map<std::string, std::string>& options);
  int ReadWinstepsOptions(const std::map<std::string, std::string>& options);
  int ReadResponseBank();
  int CheckOutputs();
  std::string Genatt(const XmlNode& element, std::string_view name) const;
  std::filesystem::path Resolve(const std::string& path) const;
  int Fail(int code, std::string message);

  std::unique_ptr<XmlDocument> document_;
  std::map<std::string, std::string> items_;
  std::string message_;
  CEADDatabase* database_ = nullptr;
  AnalysisSpec* spec_ = nullptr;
  bool loadData_ = false;
  std::filesystem::path folder_;
};

}  // namespace qv
