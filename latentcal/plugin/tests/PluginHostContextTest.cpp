#include "latentcal/plugin/PluginHostContext.h"

#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

#include "app/RunLists.h"
#include "estimation/output/OutputManager.h"
#include "numerics/Table.h"
#include "tests/support/ShellTestSupport.h"

namespace qv {
namespace {

TEST(PluginHostContext, OpenWindowsAndOutput) {
  test::ShellPrompter prompter;
  test::ShellChooser chooser;
  OutputManager output(prompter, chooser, DesktopServices{});
  OpenDialogList windows;
  RunLists pending(nullptr);
  PluginHostContext host;
  EXPECT_FALSE(host.IsBound());
  host.Bind(&windows, &output, &pending);
  EXPECT_EQ(host.GetOutputManager(), &output);
  EXPECT_EQ(host.GetPendingRuns(), &pending);

  const int a = 1, b = 2;
  host.AddOpenSheet(&a);
  host.AddOpenSheet(&b);
  host.AddOpenSheet(&a);
  EXPECT_EQ(windows, (OpenDialogList{&a, &b, &a}));
  host.RemoveOpenSheet(&a);
  EXPECT_EQ(windows, (OpenDialogList{&b, &a}));
  EXPECT_TRUE(host.FindOpenSheet(&a));
  host.RemoveOpenSheet(&a);
  host.RemoveOpenSheet(&a);
  EXPECT_FALSE(host.FindOpenSheet(&a));
  EXPECT_EQ(windows, (OpenDialogList{&b}));

  // A channel that is not there cannot be written.
  Table table(1, 1);
  host.WriteToOutputFile(table, 99);
  EXPECT_EQ(prompter.messages, std::vector<std::string>{"Unable to write to specified output file"});
}

}  // namespace
}  // namespace qv
