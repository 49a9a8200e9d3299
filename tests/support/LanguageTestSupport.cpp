#include "tests/support/LanguageTestSupport.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <fstream>
#include <sstream>
#include <system_error>

namespace qv::test {
namespace {

std::string Shortest(double x) {
  std::array<char, 64> buffer{};
  const auto r = std::to_chars(buffer.data(), buffer.data() + buffer.size(), x);
  return std::string(buffer.data(), r.ptr);
}

std::string DescribeValue(const AttributeValue& value) {
  std::ostringstream out;
  switch (value.GetKind()) {
    case AttributeValue::kText: {
      std::string text;
      value.GetString(text);
      out << '"' << text << '"';
      break;
    }
    case AttributeValue::kIntegers: {
      std::vector<int> values;
      value.GetInts(values);
      for (std::size_t i = 0; i < values.size(); ++i) out << (i ? "," : "") << values[i];
      break;
    }
    case AttributeValue::kNumbers: {
      std::vector<double> values;
      value.GetDoubles(values);
      for (std::size_t i = 0; i < values.size(); ++i) out << (i ? "," : "") << Shortest(values[i]);
      break;
    }
    case AttributeValue::kTexts: {
      std::vector<std::string> texts;
      value.GetStrings(texts);
      out << '[';
      for (std::size_t i = 0; i < texts.size(); ++i) out << (i ? "," : "") << '"' << texts[i] << '"';
      out << ']';
      break;
    }
    case AttributeValue::kObject:
      if (const DictNode* node = NestedNode(value)) out << Describe(*node);
      break;
    default:
      out << "?";
      break;
  }
  return out.str();
}

}  // namespace

FilePtr TextInput(std::string_view text) {
  FilePtr file(std::tmpfile());
  EXPECT_NE(file, nullptr);
  if (!file) return file;
  if (!text.empty()) std::fwrite(text.data(), 1, text.size(), file.get());
  std::rewind(file.get());
  return file;
}

std::string LogText(const ParseLog& log) {
  if (log.GetFile() != nullptr) std::fflush(log.GetFile());
  std::ifstream in(log.GetPath(), std::ios::binary);
  EXPECT_TRUE(in.good()) << log.GetPath();
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> LogMessages(const ParseLog& log) {
  std::vector<std::string> messages;
  std::istringstream in(LogText(log));
  std::string line;
  while (std::getline(in, line)) {
    const bool listing = line.size() >= 2 && line[0] == '<' && line[1] >= '0' && line[1] <= '9';
    if (!listing) messages.push_back(line);
  }
  return messages;
}

std::string Describe(const DictNode& node) {
  std::vector<const AttributeValue*> components;
  CSequence::Position position = node.GetStartPosition();
  while (position) components.push_back(node.GetNextComponent(position));
  std::sort(components.begin(), components.end(),
            [](const AttributeValue* a, const AttributeValue* b) { return a->GetName() < b->GetName(); });
  std::string text = node.GetName() + "#" + std::to_string(node.GetId()) + "{";
  for (std::size_t i = 0; i < components.size(); ++i) {
    if (i) text += ";";
    text += components[i]->GetName() + "@" + std::to_string(components[i]->GetTag()) + "=" +
            DescribeValue(*components[i]);
  }
  return text + "}";
}

std::string Describe(const CSequenceList& list) {
  std::string text;
  CSequenceList::Position position = list.GetHeadPosition();
  while (const DictNode* node = list.GetNext(position)) {
    if (!text.empty()) text += " | ";
    text += Describe(*node);
  }
  return text;
}

std::string WithFolder(std::string text, const std::filesystem::path& folder) {
  const std::string replacement = folder.string();
  for (std::size_t at = text.find("$D"); at != std::string::npos; at = text.find("$D", at + replacement.size())) {
    text.replace(at, 2, replacement);
  }
  return text;
}

}  // namespace qv::test
