#include "classicstat/xml/XmlDocument.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <sstream>

#include "classicstat/analysis/AnalysisTexts.h"
#include "classicstat/xml/XmlTexts.h"

namespace qv {

namespace texts = xml_texts;

namespace {

// Whitespace text is kept as the document holds it; there is no document type
// processing (parse_doctype is off: a DOCTYPE with its internal subset is skipped), so no
// entity other than the five predefined ones and character references is expanded and
// nothing outside the document is ever read.
constexpr unsigned kParseOptions = pugi::parse_default | pugi::parse_ws_pcdata;

std::string ToText(std::string_view text) { return std::string(text); }

}  // namespace

// ---------------------------------------------------------------------------------------
// XmlNode

std::string XmlNode::GetName() const { return node_ ? std::string(node_.name()) : std::string(); }

XmlNode XmlNode::SelectSingleNode(const char* expression) const {
  const XmlNodeList list = SelectNodes(expression);
  return list.GetItem(0);
}

XmlNodeList XmlNode::SelectNodes(const char* expression) const {
  if (!node_ || expression == nullptr) return {};
  std::vector<XmlNode> nodes;
  try {
    pugi::xpath_node_set set = node_.select_nodes(expression);
    set.sort();
    for (const pugi::xpath_node& x : set) {
      if (x.node()) nodes.emplace_back(x.node());
    }
  } catch (const pugi::xpath_exception&) {
    // The expressions are the program's own; one the parser refuses selects nothing.
    nodes.clear();
  }
  return XmlNodeList(std::move(nodes));
}

XmlNodeList XmlNode::Children(std::string_view name) const {
  std::vector<XmlNode> nodes;
  if (node_) {
    for (pugi::xml_node child = node_.first_child(); child; child = child.next_sibling()) {
      if (child.type() == pugi::node_element && name == child.name()) nodes.emplace_back(child);
    }
  }
  return XmlNodeList(std::move(nodes));
}

XmlNode XmlNode::FindChild(std::string_view name, std::string_view attribute, std::string_view value) const {
  if (!node_) return {};
  for (pugi::xml_node child = node_.first_child(); child; child = child.next_sibling()) {
    if (child.type() != pugi::node_element || name != child.name()) continue;
    const pugi::xml_attribute a = child.attribute(ToText(attribute).c_str());
    if (a && value == a.value()) return XmlNode(child);
  }
  return {};
}

std::optional<std::string> XmlNode::GetAttribute(std::string_view name) const {
  if (!node_ || node_.type() != pugi::node_element) return std::nullopt;
  const pugi::xml_attribute a = node_.attribute(ToText(name).c_str());
  if (!a) return std::nullopt;
  return std::string(a.value());
}

std::string XmlNode::GetAttributeText(std::string_view name) const { return GetAttribute(name).value_or(std::string()); }

void XmlNode::SetAttribute(std::string_view name, std::string_view value) {
  if (!node_ || node_.type() != pugi::node_element) return;
  const std::string key(name);
  node_.remove_attribute(key.c_str());
  pugi::xml_attribute a = node_.append_attribute(key.c_str());
  a.set_value(ToText(value).c_str());
}

XmlNode XmlNode::AppendElement(std::string_view name) {
  if (!node_) return {};
  if (node_.type() != pugi::node_element && node_.type() != pugi::node_document) return {};
  return XmlNode(node_.append_child(ToText(name).c_str()));
}

XmlNode XmlNodeList::GetItem(int i) const {
  if (i < 0 || i >= GetLength()) return {};
  return nodes_[static_cast<std::size_t>(i)];
}

// ---------------------------------------------------------------------------------------
// XmlDocument

bool XmlDocument::Load(const std::filesystem::path& path) {
  error_ = XmlParseError();
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    document_.reset();
    error_.hasError = true;
    error_.reason = analysis_texts::Fill(texts::kUnableToOpenFile, {path.string()});
    error_.url = path.string();
    return false;
  }
  // Read with a limit, whatever the file claims to be: a device or a pipe has no size.
  std::string text;
  char buffer[65536];
  while (in) {
    in.read(buffer, sizeof buffer);
    text.append(buffer, static_cast<std::size_t>(in.gcount()));
    if (text.size() > kMaxFileBytes) {
      document_.reset();
      error_.hasError = true;
      error_.reason = std::string(texts::kFileTooLarge);
      error_.url = path.string();
      return false;
    }
  }
  if (in.bad()) {
    document_.reset();
    error_.hasError = true;
    error_.reason = analysis_texts::Fill(texts::kUnableToOpenFile, {path.string()});
    error_.url = path.string();
    return false;
  }
  return LoadText(text, path.string());
}

bool XmlDocument::LoadText(std::string_view text, std::string_view url) {
  error_ = XmlParseError();
  const pugi::xml_parse_result result =
      document_.load_buffer(text.data(), text.size(), kParseOptions, pugi::encoding_auto);
  if (result) return true;
  document_.reset();
  error_.hasError = true;
  error_.errorCode = static_cast<int>(result.status);
  error_.reason = result.description();
  error_.url = std::string(url);
  // The place in the text: pugixml gives a byte offset, the message a line and column.
  const std::size_t offset = std::min(static_cast<std::size_t>(std::max<std::ptrdiff_t>(result.offset, 0)), text.size());
  error_.filePosition = static_cast<std::int64_t>(offset);
  std::size_t lineStart = 0;
  int line = 1;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      lineStart = i + 1;
    }
  }
  error_.line = line;
  error_.linePosition = static_cast<int>(std::min<std::size_t>(offset - lineStart + 1, INT32_MAX));
  std::size_t lineEnd = text.find('\n', lineStart);
  if (lineEnd == std::string_view::npos) lineEnd = text.size();
  std::string_view source = text.substr(lineStart, lineEnd - lineStart);
  if (!source.empty() && source.back() == '\r') source.remove_suffix(1);
  error_.sourceText = std::string(source.substr(0, kMaxErrorText));
  return false;
}

std::string XmlDocument::GetParseErrorText() const {
  const std::string reason = error_.reason.empty() ? std::string(texts::kUnknownReason) : error_.reason;
  const std::string source = error_.sourceText.empty() ? std::string(texts::kNoSourceLine) : error_.sourceText;
  std::string text = analysis_texts::Fill(texts::kParseError, {std::to_string(error_.line),
                                                                std::to_string(error_.linePosition), reason, source});
  if (text.size() > kMaxErrorText) text.resize(kMaxErrorText);
  return text;
}

void XmlDocument::Clear() {
  document_.reset();
  error_ = XmlParseError();
}

std::string XmlDocument::GetXml() const {
  if (!document_.first_child()) return {};
  std::ostringstream out;
  document_.save(out, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
  return "\n" + out.str();
}

}  // namespace qv
