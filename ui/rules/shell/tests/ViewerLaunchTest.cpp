#include "ui/rules/shell/ViewerLaunch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/Settings.h"
#include "platform/TemplateFile.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/TestData.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// A load page as the channel and the help client write it from the installed template:
// the port in decimal and the home folder, escaped for the page.
std::string LoadPage(const char* templateName, std::uint16_t port, const fs::path& home) {
  test::ScratchFolder folder("qv-viewer-launch");
  CTemplateFile page(test::SourceDir() / "viewer" / "pages" / templateName);
  EXPECT_GE(page.Replace("#PORTNO#", EscapeHtml(std::to_string(port))), 1);
  EXPECT_GE(page.Replace("#HOMEPATH#", EscapeHtml(home.string())), 1);
  EXPECT_EQ(page.WriteTo(folder / "load.html"), 0);
  return CTemplateFile(folder / "load.html").GetText();
}

TEST(ViewerLaunch, TheInstalledLoadPagesNameTheirViewerPortAndFolder) {
  // A folder with markup characters in its name comes back as it was.
  const fs::path home = "/opt/q&v \"x\" <y>/HelpApplet";
  const std::optional<ViewerLaunch> help = ReadViewerLaunchPage(LoadPage("HelpApplet.ht_", 4097, home));
  ASSERT_TRUE(help.has_value());
  EXPECT_EQ(help->mode, "help");
  EXPECT_EQ(help->port, 4097);
  EXPECT_EQ(help->home, home);
  EXPECT_EQ(ViewerArguments(*help, "/tmp/out"),
            (std::vector<std::string>{"--mode", "help", "--port", "4097", "--root", home.string()}));

  const std::optional<ViewerLaunch> output = ReadViewerLaunchPage(LoadPage("OutApplet.ht_", 5150, "/opt/qv/OutApplet"));
  ASSERT_TRUE(output.has_value());
  EXPECT_EQ(output->mode, "output");
  EXPECT_EQ(output->port, 5150);
  // An output viewer shows the output folder's files, not its pages' folder.
  EXPECT_EQ(ViewerArguments(*output, "/tmp/out"),
            (std::vector<std::string>{"--mode", "output", "--port", "5150", "--root", "/tmp/out"}));
}

TEST(ViewerLaunch, AnyOtherPageStartsNoViewer) {
  const std::vector<std::string> pages = {
      "",
      "<html><body>a browser page</body></html>",
      // The template itself, never filled in.
      "<meta name=\"qv-viewer-mode\" content=\"output\"><meta name=\"qv-viewer-port\" content=\"#PORTNO#\">"
      "<meta name=\"qv-viewer-home\" content=\"/h\">",
      "<meta name=\"qv-viewer-mode\" content=\"shell\"><meta name=\"qv-viewer-port\" content=\"5150\">"
      "<meta name=\"qv-viewer-home\" content=\"/h\">",
      "<meta name=\"qv-viewer-mode\" content=\"help\"><meta name=\"qv-viewer-port\" content=\"70000\">"
      "<meta name=\"qv-viewer-home\" content=\"/h\">",
      "<meta name=\"qv-viewer-mode\" content=\"help\"><meta name=\"qv-viewer-port\" content=\"4097\">",
  };
  for (const std::string& page : pages) EXPECT_FALSE(ReadViewerLaunchPage(page).has_value()) << page;
}

// A program folder as the build lays it out: qv-viewer and the two page folders.
struct ProgramFolder {
  test::ScratchFolder folder{"qv-viewer-defaults"};
  ProgramFolder() {
    fs::create_directories(folder / "OutApplet");
    fs::create_directories(folder / "HelpApplet");
    folder.Add("qv-viewer", "");
    folder.Add("OutApplet/OutApplet.ht_", "");
    folder.Add("HelpApplet/HelpApplet.ht_", "");
  }
};

TEST(ViewerLaunch, DefaultsPointAtTheViewerBesideTheProgramAndKeepWhatTheSettingsSay) {
  ProgramFolder p;
  Settings settings;
  settings.SetText(Settings::kHelpViewerKey, "Port", "6001");
  ASSERT_TRUE(ApplyViewerDefaults(settings, p.folder.path()));
  EXPECT_EQ(settings.GetNumber(Settings::kOutputViewerKey, "Port"), 5150u);
  EXPECT_EQ(settings.GetText(Settings::kOutputViewerKey, "HomePath"), (p.folder / "OutApplet").string());
  EXPECT_EQ(settings.GetText(Settings::kOutputViewerKey, "URL"), "OutputAppletLoad.html");
  EXPECT_EQ(settings.GetNumber(Settings::kHelpViewerKey, "Port"), 6001u);
  EXPECT_EQ(settings.GetText(Settings::kHelpViewerKey, "HomePath"), (p.folder / "HelpApplet").string());
  EXPECT_EQ(settings.GetText(Settings::kHelpViewerKey, "URL"), "HelpAppletLoad.html");
}

TEST(ViewerLaunch, WithoutTheViewerOrAPageFolderNothingIsFilledIn) {
  for (const char* missing : {"qv-viewer", "OutApplet/OutApplet.ht_", "HelpApplet/HelpApplet.ht_"}) {
    ProgramFolder p;
    fs::remove(p.folder / missing);
    Settings settings;
    EXPECT_FALSE(ApplyViewerDefaults(settings, p.folder.path())) << missing;
    EXPECT_EQ(settings.Format(), Settings().Format()) << missing;
  }
}

}  // namespace
}  // namespace qv
