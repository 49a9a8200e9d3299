#pragma once

#include <memory>
#include <string>
#include <vector>

#include "classicstat/xml/XmlDocument.h"

namespace qv {

class AnalysisForm;
class AnalysisItem;
class AnalysisSpec;
class Varcoder;

// Writes an AnalysisSpec as the XML definition document that XmlDefinitionReader reads
// (a saved definition reads back into the same specification), alone or followed by
// the results of a completed item analysis.
//
// Calling order: Attach, for results SetGroupTallies, Build, GetText.
class XmlDefinitionWriter {
 public:
  XmlDefinitionWriter();
  ~XmlDefinitionWriter();
  XmlDefinitionWriter(const XmlDefinitionWriter&) = delete;
  XmlDefinitionWriter& operator=(const XmlDefinitionWriter&) = delete;

  // Keeps the specification (not owned) and makes a new document: 0, or -1 when the
  // document cannot be made.
  int Attach(const AnalysisSpec* spec);
  // The run's tally of subgroups of each population group, in the groups' order (not
  // owned); results only.
  void SetGroupTallies(std::vector<const Varcoder*> tallies) { tallies_ = std::move(tallies); }
  // Builds the whole document: 0; -1 without a document or when a form item cannot be
  // made; -2 without a root; -3 without the item bank or instrument, or when an item
  // declaration could not be made (the build then goes on).
  int Build(bool definitionOnly);
  // The document's text preceded by a line feed; empty for an empty document.
  std::string GetText() const;

  const std::string& GetErrorText() const { return error_; }
  int GetStatus() const { return status_; }
  // Each warning after a line feed.
  const std::string& GetWarnings() const { return warnings_; }

 private:
  void WriteOptions(XmlNode& defs);
  void WriteItemDeclarations(XmlNode& defs);
  bool WriteItemDeclaration(XmlNode& defs, const AnalysisItem& item);
  void WriteGroups(XmlNode& defs);
  void WriteResults(XmlNode& analysis);
  void WriteItemResults(XmlNode& parent, const AnalysisItem& item);
  void WriteDifResults(XmlNode& ref, const AnalysisItem& item);
  // Under `ref`, per DIF grouping and compared subgroup, the subgroup's share of the
  // responses at those code positions of the item (several for a collapsed category).
  void WriteResponseFrequencies(XmlNode& ref, const AnalysisItem& item, const std::vector<int>& positions);
  void WriteScorePointValues(XmlNode& ref, int column) const;

  bool definitionOnly_ = false;
  int status_ = 0;
  std::string error_;
  std::string warnings_;
  std::vector<const Varcoder*> tallies_;
  const AnalysisSpec* spec_ = nullptr;
  std::unique_ptr<XmlDocument> document_;
  // The item whose results are being written.
  const AnalysisItem* item_ = nullptr;
};

}  // namespace qv
