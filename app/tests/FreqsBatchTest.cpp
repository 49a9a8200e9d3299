#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/tests/BatchFixtures.h"
#include "app/tests/BatchTestSupport.h"
#include "tests/support/ScratchFolder.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// The built program on a batch file whose PROC FREQ crosstabs the batch
// dataset. The dataset's G is 1, 1, 2, 2 with weights X = 10, 20, 30, 40: row
// proportions 0.3 and 0.7. Without strata or clusters each record is its own
// PSU of one stratum; the proportion's linearised scores w (I - 0.3) / 100 are
// 0.07, 0.14, -0.09, -0.12, so its variance is 4/3 x (0.07^2 + 0.14^2 + 0.09^2
// + 0.12^2) = 0.0626667 and its standard error 0.2503 (worked by hand).
TEST(FreqsBatch, ProcFreqWritesItsTable) {
  test::ScratchFolder folder{"qv-freqs-batch"};
  ASSERT_TRUE(test::WriteBatchDataset(folder / "data.qv"));
  folder.Add("freq.bat",
             "USE \"data.qv\"\nPROC NAME = FREQ DEPENDENT = G "
             "WEIGHTVAR = X OUTPUT \"out.htm\"\n");
  const std::string command =
      "cd '" + folder.path().string() + "' && '" + std::string(QV_PROGRAM_PATH) + "' 'freq.bat' >out.txt 2>err.txt";
  const int raw = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 0);
  const auto messages = test::ProcessorMessages(test::ReadLogRows(folder / "freq_log.htm"));
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back(), "1|Running model Robust Frequencies and Crosstabs");
  ASSERT_TRUE(fs::exists(folder / "out.htm"));
  const std::string html = test::ReadFileText(folder / "out.htm");
  for (const char* text : {"Robust Frequencies and Crosstabs", "---", "All", "Weighted N", "Row Percent", "se", "0.300",
                           "0.700", "0.2503", "100"}) {
    EXPECT_NE(html.find(text), std::string::npos) << text << "\n" << html;
  }
}

}  // namespace
}  // namespace qv
