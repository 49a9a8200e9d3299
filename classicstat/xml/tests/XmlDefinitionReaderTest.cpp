#include "classicstat/xml/XmlDefinitionReader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "classicstat/analysis/AnalysisSpec.h"
#include "classicstat/xml/XmlValues.h"
#include "classicstat/xml/tests/DefinitionFixture.h"
#include "data/database/EADDatabase.h"
#include "tests/support/OutputTestSupport.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using test::DefinitionFolder;
using test::Replaced;

std::vector<std::string> ItemNames(const AnalysisForm& form) {
  std::vector<std::string> names;
  for (int i = 0; i < form.GetItemCount(); ++i) names.push_back(form.GetItem(i).GetVariableName());
  return names;
}

TEST(XmlDefinitionReader, FullModeReadsTheInstrumentAndItsData) {
  DefinitionFolder dir;
  const fs::path file = dir.WriteInstrument();
  AnalysisSpec spec(nullptr);
  XmlDefinitionReader reader;
  ASSERT_EQ(reader.Read(&spec, file, true), 0) << reader.GetStatusText(0);

  EXPECT_EQ(spec.instrumentId, "MATH8");
  EXPECT_EQ(spec.adminPeriod, "2024");
  EXPECT_EQ(spec.GetAdminId(), "MATH8::2024");
  EXPECT_EQ(spec.creator, "Assessment unit");
  EXPECT_EQ(spec.description, "Spring field test");
  // Paths stay as the document wrote them; the data were found beside the definition.
  EXPECT_EQ(spec.xmlOutputFile, "results/instrument-results.xml");
  EXPECT_EQ(spec.dataFile, "instrument.qv");
  EXPECT_EQ(spec.dataSourceType, "qv");
  EXPECT_EQ(spec.dataId, "SAMPLE-A");
  ASSERT_NE(spec.GetDatabase(), nullptr);
  EXPECT_EQ(spec.GetDatabase()->GetRecordCount(), 309);

  // Forms in document order, items in position order; names upper-cased and bound.
  ASSERT_EQ(spec.Forms().GetCount(), 2);
  const AnalysisForm& first = spec.Forms().GetForm(0);
  EXPECT_EQ(first.GetName(), "Form 1");
  EXPECT_EQ(ItemNames(first), (std::vector<std::string>{"M1", "M2", "M3", "C1", "C2"}));
  EXPECT_EQ(ItemNames(spec.Forms().GetForm(1)), (std::vector<std::string>{"M1", "M4", "M5", "C3"}));
  const AnalysisItem& m1 = first.GetItem(0);
  EXPECT_EQ(m1.GetItemId(), "M1-ID");
  EXPECT_EQ(m1.GetVariableIndex(), test::kM1);
  EXPECT_EQ(m1.GetFormIndex(), 0);
  EXPECT_TRUE(m1.IsMC());
  EXPECT_EQ(m1.GetCodeStart(), 1);
  EXPECT_EQ(m1.GetCodeCount(), 4);
  EXPECT_EQ(m1.GetCorrectCode(), 2);
  const AnalysisItem& c2 = first.GetItem(4);
  EXPECT_FALSE(c2.IsMC());
  EXPECT_EQ(c2.GetPosition(), 4);
  EXPECT_EQ(c2.GetCodeCount(), 3);
  // A CR item without a correct code gets 0; absent codes keep their defaults.
  EXPECT_EQ(first.GetItem(3).GetCorrectCode(), 0);
  EXPECT_EQ(first.GetItem(1).GetOmitCode(), 8);
  EXPECT_EQ(first.GetItem(1).GetNotPresentedCode(), 9);
  const AnalysisItem& m4 = spec.Forms().GetForm(1).GetItem(1);
  EXPECT_TRUE(m4.IsExcluded());
  EXPECT_EQ(m4.GetExclusionText(), "User excluded item");

  // Design and groups, upper-cased and bound to the loaded data.
  EXPECT_EQ(spec.GetStrataVariable().name, "STRATUM");
  EXPECT_EQ(spec.GetStrataVariable().index, test::kStratum);
  EXPECT_EQ(spec.GetPsuVariable().index, test::kPsu);
  EXPECT_EQ(spec.GetWeightVariable().index, test::kWeight);
  ASSERT_EQ(spec.GetPopulationGroupCount(), 1);
  EXPECT_EQ(spec.GetPopulationGroupName(0), "GROUP");
  EXPECT_TRUE(spec.difRequested);
  EXPECT_TRUE(spec.GetDifStratifier().name.empty());

  const AnalysisOptions& o = spec.options;
  EXPECT_TRUE(o.mark && o.percent && o.adjPolyserial && o.polyserial && o.difResponseFrequencies);
  EXPECT_FALSE(o.excludeDistractorUnused);
  EXPECT_EQ(o.notReached, 1);
  EXPECT_EQ(o.otherCodes, 0);
  EXPECT_TRUE(o.excludeBelow.on);
  EXPECT_EQ(o.excludeBelow.value, 3.0);
  EXPECT_EQ(o.excludeLowPolyserial.value, 0.2);
  // An option that is not there is off.
  EXPECT_FALSE(o.collapseOnDif.on);
  EXPECT_EQ(o.collapseOnDif.value, 1.0);
  EXPECT_EQ(o.rawScoreStrata, 4);
  EXPECT_EQ(o.smdBC, 0.25);
  EXPECT_FALSE(spec.winstepsOutput);
}

TEST(XmlDefinitionReader, DefinitionOnlyModeLoadsNothingAndChecksNoFiles) {
  DefinitionFolder dir;
  // No admin element, and output folders that do not exist: in definition-only mode
  // that is no fault.
  std::string text = Replaced(test::InstrumentDefinitionText(), "results/", "nowhere/");
  text = Replaced(text, "<genatt name=\"adminperiod\" value=\"2024\"/>", "");
  const fs::path file = dir.Write("def.xml", text);
  AnalysisSpec spec(nullptr);
  spec.adminPeriod = "kept";
  XmlDefinitionReader reader;
  ASSERT_EQ(reader.Read(&spec, file, false), 0);
  EXPECT_EQ(spec.adminPeriod, "kept");
  EXPECT_EQ(spec.GetDatabase(), nullptr);
  EXPECT_EQ(spec.dataFile, "instrument.qv");
  EXPECT_EQ(spec.Forms().GetCount(), 2);
  EXPECT_EQ(spec.Forms().GetForm(0).GetItem(0).GetVariableIndex(), -1);
  EXPECT_FALSE(fs::exists(dir / "nowhere"));

  // A data file that is not there leaves the data source as it was.
  AnalysisSpec other(nullptr);
  other.dataFile = "before.qv";
  const fs::path missing = dir.Write("missing.xml", Replaced(text, "findin=\"instrument.qv\"", "findin=\"gone.qv\""));
  ASSERT_EQ(reader.Read(&other, missing, false), 0);
  EXPECT_EQ(other.dataFile, "before.qv");
  EXPECT_TRUE(other.dataId.empty());
}

// Every status code, from a definition that differs from the instrument's in one place
// (or from a file that is not one).
struct StatusCase {
  const char* name;
  int status;
  std::function<std::string(std::string)> edit;
  bool loadData = true;
  const char* message = nullptr;  // the start of the message, when it says more
};

std::string Edit(std::string text, std::string_view from, std::string_view to) { return Replaced(std::move(text), from, to); }

std::vector<StatusCase> StatusCases() {
  const auto edit = [](std::string from, std::string to) {
    return [from, to](std::string text) { return Edit(std::move(text), from, to); };
  };
  return {
      {"whole", 0, [](std::string t) { return t; }},
      {"not well-formed", -4, edit("</qapassmnt>", ""), true, "Parse Error\nLine "},
      {"item without variable", -5, edit("id=\"M2-ID\" varname=\"M2\"", "id=\"M2-ID\" varname=\"\"")},
      {"design variable missing", -6, edit("\"weight\" value=\"w\"", "\"weight\" value=\"wt\""), true,
       "weight variable specified but not found on dataset: WT"},
      {"item variable missing", -6, edit("varname=\"M5\"", "varname=\"m9\""), true, "M9,"},
      {"item without id", -7, edit("id=\"M5-ID\" varname", "id=\"\" varname")},
      {"undeclared item", -8, edit("<formitem id=\"M4-ID\"", "<formitem id=\"M9-ID\""), true,
       "Putative item unknown M9-ID"},
      {"bank reference missing", -17, edit("<responsebankref id=\"SAMPLE-A\"/>", "")},
      {"no bank of that id", -17, edit("<responsebankref id=\"SAMPLE-A\"/>", "<responsebankref id=\"B\"/>")},
      {"no data file", -17, edit("findin=\"instrument.qv\"", "findin=\"\"")},
      {"no data type", -18, edit("sourcetype=\"qv\"", "sourcetype=\"\"")},
      {"data file not there", -19, edit("findin=\"instrument.qv\"", "findin=\"gone.qv\""), true, "Unable to open file "},
      {"unknown data type", -20, edit("sourcetype=\"qv\"", "sourcetype=\"SAV\"")},
      {"position not given", -21, edit("id=\"M5-ID\" position=\"2\"", "id=\"M5-ID\" position=\"abc\""), true,
       "Each formitem must specify order. M5-ID did not."},
      {"position 00", -21, edit("id=\"M5-ID\" position=\"2\"", "id=\"M5-ID\" position=\"00\""), false},
      {"item type", -21, edit("value=\"mc\"", "value=\"TF\""), false,
       "Invalid item type <genatt name='type' value='...'/>, or none specified: TF"},
      {"MC without key", -21, edit("<genatt name=\"correctcode\" value=\"2\"/>\n        </statentity>\n        <statentity "
                                   "type=\"item\" id=\"M2-ID\"",
                                   "</statentity>\n        <statentity type=\"item\" id=\"M2-ID\""),
       false, "correctcode not specified for MC item M1-ID"},
      {"valid codes not given", -21, edit("<genatt name=\"validcodes\" value=\"3\"/>", ""), false,
       "validcodes not specified for item C2-ID"},
      {"code start not given", -21, edit("<genatt name=\"codestart\" value=\" 1 \"/>", ""), false,
       "codestart not specified for item M3-ID"},
      {"too many codes", -21, edit("<genatt name=\"validcodes\" value=\"3\"/>", "<genatt name=\"validcodes\" value=\"2000000000\"/>"),
       false, "codes out of range for item C2-ID"},
      {"bad threshold", -22, edit("\"excludelowpolyserial\" value=\"0.2\"", "\"excludelowpolyserial\" value=\"high\""), false,
       "Bad Parameter value for excludelowpolyserial"},
      {"bad collapse", -22, edit("\"collapseonpdif\" value=\"0.05\"", "\"collapseonpdif\" value=\"often\""), false,
       "Bad Parameter value for collapseonpdif"},
      {"one SMD cut", -22, edit("<analysisoption name=\"smdbc\" value=\"0.25\"/>", ""), false,
       "Bad Parameter value for smdcuts: 0.17 or "},
      {"bad delta cut", -22, edit("\"deltaab\" value=\"1.0\"", "\"deltaab\" value=\"x\""), false,
       "Bad Parameter value for deltacuts: x or 1.5"},
      {"no forms", -23, [](std::string t) {
         const std::size_t from = t.find("<form id=\"Form 1\">");
         const std::size_t to = t.find("</instrument>");
         return t.erase(from, to - from);
       }},
      {"no output file", -24, edit("<genatt name=\"xmloutputfile\" value=\"results/instrument-results.xml\"/>", "")},
      {"empty output file", -24, edit("value=\"results/instrument-results.xml\"", "value=\"\"")},
      {"output folder missing", -25, edit("value=\"results/instrument-results.xml\"", "value=\"nowhere/r.xml\"")},
      {"no data id", -26, [](std::string t) {
         return Edit(Edit(std::move(t), "<responsebankref id=\"SAMPLE-A\"/>", "<responsebankref id=\"\"/>"),
                     "sourcetype=\"qv\" id=\"SAMPLE-A\"", "sourcetype=\"qv\" id=\"\"");
       }},
      {"no admin period", -27, edit("name=\"adminperiod\" value=\"2024\"", "name=\"adminperiod\" value=\"\"")},
      {"no instrument id", -28, edit("<instrument id=\"MATH8\">", "<instrument>")},
      {"Winsteps file not writable", -29, [](std::string t) {
         t = Edit(std::move(t), "\"winstepsoutput\" value=\"NO\"", "\"winstepsoutput\" value=\"yes\"");
         t = Edit(std::move(t), "\"winstepsconfile\" value=\"\"", "\"winstepsconfile\" value=\"nowhere/w.con\"");
         return Edit(std::move(t), "\"winstepsdatfile\" value=\"\"", "\"winstepsdatfile\" value=\"results/w.dat\"");
       }},
      {"one Winsteps file", -30, [](std::string t) {
         t = Edit(std::move(t), "\"winstepsoutput\" value=\"NO\"", "\"winstepsoutput\" value=\"YES\"");
         t = Edit(std::move(t), "<analysisoption name=\"winstepsconfile\" value=\"\"/>", "");
         return Edit(std::move(t), "\"winstepsdatfile\" value=\"\"", "\"winstepsdatfile\" value=\"results/w.dat\"");
       }},
  };
}

TEST(XmlDefinitionReader, EachStatusComesFromItsDefinition) {
  DefinitionFolder dir;
  for (const StatusCase& c : StatusCases()) {
    SCOPED_TRACE(c.name);
    const fs::path file = dir.Write("case.xml", c.edit(test::InstrumentDefinitionText()));
    AnalysisSpec spec(nullptr);
    XmlDefinitionReader reader;
    const int status = reader.Read(&spec, file, c.loadData);
    EXPECT_EQ(status, c.status) << reader.GetStatusText(status);
    if (c.message != nullptr) {
      EXPECT_EQ(reader.GetMessage().rfind(c.message, 0), 0u) << reader.GetMessage();
    }
    // The status text follows the message on a line of its own.
    EXPECT_EQ(reader.GetStatusText(status), reader.GetMessage() + "\n" + std::string(XmlDefinitionReader::StatusText(status)));
  }
  // No check of an output file made one.
  EXPECT_FALSE(fs::exists(dir / "nowhere"));
  EXPECT_FALSE(fs::exists(dir / "results" / "instrument-results.xml"));
  EXPECT_FALSE(fs::exists(dir / "results" / "w.dat"));
}

TEST(XmlDefinitionReader, StatusesThatNeedNoDefinition) {
  DefinitionFolder dir;
  XmlDefinitionReader reader;
  AnalysisSpec spec(nullptr);
  // -1: the items and forms check out, but there is no specification to fill.
  EXPECT_EQ(reader.Read(nullptr, dir.WriteInstrument(), true), -1);
  // -3: no such file; the message names it.
  const fs::path gone = dir / "gone.xml";
  EXPECT_EQ(reader.Read(&spec, gone, false), -3);
  EXPECT_EQ(reader.GetStatusText(-3), "Unable to open file " + gone.string() + "\n(-3) can't access or read xml file");
  // Texts of the table, and of codes outside it.
  EXPECT_EQ(XmlDefinitionReader::StatusText(0), "(0) all is well");
  EXPECT_EQ(XmlDefinitionReader::StatusText(-2), "(-2) problem starting DOM DLL\t");
  EXPECT_EQ(XmlDefinitionReader::StatusText(-4), "(-4)  parse error--check message for details");
  EXPECT_EQ(XmlDefinitionReader::StatusText(-11), "(-11) can't open temp file or unsufficient memory.");
  EXPECT_EQ(XmlDefinitionReader::StatusText(-30), "(-30) Winsteps requested, but winsteps files not both specified");
  EXPECT_EQ(XmlDefinitionReader::StatusText(-31), "Unknown error code");
  EXPECT_EQ(XmlDefinitionReader::StatusText(1), "Unknown error code");
}

TEST(XmlDefinitionReader, DataFilesOfTheOtherTypesThatCannotBeRead) {
  DefinitionFolder dir;
  test::WriteText(dir / "not-data.bin", "this is no data file of any kind\n");
  std::filesystem::copy_file(test::TestDataPath("reader-faults/spss/wrongdata-count-zero-with-cases.sav"),
                             dir / "broken.sav");
  // A dictionary whose data file holds a zero byte in a line, and one that is no
  // dictionary.
  test::WriteText(dir / "zero.dct", "FILE = \"zero.dat\"\nVARIABLES X 1-2 TYPE = B\n");
  test::WriteText(dir / "zero.dat", std::string("12\n3\0\n", 6));
  test::WriteText(dir / "broken.dct", "VARIABLES = = =\n");
  struct Case {
    const char* file;
    const char* type;
    int status;
  };
  for (const Case& c : {Case{"not-data.bin", "SPSS", -12}, Case{"broken.sav", "spss", -13},
                        Case{"not-data.bin", "SASTRANSPORT", -15}, Case{"not-data.bin", "QV", -16},
                        Case{"zero.dct", "QVDCT", -9}, Case{"broken.dct", "qvdct", -10}}) {
    SCOPED_TRACE(std::string(c.file) + " " + c.type);
    std::string text = Replaced(test::InstrumentDefinitionText(), "findin=\"instrument.qv\"",
                                std::string("findin=\"") + c.file + "\"");
    text = Replaced(text, "sourcetype=\"qv\"", std::string("sourcetype=\"") + c.type + "\"");
    AnalysisSpec spec(nullptr);
    XmlDefinitionReader reader;
    EXPECT_EQ(reader.Read(&spec, dir.Write("case.xml", text), true), c.status);
  }
}

TEST(XmlDefinitionReader, ItemsAreFoundByComparingIdsNeverByExpression) {
  DefinitionFolder dir;
  // An id that would end a quoted XPath literal and add a predicate of its own.
  const std::string id = "M5' or @id='M1-ID";
  std::string text = Replaced(test::InstrumentDefinitionText(), "\"M5-ID\"", "\"" + std::string("M5&apos; or @id=&apos;M1-ID") + "\"");
  AnalysisSpec spec(nullptr);
  XmlDefinitionReader reader;
  ASSERT_EQ(reader.Read(&spec, dir.Write("quotes.xml", text), true), 0) << reader.GetStatusText(0);
  const AnalysisItem& item = spec.Forms().GetForm(1).GetItem(2);
  EXPECT_EQ(item.GetItemId(), id);
  EXPECT_EQ(item.GetVariableName(), "M5");
  EXPECT_EQ(item.GetCorrectCode(), 2);
}

TEST(XmlDefinitionReader, EdgeCasesOfTheDocument) {
  DefinitionFolder dir;
  XmlDefinitionReader reader;
  std::string base = test::InstrumentDefinitionText();
  {
    // The later declaration of an id gives the map its name, the first one the item.
    std::string text = Replaced(base, "<statentity type=\"popgroup\"",
                                "<statentity type=\"item\" id=\"M1-ID\" varname=\"NOSUCH\"/><statentity type=\"popgroup\"");
    AnalysisSpec spec(nullptr);
    ASSERT_EQ(reader.Read(&spec, dir.Write("twice.xml", text), false), 0);
    EXPECT_EQ(spec.Forms().GetForm(0).GetItem(0).GetVariableName(), "M1");
  }
  {
    // Two items of one form at one position keep their document order; "0" is a position.
    std::string text = Replaced(base, "id=\"M4-ID\" position=\"1\"", "id=\"M4-ID\" position=\"0\"");
    AnalysisSpec spec(nullptr);
    ASSERT_EQ(reader.Read(&spec, dir.Write("same.xml", text), false), 0);
    EXPECT_EQ(ItemNames(spec.Forms().GetForm(1)), (std::vector<std::string>{"M1", "M4", "M5", "C3"}));
  }
  {
    // "excludebelow" no turns the exclusion off; a later option of one name wins;
    // treatments of other values leave the field; rawscorestrata is cut toward zero.
    std::string text = Replaced(base, "\"excludebelow\" value=\"3\"", "\"excludebelow\" value=\"no\"");
    text = Replaced(text, "\"rawscorestrata\" value=\"4\"", "\"rawscorestrata\" value=\"6.9\"");
    text = Replaced(text, "\"notreached\" value=\"ASNOTPRESENTED\"", "\"notreached\" value=\"sometimes\"");
    text = Replaced(text, "<analysisoption name=\"alpha\" value=\"0.05\"/>",
                    "<analysisoption name=\"alpha\" value=\"0.05\"/><analysisoption name=\"alpha\" value=\"0.1\"/>");
    AnalysisSpec spec(nullptr);
    spec.options.notReached = 0;
    ASSERT_EQ(reader.Read(&spec, dir.Write("options.xml", text), false), 0);
    EXPECT_FALSE(spec.options.excludeBelow.on);
    EXPECT_EQ(spec.options.excludeBelow.value, 0.0);
    EXPECT_EQ(spec.options.rawScoreStrata, 6);
    EXPECT_EQ(spec.options.notReached, 0);
    EXPECT_EQ(spec.options.alpha, 0.1);
  }
  {
    // Without population groups there is no DIF; groups add to those already there.
    std::string text = Replaced(base, "<statentity type=\"popgroup\" id=\"GROUP\" varname=\" group, \"/>", "");
    AnalysisSpec spec(nullptr);
    ASSERT_EQ(reader.Read(&spec, dir.Write("nogroups.xml", text), false), 0);
    EXPECT_FALSE(spec.difRequested);
    spec.AddPopulationGroup("PSU");
    ASSERT_EQ(reader.Read(&spec, dir.Write("groups.xml", base), false), 0);
    EXPECT_EQ(spec.GetPopulationGroupCount(), 2);
    EXPECT_EQ(spec.GetPopulationGroupName(1), "GROUP");
  }
}

TEST(XmlDefinitionReader, ChoosingAFileAsksAgainWhileItCannotBeRead) {
  DefinitionFolder dir;
  const fs::path good = dir.WriteInstrument();
  test::RecordingChooser chooser({dir / "gone.xml", good});
  test::ScriptedPrompter prompter;
  const auto chosen = XmlDefinitionReader::ChooseXmlFile(chooser, prompter);
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(*chosen, good);
  ASSERT_EQ(prompter.messages.size(), 1u);
  EXPECT_EQ(prompter.messages[0], "Unable to open file " + (dir / "gone.xml").string() + ".  Try again?");
  EXPECT_EQ(chooser.titles[0], "Read Item Analysis Specification from XML file");
  test::RecordingChooser cancel;
  EXPECT_FALSE(XmlDefinitionReader::ChooseXmlFile(cancel, prompter).has_value());
}

TEST(XmlValues, IntegerAndRealForms) {
  struct IntCase {
    const char* text;
    int value;
    bool given;
  };
  for (const IntCase& c : {IntCase{"0", 0, true}, IntCase{" 0.0 ", 0, true}, IntCase{"00", 0, false},
                           IntCase{"abc", 0, false}, IntCase{"", 0, false}, IntCase{" 12 ", 12, true},
                           IntCase{"7th", 7, true}, IntCase{"-3", -3, true}, IntCase{"+4", 4, true},
                           IntCase{"99999999999", 0, false}}) {
    SCOPED_TRACE(c.text);
    const auto read = xml_values::ReadInteger(c.text);
    EXPECT_EQ(read.value, c.value);
    EXPECT_EQ(read.given, c.given);
  }
  struct RealCase {
    const char* text;
    double value;
    bool given;
  };
  for (const RealCase& c : {RealCase{"0", 0.0, true}, RealCase{"0.00", 0.0, true}, RealCase{".", 0.0, true},
                            RealCase{"", 0.0, true}, RealCase{"no", 0.0, false}, RealCase{" 0.25 ", 0.25, true},
                            RealCase{"3abc", 3.0, true}, RealCase{"-1.5e1", -15.0, true}, RealCase{"+.5", 0.5, true},
                            RealCase{"0e5", 0.0, false}, RealCase{"nan", 0.0, false}, RealCase{"1e999", 0.0, false}}) {
    SCOPED_TRACE(c.text);
    const auto read = xml_values::ReadReal(c.text);
    EXPECT_EQ(read.value, c.value);
    EXPECT_EQ(read.given, c.given);
  }
  EXPECT_EQ(xml_values::Real(0.05), "0.050000");
  EXPECT_EQ(xml_values::Real(std::numeric_limits<double>::quiet_NaN()), "-99999.990000");
  EXPECT_EQ(xml_values::PaddedInteger(9, 3, true), "009");
  EXPECT_EQ(xml_values::PaddedInteger(-5, 3, true), "-05");
  EXPECT_EQ(xml_values::PaddedInteger(1234, 3, true), "1234");
  EXPECT_EQ(xml_values::PaddedInteger(42, 10, false), "        42");
  EXPECT_EQ(xml_values::Upper(xml_values::TrimName(" gender, ")), "GENDER");
}

}  // namespace
}  // namespace qv
