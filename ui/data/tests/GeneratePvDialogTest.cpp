#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "data/database/DatasetFile.h"
#include "data/database/EADDatabase.h"
#include "procedures/mml/MmlRegressionModel.h"
#include "procedures/mml/tests/MmlRegressionFixture.h"
#include "tests/support/ShellTestSupport.h"
#include "ui/data/GeneratePvDialog.h"

namespace qv {
namespace {

void Type(QLineEdit* edit, const QString& text) {
  edit->selectAll();
  QTest::keyClick(edit, Qt::Key_Backspace);
  QTest::keyClicks(edit, text);
}

// A completed MML regression on the Rasch items of "Reading, Rasch".
struct RaschRun {
  std::unique_ptr<CEADDatabase> db = test::LoadMmlDataset("rasch.dct");
  std::unique_ptr<MmlRegressionModel> run =
      std::make_unique<MmlRegressionModel>(test::MakeMmlRegressionSpec(*db, {21, -5.0, 10.0}, false));
  RaschRun() { EXPECT_EQ(run->Run(), 0) << test::StatusText(*run); }
  std::vector<double> Column(const std::string& name) {
    std::vector<double> out;
    const int v = db->FindVariable(name);
    EXPECT_GE(v, 0) << name;
    for (std::int64_t r = 0; v >= 0 && r < db->GetRecordCount(); ++r) out.push_back(db->GetValue(r, v));
    return out;
  }
};

// OK at once is refused (no count yet) and changes nothing; a count and a seed typed
// draw the values and close the dialog; the same seed in a second dialog draws the same
// values again.
TEST(GeneratePvDialog, DrawsThroughTheRunWithTheSeedTyped) {
  RaschRun r;
  test::ShellPrompter prompter;
  const auto now = static_cast<long long>(std::time(nullptr));
  GeneratePvDialog dialog(*r.run, prompter);
  EXPECT_EQ(dialog.windowTitle().toStdString(), "Plausible Values");
  EXPECT_EQ(dialog.DescriptionLabel()->text().toStdString(), "Reading, Rasch");
  EXPECT_EQ(dialog.RootEdit()->text().toStdString(), "plsvals");
  EXPECT_EQ(dialog.LabelEdit()->text().toStdString(), "Plausible Value");
  EXPECT_EQ(dialog.CountEdit()->text().toStdString(), "0");
  // The seed starts at the time in seconds.
  EXPECT_LE(std::abs(dialog.SeedEdit()->text().toLongLong() - now), 5);
  dialog.show();

  std::vector<std::uint8_t> before;
  SaveDataset(*r.db, before);
  dialog.OkButton()->click();
  EXPECT_EQ(prompter.messages, std::vector<std::string>{"Please enter an integer between 1 and 50."});
  EXPECT_TRUE(dialog.isVisible());
  std::vector<std::uint8_t> after;
  SaveDataset(*r.db, after);
  EXPECT_EQ(after, before);

  prompter.messages.clear();
  // The root holds seven characters.
  Type(dialog.RootEdit(), "readingpv");
  EXPECT_EQ(dialog.RootEdit()->text().toStdString(), "reading");
  Type(dialog.CountEdit(), "2");
  Type(dialog.SeedEdit(), "777");
  dialog.OkButton()->click();
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.Outcome(), PlausibleValuesRules::Outcome::kGenerated);
  EXPECT_TRUE(prompter.messages.empty());
  const std::vector<double> first = r.Column("READING");
  const std::vector<double> second = r.Column("READING0");
  ASSERT_EQ(first.size(), 400u);
  EXPECT_NE(first, second);

  GeneratePvDialog again(*r.run, prompter);
  again.show();
  Type(again.RootEdit(), "again");
  Type(again.CountEdit(), "2");
  Type(again.SeedEdit(), "777");
  again.OkButton()->click();
  EXPECT_EQ(r.Column("AGAIN"), first);
  EXPECT_EQ(r.Column("AGAIN0"), second);
}

}  // namespace
}  // namespace qv
