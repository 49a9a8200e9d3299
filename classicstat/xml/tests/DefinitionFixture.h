#pragma once

// The definition of the two-form instrument (testdata/classicstat/xml/instrument.xml) in
// a scratch folder of its own, with the data it names and the folder its results go to.

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "classicstat/analysis/tests/InstrumentFixture.h"
#include "data/database/DatasetFile.h"
#include "estimation/output/Prompter.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/TestData.h"

namespace qv::test {

inline std::string InstrumentDefinitionText() {
  return ReadFileBytes(TestDataPath("classicstat/xml/instrument.xml"));
}

// The text with every `from` replaced by `to`; fails the test when `from` is not there.
inline std::string Replaced(std::string text, std::string_view from, std::string_view to) {
  std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  while (at != std::string::npos) {
    text.replace(at, from.size(), to);
    at = text.find(from, at + to.size());
  }
  return text;
}

inline void WriteText(const std::filesystem::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// A folder holding the instrument's data as a QV file ("instrument.qv"), the "results"
// folder the definition writes to, and definitions written into it.
struct DefinitionFolder {
  ScratchFolder folder{"qv-classicstat-xml"};

  DefinitionFolder() {
    auto db = MakeInstrumentDatabase();
    EXPECT_TRUE(SaveDatasetFile(*db, folder / "instrument.qv"));
    std::filesystem::create_directory(folder / "results");
  }

  // Writes the text as a definition file of that name; its path.
  std::filesystem::path Write(const std::string& name, std::string_view text) const {
    WriteText(folder / name, text);
    return folder / name;
  }
  std::filesystem::path WriteInstrument(const std::string& name = "instrument.xml") const {
    return Write(name, InstrumentDefinitionText());
  }
  std::filesystem::path operator/(const std::filesystem::path& name) const { return folder / name; }
};

// File dialogs that give the scripted paths in turn (nothing once they run out) and
// remember every title they were opened with.
class RecordingChooser : public FileChooser {
 public:
  explicit RecordingChooser(std::deque<std::optional<std::filesystem::path>> answers = {})
      : answers(std::move(answers)) {}

  std::optional<std::filesystem::path> ChooseSaveFile(std::string_view title, std::string_view extension,
                                                      std::string_view filter) override {
    titles.emplace_back(title);
    extensions.emplace_back(extension);
    filters.emplace_back(filter);
    if (answers.empty()) return std::nullopt;
    auto answer = answers.front();
    answers.pop_front();
    return answer;
  }

  std::deque<std::optional<std::filesystem::path>> answers;
  std::vector<std::string> titles;
  std::vector<std::string> extensions;
  std::vector<std::string> filters;
};

}  // namespace qv::test
