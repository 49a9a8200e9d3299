#include "estimation/output/OutputChannel.h"

#include <gtest/gtest.h>

#include <vector>

namespace qv {
namespace {

namespace fs = std::filesystem;

TEST(OutputChannel, KindsGiveTheirExtensionAndDelimiter) {
  struct Case {
    int kind;
    const char* extension;
    char delimiter;
  } cases[] = {
      {1, "htm", '\t'}, {2, "csv", ','},  {3, "txt", '\t'},
      {4, "txt", ','},  {0, "txt", '\t'}, {7, "txt", '\t'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    EXPECT_EQ(OutputTypeExtension(c.kind), c.extension);
    EXPECT_EQ(OutputTypeDelimiter(c.kind), c.delimiter);
  }
}

TEST(OutputChannel, CommandIdsCarryTheChannelAndTheAction) {
  using Action = channel_command::Decoded::Action;
  EXPECT_EQ(channel_command::Base(1), 0xF900);
  EXPECT_EQ(channel_command::Base(2), 0xFA00);
  EXPECT_EQ(channel_command::Base(7), 0xFF00);
  // Only three bits hold the channel: 0 and 8 have no ids of their own.
  EXPECT_EQ(channel_command::Base(0), std::nullopt);
  EXPECT_EQ(channel_command::Base(8), std::nullopt);

  struct Case {
    std::uint16_t id;
    int channel;
    Action action;
    int index;
  } cases[] = {
      {0xFA00, 2, Action::kSelectFile, 0},       {0xFA01, 2, Action::kRememberedFile, 0},
      {0xFA05, 2, Action::kRememberedFile, 4},   {0xFAFF, 2, Action::kDisplayResults, 0},
      {0xF9FE, 1, Action::kRememberedFile, 253}, {0xFB00, 3, Action::kSelectFile, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_TRUE(channel_command::IsChannelCommand(c.id));
    const auto d = channel_command::Decode(c.id);
    EXPECT_EQ(d.channel, c.channel);
    EXPECT_EQ(d.action, c.action);
    if (c.action == Action::kRememberedFile) {
      EXPECT_EQ(d.index, c.index);
    }
  }
  EXPECT_FALSE(channel_command::IsChannelCommand(0xF800));
  EXPECT_FALSE(channel_command::IsChannelCommand(0x7A00));
}

TEST(OutputChannel, UnnamedChannelsAndMessagesAreFilledInAsText) {
  EXPECT_EQ(UnnamedChannelName(3), "Stream #03");
  EXPECT_EQ(UnnamedChannelName(10), "Stream #10");
  // A value holding a conversion is copied, never interpreted.
  EXPECT_EQ(FormatOutputMessage("Could not copy %s to %s", {"/a/%s%d", "/b"}),
            "Could not copy /a/%s%d to /b");
  EXPECT_EQ(FormatOutputMessage("Could not create folder %s", {"/x"}),
            "Could not create folder /x");
}

TEST(OutputChannel, RememberedFilesKeepTheMostRecentFirst) {
  OutputChannel c(2);
  c.Assign("/out/QVOut1.csv", "/out", 2, "Spreadsheet Output");
  c.AddRecent("/a.csv");
  c.AddRecent("/b.csv");
  c.AddRecent("/A.csv");  // another file: case matters
  c.AddRecent("/a.csv");  // known: moves to the front, not added twice
  EXPECT_EQ(c.GetRecent(), (std::vector<fs::path>{"/a.csv", "/A.csv", "/b.csv"}));

  EXPECT_EQ(c.RemoveRecent("/A.csv"), 0);
  EXPECT_EQ(c.RemoveRecent("/A.csv"), 1);
  EXPECT_EQ(c.GetRecent(), (std::vector<fs::path>{"/a.csv", "/b.csv"}));
}

TEST(OutputChannel, PathFlagsFollowWhereThePathCameFrom) {
  OutputChannel c(3);
  c.Assign("/out/QVOut1.txt", "/out", 3, "Plain Text Output");
  EXPECT_FALSE(c.IsUserChosen());
  EXPECT_FALSE(c.IsFromList());

  c.AddRecent("/old.txt");
  c.AddRecent("/older.txt");
  c.SelectRecent(1);
  EXPECT_EQ(c.GetPath(), fs::path("/old.txt"));
  EXPECT_TRUE(c.IsUserChosen());
  EXPECT_TRUE(c.IsFromList());

  c.SelectRecent(2);  // out of range: nothing changes
  c.SelectRecent(-1);
  EXPECT_EQ(c.GetPath(), fs::path("/old.txt"));

  c.SetPath("/chosen.txt");
  EXPECT_TRUE(c.IsUserChosen());
  EXPECT_FALSE(c.IsFromList());

  // A new assignment is a generated path again, with nothing remembered.
  c.Assign("/out/QVOut2.txt", "/out", 3, "Plain Text Output");
  EXPECT_FALSE(c.IsUserChosen());
  EXPECT_TRUE(c.GetRecent().empty());
  c.Clear();
  EXPECT_TRUE(c.IsFree());
}

}  // namespace
}  // namespace qv
