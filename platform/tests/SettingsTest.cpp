#include "platform/Settings.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>

#include "platform/FileFaults.h"
#include "tests/support/ScratchFolder.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

using test::ScratchFolder;

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      ::setenv(name_.c_str(), old_->c_str(), 1);
    else
      ::unsetenv(name_.c_str());
  }

 private:
  std::string name_;
  std::optional<std::string> old_;
};

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(Settings, ValuesSurviveASaveAndALoad) {
  ScratchFolder scratch;
  const fs::path file = scratch.path() / "config" / "qv" / "settings";
  Settings s;
  s.SetNumber("OutApplet", "Port", 5150);
  s.SetText("OutApplet", "HomePath", "/opt/QV viewer ");  // blanks kept
  s.SetText("OutApplet", "URL", "OutputAppletLoad.html?a=b");
  // Added after a subkey, yet written first: it belongs to the main key.
  s.SetText(Settings::kMainKey, "HomePath", "/opt/qv");
  s.SetText("HelpApplet", "Port", "5151");
  s.Save(file);

  EXPECT_EQ(ReadText(file),
            "HomePath=/opt/qv\n"
            "\n[OutApplet]\nPort=5150\nHomePath=/opt/QV viewer \nURL=OutputAppletLoad.html?a=b\n"
            "\n[HelpApplet]\nPort=5151\n");
  struct stat info {};
  ASSERT_EQ(::stat(file.parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  const Settings back = Settings::Load(file);
  EXPECT_EQ(back.GetNumber("OutApplet", "Port"), 5150u);
  EXPECT_EQ(back.GetText("OutApplet", "HomePath"), "/opt/QV viewer ");
  EXPECT_EQ(back.GetText("OutApplet", "URL"), "OutputAppletLoad.html?a=b");
  EXPECT_EQ(back.GetText("", "HomePath"), "/opt/qv");
  EXPECT_EQ(back.GetNumber("HelpApplet", "Port"), 5151u);
  EXPECT_EQ(back.Format(), s.Format());

  // Saving again replaces the file and leaves nothing else behind.
  s.SetNumber("OutApplet", "Port", 6000);
  s.Save(file);
  EXPECT_EQ(Settings::Load(file).GetNumber("OutApplet", "Port"), 6000u);
  EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);
}

TEST(Settings, ReadsCommentsLineEndsAndNamesInAnyCase) {
  const Settings s = Settings::Parse(
      "# written by hand\r\n"
      "dataferryPath = /opt/qv/lib\r\n"
      "\r\n"
      "  [ outapplet ]  \r\n"
      "; the viewer\r\n"
      "PORT=  5150  \r\n"
      "url=a=b.html\r\n",
      "test");
  EXPECT_EQ(s.GetText("", "DATAFERRYPATH"), " /opt/qv/lib");
  EXPECT_EQ(s.GetNumber("OutApplet", "Port"), 5150u);
  EXPECT_EQ(s.GetText("OUTAPPLET", "URL"), "a=b.html");
  EXPECT_EQ(s.GetText("OutApplet", "HomePath"), std::nullopt);
  EXPECT_EQ(s.GetText("HelpApplet", "URL"), std::nullopt);
}

TEST(Settings, NumbersAreUnsigned32BitDecimals) {
  struct Case {
    const char* text;
    std::optional<std::uint32_t> expected;
  } cases[] = {
      {"5150", 5150u},
      {" 0 ", 0u},
      {"4294967295", 4294967295u},
      {"4294967296", std::nullopt},
      {"-1", std::nullopt},
      {"12ab", std::nullopt},
      {"", std::nullopt},
      {"0x10", std::nullopt},
      {"1.5", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Settings s;
    s.SetText("OutApplet", "Port", c.text);
    EXPECT_EQ(s.GetNumber("OutApplet", "Port"), c.expected);
  }
  EXPECT_EQ(Settings().GetNumber("OutApplet", "Port"), std::nullopt);
}

TEST(Settings, MalformedLinesNameTheFileAndLine) {
  struct Case {
    const char* text;
    const char* where;
  } cases[] = {
      {"Port=1\n[OutApplet\n", "settings.ini:2: "},
      {"[OutApplet]\nPort 5150\n", "settings.ini:2: "},
      {"\n\n=5150\n", "settings.ini:3: "},
      {"[]\n", "settings.ini:1: "},
      {"[OutApplet]\nPort=1\nport=2\n", "settings.ini:3: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      Settings::Parse(c.text, "settings.ini");
      ADD_FAILURE() << "parsed";
    } catch (const SettingsError& e) {
      EXPECT_TRUE(e.Message().starts_with(c.where)) << e.Message();
    }
  }
}

// Every value a file can hold reads back the same after a save and a load. Line ends
// are LF with any carriage returns before it (CR CR LF is a CR LF file written once
// more through a text-mode conversion), so no value read ends in a CR.
// A save that meets a full disk throws with the reason, and the settings file keeps what
// it held.
TEST(Settings, AFailedSaveLeavesTheFileAsItWas) {
  ScratchFolder folder;
  const fs::path file = folder / "settings";
  Settings s;
  s.SetText(Settings::kMainKey, "HomePath", "/opt/qv");
  s.Save(file);
  std::ifstream in(file, std::ios::binary);
  const std::string before((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  s.SetText(Settings::kMainKey, "HomePath", "/somewhere/else");
  for (const file_faults::Step step : {file_faults::Step::kWrite, file_faults::Step::kFlush, file_faults::Step::kRename}) {
    SCOPED_TRACE(static_cast<int>(step));
    file_faults::Scope scope;
    file_faults::FailNth(step, 1, ENOSPC);
    try {
      s.Save(file);
      ADD_FAILURE() << "the save did not fail";
    } catch (const SettingsError& e) {
      EXPECT_EQ(e.Message(), "Cannot write the settings file " + file.string() + ": " + std::strerror(ENOSPC));
    }
    EXPECT_EQ(Settings::Load(file).GetText(Settings::kMainKey, "HomePath"), "/opt/qv");
    std::ifstream again(file, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>()), before);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
  }
}

TEST(Settings, ValuesReadFromAFileSurviveASaveAndALoad) {
  struct Case {
    std::string text;
    std::string value;
  } cases[] = {
      {"A=b\r\r\n", "b"},
      {"A=b\r\n", "b"},
      {"A=b\r\r\r", "b"},          // the last line, with no line feed
      {"A=b \r\r\n", "b "},         // blanks before the line end are kept
      {"A=b\r \r\n", "b\r "},      // a CR inside the value is no line end
      {"A=b\rc\n", "b\rc"},
      {"A=\r\r\n", ""},
  };
  ScratchFolder scratch;
  const fs::path file = scratch.path() / "settings";
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text));
    const Settings read = Settings::Parse(c.text, "settings.ini");
    EXPECT_EQ(read.GetText("", "A"), c.value);
    read.Save(file);
    const Settings back = Settings::Load(file);
    EXPECT_EQ(back.GetText("", "A"), c.value);
    EXPECT_EQ(back.Format(), read.Format());
  }
  // A key line ends the same way.
  const Settings keyed = Settings::Parse("[OutApplet]\r\r\nPort=5150\r\r\n", "settings.ini");
  EXPECT_EQ(keyed.GetNumber("OutApplet", "Port"), 5150u);
}

TEST(Settings, RefusesWhatCouldNotBeReadBack) {
  Settings s;
  EXPECT_THROW(s.SetText("OutApplet", "URL", "a\nb"), SettingsError);
  EXPECT_THROW(s.SetText("OutApplet", "a=b", "x"), SettingsError);
  EXPECT_THROW(s.SetText("OutApplet", "", "x"), SettingsError);
  EXPECT_THROW(s.SetText("Out]Applet", "URL", "x"), SettingsError);
  EXPECT_THROW(s.SetText("OutApplet", " URL", "x"), SettingsError);
  EXPECT_EQ(s.Format(), "");
}

TEST(Settings, TheFileIsFoundThroughTheEnvironment) {
  {
    ScopedEnv file("QV_SETTINGS_FILE", "/x/test-settings");
    ScopedEnv config("XDG_CONFIG_HOME", "/cfg");
    EXPECT_EQ(Settings::DefaultPath(), fs::path("/x/test-settings"));
  }
  {
    ScopedEnv file("QV_SETTINGS_FILE", nullptr);
    ScopedEnv config("XDG_CONFIG_HOME", "/cfg");
    EXPECT_EQ(Settings::DefaultPath(), fs::path("/cfg/qv/settings"));
  }
  {
    ScopedEnv file("QV_SETTINGS_FILE", nullptr);
    ScopedEnv config("XDG_CONFIG_HOME", nullptr);
    ScopedEnv home("HOME", "/home/ana");
    EXPECT_EQ(Settings::DefaultPath(), fs::path("/home/ana/.config/qv/settings"));
  }
  {
    ScopedEnv data("XDG_DATA_HOME", nullptr);
    ScopedEnv home("HOME", "/home/ana");
    EXPECT_EQ(UserDataFolder(), fs::path("/home/ana/.local/share"));
  }
}

TEST(Settings, AMissingFileHasNoValuesAndAnUnreadableOneIsAnError) {
  ScratchFolder scratch;
  const Settings none = Settings::Load(scratch.path() / "absent");
  EXPECT_EQ(none.GetText("OutApplet", "Port"), std::nullopt);
  EXPECT_THROW(Settings::Load(scratch.path()), SettingsError);  // a folder
}

}  // namespace
}  // namespace qv
