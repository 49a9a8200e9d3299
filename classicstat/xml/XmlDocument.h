#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

namespace qv {

class XmlNodeList;

// One node of a document, or none (a null node). Every operation on a null node gives a
// null node, nothing, false or 0, so that a caller tests once, at the end of a chain.
//
// Selections take a fixed XPath 1.0 location path written in the program. Text that
// came from a document or from the user never goes into an expression: a caller that
// looks for a node by an attribute's value walks the selected nodes and compares.
class XmlNode {
 public:
  XmlNode() = default;
  explicit XmlNode(pugi::xml_node node) : node_(node) {}

  bool IsNull() const { return !node_; }
  std::string GetName() const;

  // The first node the expression selects from this node.
  XmlNode SelectSingleNode(const char* expression) const;
  // The nodes the expression selects from this node, in document order.
  XmlNodeList SelectNodes(const char* expression) const;
  // The element children of that name, in document order (no expression involved).
  XmlNodeList Children(std::string_view name) const;
  // The first element child of that name whose attribute has that value.
  XmlNode FindChild(std::string_view name, std::string_view attribute, std::string_view value) const;

  // The attribute's value, nothing when the node is null or lacks the attribute.
  std::optional<std::string> GetAttribute(std::string_view name) const;
  // The attribute's value, or empty text.
  std::string GetAttributeText(std::string_view name) const;
  // Puts the attribute on this element, replacing one of the same name. Only on an
  // element.
  void SetAttribute(std::string_view name, std::string_view value);
  // A new element of that name appended as the last child of this node (an element or
  // the document); null when this node is null or cannot hold elements.
  XmlNode AppendElement(std::string_view name);

  pugi::xml_node Raw() const { return node_; }

 private:
  pugi::xml_node node_;
};

// Selected nodes, in document order.
class XmlNodeList {
 public:
  XmlNodeList() = default;
  explicit XmlNodeList(std::vector<XmlNode> nodes) : nodes_(std::move(nodes)) {}
  int GetLength() const { return static_cast<int>(nodes_.size()); }
  // The member at that index, a null node outside the list.
  XmlNode GetItem(int i) const;
  std::vector<XmlNode>::const_iterator begin() const { return nodes_.begin(); }
  std::vector<XmlNode>::const_iterator end() const { return nodes_.end(); }

 private:
  std::vector<XmlNode> nodes_;
};

// What went wrong in the last load: line and position in the line (from 1), byte
// position in the file, the parser's error code, its reason, the source line and the
// file. Numbers are -1 and texts empty while unset.
struct XmlParseError {
  bool hasError = false;
  int line = -1;
  int linePosition = -1;
  int errorCode = -1;
  std::int64_t filePosition = -1;
  std::string reason;
  std::string sourceText;
  std::string url;
};

// A document: loaded from a file or text, queried, built and written out.
//
// Documents are parsed with no document type processing: a DOCTYPE is skipped, no
// external entity or DTD is ever loaded and no entity of the document's own is
// expanded, so that loading a file never reads another file or grows without bound.
// Texts are UTF-8 in both directions; a document that declares another encoding the
// parser knows is converted to it.
class XmlDocument {
 public:
  // Definitions are small; a file larger than this is not read into memory.
  static constexpr std::uintmax_t kMaxFileBytes = std::uintmax_t{256} << 20;
  // The parse-error message is kept to this many characters; a long source line is cut.
  static constexpr std::size_t kMaxErrorText = 2048;

  XmlDocument() = default;
  XmlDocument(const XmlDocument&) = delete;
  XmlDocument& operator=(const XmlDocument&) = delete;

  // The document node.
  XmlNode Root() const { return XmlNode(document_); }
  // The document's element (its root element), null when it has none.
  XmlNode DocumentElement() const { return XmlNode(document_.document_element()); }

  // Loads the file; true when it parsed. On failure the parse error is recorded (a file
  // that cannot be read gives a parse error of its own).
  bool Load(const std::filesystem::path& path);
  // The same from text in memory.
  bool LoadText(std::string_view text, std::string_view url = {});
  const XmlParseError& GetParseError() const { return error_; }
  // "Parse Error\nLine %d (%d): %s\nSource: %s" of the last load's error.
  std::string GetParseErrorText() const;

  // Empties the document.
  void Clear();
  // The document's XML text as the document holds it, with no declaration added and no
  // indentation, preceded by a line feed; empty text for an empty document.
  std::string GetXml() const;

 private:
  pugi::xml_document document_;
  XmlParseError error_;
};

}  // namespace qv
