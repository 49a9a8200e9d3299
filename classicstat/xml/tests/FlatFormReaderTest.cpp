#include "classicstat/xml/FlatFormReader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "classicstat/analysis/AnalysisSpec.h"
#include "classicstat/xml/tests/DefinitionFixture.h"
#include "data/database/EADDatabase.h"
#include "tests/support/DatabaseTestSupport.h"
#include "tests/support/OutputTestSupport.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// Every text of the table, one cell a line.
std::string TableText(Table& table) {
  std::string text;
  for (int r = 0; r < table.GetRowCount(); ++r) {
    for (int c = 0; c < 2; ++c) {
      const TableCell* cell = table.GetRow(r).GetCellIfExists(c);
      if (cell == nullptr || cell->IsEmpty()) continue;
      text += cell->GetKind() == CellKind::kText ? cell->GetText() : std::to_string(static_cast<int>(cell->GetValue()));
      text += '\n';
    }
  }
  return text;
}

class FlatForms : public ::testing::Test {
 protected:
  FlatForms() : db_(test::MakeValueDatabase({"ITEM1", "ITEM2", "ITEM3", "ITEM4", "ITEM5"}, {{1, 2, 3, 4, 0}})) {
    reader_.SetErrorOutput([this](Table& table) { shown_.push_back(TableText(table)); });
  }

  int Read(const std::string& text, bool withDatabase = true) {
    test::WriteText(folder_ / "forms.csv", text);
    return reader_.ReadFile(withDatabase ? db_.get() : nullptr, forms_, folder_ / "forms.csv");
  }
  std::string Log() { return TableText(reader_.GetErrorTable()); }

  test::ScratchFolder folder_{"qv-flat-forms"};
  std::unique_ptr<CEADDatabase> db_;
  FlatFormReader reader_;
  FormList forms_;
  std::vector<std::string> shown_;
};

const char kTwoForms[] =
    "instrument = T1\n"
    "forms = 2 a B\n"
    "ITEM1 I1 0 MC 4 1 2 9 8\n"
    "ITEM2 I2 0 CR 3 0 0 9 8\n"
    "ITEM3 I3 1 MC 4 1 4 7 6\n"
    "ITEM4 I4 1 mc 4 1 0 9 8\n";

TEST_F(FlatForms, AFileOfTwoFormsIsRead) {
  ASSERT_EQ(Read(kTwoForms), 0) << Log();
  EXPECT_EQ(reader_.GetInstrumentId(), "T1");
  ASSERT_EQ(forms_.GetCount(), 2);
  EXPECT_EQ(forms_.GetForm(0).GetName(), "A");
  EXPECT_EQ(forms_.GetForm(1).GetName(), "B");
  const AnalysisItem& first = forms_.GetForm(0).GetItem(0);
  EXPECT_EQ(first.GetVariableName(), "ITEM1");
  EXPECT_EQ(first.GetVariableIndex(), 0);
  EXPECT_EQ(first.GetItemId(), "I1");
  EXPECT_EQ(first.GetFormIndex(), 0);
  EXPECT_TRUE(first.IsMC());
  EXPECT_EQ(first.GetCodeCount(), 4);
  EXPECT_EQ(first.GetCodeStart(), 1);
  EXPECT_EQ(first.GetCorrectCode(), 2);
  EXPECT_EQ(first.GetNotPresentedCode(), 9);
  EXPECT_EQ(first.GetOmitCode(), 8);
  // A CR item's key is a placeholder, 0 accepted; an MC key of 0 is accepted too.
  EXPECT_FALSE(forms_.GetForm(0).GetItem(1).IsMC());
  EXPECT_EQ(forms_.GetForm(1).GetItem(1).GetCorrectCode(), 0);
  EXPECT_EQ(forms_.GetForm(1).GetItem(0).GetNotPresentedCode(), 7);
  EXPECT_TRUE(shown_.empty());
  // Without a database any name is taken, unbound.
  ASSERT_EQ(Read(std::string(kTwoForms) + "NOSUCH I9 0 MC 4 1 2 9 8\n", false), 0);
  EXPECT_EQ(forms_.GetForm(0).GetItem(2).GetVariableIndex(), -1);
}

// Each broken file is rejected with its message, leaves no forms, and shows its log
// with the help text.
struct RejectCase {
  const char* name;
  std::string text;
  std::string message;
};

TEST_F(FlatForms, BrokenFilesAreRejectedWithTheirMessages) {
  const std::string head = "instrument = T1\nforms = 2 A B\n";
  const std::string form0 = "ITEM1 I1 0 MC 4 1 2 9 8\nITEM2 I2 0 CR 3 0 0 9 8\n";
  const std::vector<RejectCase> cases = {
      {"one item on form 1", head + form0 + "ITEM3 I3 1 MC 4 1 4 9 8\n", "Form 1 has fewer than 2 items.  Can't do that."},
      {"key out of range", head + form0 + "ITEM3 I3 1 MC 4 1 5 9 8\nITEM4 I4 1 MC 4 1 2 9 8\n",
       "Line 4: Key is out of range! (key= 5)"},
      {"form beyond the forms", head + form0 + "ITEM3 I3 2 MC 4 1 2 9 8\n",
       "Line 4: Invalid form number 2 (you specified 2 forms)"},
      {"form not a number", head + "ITEM1 I1 X MC 4 1 2 9 8\n", "Line 2: Expecting form identifier (integer), but got X"},
      {"item type", head + "ITEM1 I1 0 TF 4 1 2 9 8\n", "Line 2: Expecting item type, either mc or cr. Got: TF"},
      {"valid codes", head + "ITEM1 I1 0 MC four 1 2 9 8\n",
       "Line 2: Expecting number of valid codes (integer), but got FOUR"},
      {"omit code", head + "ITEM1 I1 0 MC 4 1 2 9 8.5\n", "Line 2: Expecting omitted code (integer), but got 8.5"},
      {"unknown variable", head + "ITEM9 I9 0 MC 4 1 2 9 8\n", "Line 2: Variable name not found ITEM9"},
      {"keyword as variable", head + "LABEL I9 0 MC 4 1 2 9 8\n", "Line 2: Expecting variable name, but got LABEL"},
      {"id twice on a form", head + form0 + "ITEM3 I3 1 MC 4 1 2 9 8\nITEM4 I4 1 MC 4 1 2 9 8\nITEM5 I1 0 MC 4 1 2 9 8\n",
       "Item I1 occurs more than once on form A.  Can't have that."},
      {"no instrument line", "forms = 2 A B\n" + form0 + "ITEM3 I3 1 MC 4 1 2 9 8\nITEM4 I4 1 MC 4 1 2 9 8\n",
       "First line must give instrument id: Instrument = xxx"},
      {"no forms line", "instrument = T1\n" + form0, "Line after Instrument id must tell number of forms: forms = x"},
      {"nothing after the instrument", "instrument = T1\n", "Forms statement (forms = #) not found."},
      {"no form count", "instrument = T1\nforms =", "Number of forms not specified"},
      {"forms without names", "instrument = T1\nforms = 3 A B", "No items specified"},
  };
  for (const RejectCase& c : cases) {
    SCOPED_TRACE(c.name);
    shown_.clear();
    forms_.Create(1);
    EXPECT_EQ(Read(c.text), -1);
    EXPECT_EQ(forms_.GetCount(), 0);
    ASSERT_EQ(shown_.size(), 1u);
    EXPECT_NE(shown_[0].find(c.message), std::string::npos) << shown_[0];
    EXPECT_NE(shown_[0].find("  9. Omit code."), std::string::npos);
  }
}

TEST_F(FlatForms, AnItemIdTwiceOnAFormRejectsTheFileAlsoAsTheLastEntry) {
  const std::string text = std::string(kTwoForms) + "ITEM5 I3 1 MC 4 1 2 9 8";
  EXPECT_EQ(Read(text), -1);
  EXPECT_NE(Log().find("Item I3 occurs more than once on form B.  Can't have that."), std::string::npos);
  EXPECT_EQ(forms_.GetCount(), 0);
  // The same id on two forms is two items.
  EXPECT_EQ(Read(std::string(kTwoForms) + "ITEM5 I3 0 MC 4 1 2 9 8"), 0);
}

TEST_F(FlatForms, EntriesMayRunOverLinesAndAnEntryCutShortIsDropped) {
  // An entry over three lines, two on one line, and a last one the file cuts short.
  const std::string text =
      "instrument = T1\nforms = 1 A\n"
      "ITEM1 I1 0\nMC 4 1\n2 9 8 ITEM2 I2 0 CR 3 0 0 9 8\n"
      "ITEM3 I3 0 MC 4";
  ASSERT_EQ(Read(text), 0) << Log();
  ASSERT_EQ(forms_.GetForm(0).GetItemCount(), 2);
  EXPECT_EQ(forms_.GetForm(0).GetItem(1).GetVariableName(), "ITEM2");
}

TEST_F(FlatForms, CommaSeparatedFieldsWithQuotes) {
  // Commas separate fields; a quoted field keeps its commas, a doubled quote is a quote,
  // and quoted numbers and types count as plain ones.
  const std::string text =
      "instrument,T1\n"
      "forms,2,\"Form, one\",B\n"
      "ITEM1,\"I,1\",0,MC,4,1,2,9,8\n"
      "ITEM2,\"say \"\"two\"\"\",0,\"CR\",\"3\",0,0,9,8\n"
      "\"ITEM3\",I3,1,MC,4,1,4,9,8\n"
      "ITEM4,I4,1,MC,4,1,3,9,8\n";
  ASSERT_EQ(Read(text), 0) << Log();
  EXPECT_EQ(forms_.GetForm(0).GetName(), "Form, one");
  EXPECT_EQ(forms_.GetForm(0).GetItem(0).GetItemId(), "I,1");
  EXPECT_EQ(forms_.GetForm(0).GetItem(1).GetItemId(), "say \"two\"");
  EXPECT_EQ(forms_.GetForm(0).GetItem(1).GetCodeCount(), 3);
  EXPECT_FALSE(forms_.GetForm(0).GetItem(1).IsMC());
  EXPECT_EQ(forms_.GetForm(1).GetItem(0).GetVariableName(), "ITEM3");
  // A message of a later entry still names the line its entry starts on.
  EXPECT_EQ(Read(std::string(text) + "ITEM5,\"I5\",1,MC,4,1,7,9,8\n"), -1);
  EXPECT_NE(Log().find("Line 6: Key is out of range! (key= 7)"), std::string::npos) << Log();
}

TEST_F(FlatForms, ChoosingTheFile) {
  // No dialogs: no file. A file that cannot be read is asked for again.
  EXPECT_EQ(reader_.Read(db_.get(), forms_), -1);
  test::WriteText(folder_ / "good.csv", kTwoForms);
  test::RecordingChooser chooser({folder_ / "missing.csv", folder_ / "good.csv"});
  test::ScriptedPrompter prompter;
  reader_.SetDialogs(&chooser, &prompter);
  EXPECT_EQ(reader_.Read(db_.get(), forms_), 0);
  EXPECT_EQ(forms_.GetCount(), 2);
  EXPECT_EQ(chooser.titles[0], "Read Item Analysis Specification from comma separated file");
  EXPECT_EQ(chooser.extensions[0], "csv");
  EXPECT_EQ(chooser.filters[0], "*.csv");
  ASSERT_EQ(prompter.messages.size(), 1u);
  EXPECT_EQ(prompter.messages[0], "Unable to open file " + (folder_ / "missing.csv").string() + ".  Try again?");
  // Cancelled: no file.
  EXPECT_EQ(reader_.Read(db_.get(), forms_), -1);
  // A file that cannot be opened.
  EXPECT_EQ(reader_.ReadFile(db_.get(), forms_, folder_ / "missing.csv"), -2);
}

}  // namespace
}  // namespace qv
