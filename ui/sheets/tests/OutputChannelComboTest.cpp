/*
 * Fills the combo from a channel set and checks that the selected id follows the channel's number,
 * not its row, and is -1 when nothing is selected.
 */
#include "ui/sheets/OutputChannelCombo.h"

#include <gtest/gtest.h>

#include "estimation/output/OutputChannel.h"
#include "estimation/output/OutputManager.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/ShellTestSupport.h"

namespace qv {
namespace {

// The combo lists the channels that have files, by name, with their numbers as item data;
// what the user picks is the number the sheet writes.
TEST(OutputChannelCombo, ListsChannelsInUseAndAnswersThePickedNumber) {
  test::ScratchFolder folder{"qv-channel-combo"};
  test::ShellPrompter prompter;
  OutputChannelSet channels(prompter, DesktopServices{}, folder.path());
  ASSERT_EQ(channels.AddFileChannel(kHtmlOutput, "Web Browser Output"), 1);
  ASSERT_EQ(channels.AddFileChannel(kSpreadsheetOutput, "Spreadsheet Output"), 2);
  ASSERT_EQ(channels.AddFileChannel(kPlainTextOutput, "Plain Text Output"), 3);
  // Removing channel 2 leaves numbers 1 and 3 in rows 0 and 1. At row 1 the expected answer is 3,
  // so a combo that returned its row plus one would give 2 and fail.
  ASSERT_EQ(channels.RemoveChannel(2), 0);

  OutputChannelCombo combo;
  combo.Fill(channels);
  ASSERT_EQ(combo.count(), 2);
  EXPECT_EQ(combo.itemText(0).toStdString(), "Web Browser Output");
  EXPECT_EQ(combo.itemText(1).toStdString(), "Plain Text Output");
  EXPECT_EQ(combo.currentIndex(), 0);
  EXPECT_EQ(combo.GetSelectedId(), 1);
  combo.setCurrentIndex(1);
  EXPECT_EQ(combo.GetSelectedId(), 3);
  combo.setCurrentIndex(-1);
  EXPECT_EQ(combo.GetSelectedId(), -1);
}

TEST(OutputChannelCombo, WithoutChannelsNothingIsSelected) {
  test::ScratchFolder folder{"qv-channel-combo"};
  test::ShellPrompter prompter;
  OutputChannelSet channels(prompter, DesktopServices{}, folder.path());
  OutputChannelCombo combo;
  combo.Fill(channels);
  EXPECT_EQ(combo.count(), 0);
  // With no rows there is no current item, and -1 cannot be mistaken for a channel, as numbering
  // starts at 1 in the test above.
  EXPECT_EQ(combo.GetSelectedId(), -1);
}

}  // namespace
}  // namespace qv
