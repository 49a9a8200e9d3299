#include "classicstat/xml/XmlDefinitionWriter.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "classicstat/analysis/AnalysisSpec.h"
#include "classicstat/analysis/ItemAnalysisModel.h"
#include "classicstat/xml/XmlDefinitionReader.h"
#include "classicstat/xml/XmlValues.h"
#include "classicstat/xml/tests/DefinitionFixture.h"
#include "data/database/EADDatabase.h"
#include "tests/support/Tolerance.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using test::DefinitionFolder;
using test::Replaced;

// Values are written with six decimals.
constexpr test::Tolerance kSixDecimals{0.0, 5.0e-7};

std::string WriteDefinition(const AnalysisSpec& spec) {
  XmlDefinitionWriter writer;
  EXPECT_EQ(writer.Attach(&spec), 0);
  EXPECT_EQ(writer.Build(true), 0) << writer.GetErrorText();
  return writer.GetText();
}

// Every field a definition carries. The correct code of a CR item is a placeholder the
// document does not carry, and a threshold that is off is not written.
void ExpectSameDefinition(const AnalysisSpec& a, const AnalysisSpec& b) {
  EXPECT_EQ(a.instrumentId, b.instrumentId);
  EXPECT_EQ(a.adminPeriod, b.adminPeriod);
  EXPECT_EQ(a.creator, b.creator);
  EXPECT_EQ(a.description, b.description);
  EXPECT_EQ(a.xmlOutputFile, b.xmlOutputFile);
  EXPECT_EQ(a.dataFile, b.dataFile);
  EXPECT_EQ(a.dataSourceType, b.dataSourceType);
  EXPECT_EQ(a.dataId, b.dataId);
  EXPECT_EQ(a.winstepsOutput, b.winstepsOutput);
  EXPECT_EQ(a.winstepsControlFile, b.winstepsControlFile);
  EXPECT_EQ(a.winstepsDataFile, b.winstepsDataFile);
  EXPECT_EQ(a.difRequested, b.difRequested);
  EXPECT_EQ(a.GetStrataVariable().name, b.GetStrataVariable().name);
  EXPECT_EQ(a.GetPsuVariable().name, b.GetPsuVariable().name);
  EXPECT_EQ(a.GetWeightVariable().name, b.GetWeightVariable().name);
  EXPECT_EQ(a.GetDifStratifier().name, b.GetDifStratifier().name);
  ASSERT_EQ(a.GetPopulationGroupCount(), b.GetPopulationGroupCount());
  for (int g = 0; g < a.GetPopulationGroupCount(); ++g) EXPECT_EQ(a.GetPopulationGroupName(g), b.GetPopulationGroupName(g));
  const AnalysisOptions& x = a.options;
  const AnalysisOptions& y = b.options;
  EXPECT_EQ(x.percent, y.percent);
  EXPECT_EQ(x.polyserial, y.polyserial);
  EXPECT_EQ(x.adjPolyserial, y.adjPolyserial);
  EXPECT_EQ(x.distractorPercent, y.distractorPercent);
  EXPECT_EQ(x.distractorPolyserial, y.distractorPolyserial);
  EXPECT_EQ(x.adjDistractorPolyserial, y.adjDistractorPolyserial);
  EXPECT_EQ(x.difResponseFrequencies, y.difResponseFrequencies);
  EXPECT_EQ(x.mark, y.mark);
  EXPECT_EQ(x.notReached, y.notReached);
  EXPECT_EQ(x.otherCodes, y.otherCodes);
  EXPECT_EQ(x.excludeNonModal, y.excludeNonModal);
  EXPECT_EQ(x.excludeDistractorUnused, y.excludeDistractorUnused);
  EXPECT_EQ(x.pctAsRaw, y.pctAsRaw);
  for (const auto& [p, q] : {std::pair{x.excludeBelow, y.excludeBelow}, std::pair{x.excludeLowPolyserial, y.excludeLowPolyserial},
                             std::pair{x.collapseOnPDif, y.collapseOnPDif}, std::pair{x.collapseOnDif, y.collapseOnDif},
                             std::pair{x.excludeDif, y.excludeDif}}) {
    EXPECT_EQ(p.on, q.on);
    if (p.on) {
      EXPECT_EQ(p.value, q.value);
    }
  }
  EXPECT_EQ(x.includeOmits, y.includeOmits);
  EXPECT_EQ(x.continuityCorrection, y.continuityCorrection);
  EXPECT_EQ(x.compareToModalGroup, y.compareToModalGroup);
  EXPECT_EQ(x.modalDistractors, y.modalDistractors);
  EXPECT_EQ(x.includeTertiles, y.includeTertiles);
  EXPECT_EQ(x.rawScoreStrata, y.rawScoreStrata);
  EXPECT_EQ(x.alpha, y.alpha);
  EXPECT_EQ(x.smdAB, y.smdAB);
  EXPECT_EQ(x.smdBC, y.smdBC);
  EXPECT_EQ(x.deltaAB, y.deltaAB);
  EXPECT_EQ(x.deltaBC, y.deltaBC);
  ASSERT_EQ(a.Forms().GetCount(), b.Forms().GetCount());
  for (int f = 0; f < a.Forms().GetCount(); ++f) {
    const AnalysisForm& p = a.Forms().GetForm(f);
    const AnalysisForm& q = b.Forms().GetForm(f);
    EXPECT_EQ(p.GetName(), q.GetName());
    ASSERT_EQ(p.GetItemCount(), q.GetItemCount());
    for (int i = 0; i < p.GetItemCount(); ++i) {
      const AnalysisItem& s = p.GetItem(i);
      const AnalysisItem& t = q.GetItem(i);
      SCOPED_TRACE(s.GetItemId());
      EXPECT_EQ(s.GetItemId(), t.GetItemId());
      EXPECT_EQ(s.GetVariableName(), t.GetVariableName());
      EXPECT_EQ(s.GetVariableIndex(), t.GetVariableIndex());
      EXPECT_EQ(s.GetFormIndex(), t.GetFormIndex());
      EXPECT_EQ(s.GetPosition(), t.GetPosition());
      EXPECT_EQ(s.GetItemType(), t.GetItemType());
      EXPECT_EQ(s.GetCodeCount(), t.GetCodeCount());
      EXPECT_EQ(s.GetCodeStart(), t.GetCodeStart());
      if (s.IsMC()) {
        EXPECT_EQ(s.GetCorrectCode(), t.GetCorrectCode());
      }
      EXPECT_EQ(s.GetOmitCode(), t.GetOmitCode());
      EXPECT_EQ(s.GetNotPresentedCode(), t.GetNotPresentedCode());
      EXPECT_EQ(s.GetExclusionReason(), t.GetExclusionReason());
    }
  }
}

// Definition -> read -> write -> read: the two readings are the same definition, and
// writing the second gives the text the first gave.
TEST(XmlDefinitionWriter, ADefinitionReadWrittenAndReadAgainIsTheSame) {
  for (const bool full : {false, true}) {
    SCOPED_TRACE(full ? "full mode" : "definition only");
    DefinitionFolder dir;
    // Winsteps output on, so that its files travel too.
    std::string text = Replaced(test::InstrumentDefinitionText(), "\"winstepsoutput\" value=\"NO\"",
                                "\"winstepsoutput\" value=\"YES\"");
    text = Replaced(text, "\"winstepsconfile\" value=\"\"", "\"winstepsconfile\" value=\"results/w.con\"");
    text = Replaced(text, "\"winstepsdatfile\" value=\"\"", "\"winstepsdatfile\" value=\"results/w.dat\"");
    AnalysisSpec first(nullptr);
    XmlDefinitionReader reader;
    ASSERT_EQ(reader.Read(&first, dir.Write("first.xml", text), full), 0) << reader.GetStatusText(-1);
    const std::string written = WriteDefinition(first);
    AnalysisSpec second(nullptr);
    ASSERT_EQ(reader.Read(&second, dir.Write("second.xml", written), full), 0) << reader.GetStatusText(-1);
    ExpectSameDefinition(first, second);
    EXPECT_EQ(WriteDefinition(second), written);
  }
}

TEST(XmlDefinitionWriter, TheDocumentAsWritten) {
  DefinitionFolder dir;
  AnalysisSpec spec(nullptr);
  XmlDefinitionReader reader;
  ASSERT_EQ(reader.Read(&spec, dir.WriteInstrument(), false), 0);
  const std::string text = WriteDefinition(spec);
  // A line feed, then the document without a declaration.
  ASSERT_EQ(text.rfind("\n<qapassmnt><itembank/><instrument id=\"MATH8\"><form id=\"Form 1\">"
                       "<formitem id=\"M1-ID\" position=\"0\"/><formitem id=\"M2-ID\" position=\"1\"/>",
                       0),
            0u)
      << text.substr(0, 200);
  EXPECT_NE(text.find("<admin id=\"MATH8::2024\" instrument=\"MATH8\"><genatt name=\"adminperiod\" value=\"2024\"/>"
                      "<responseanalyses><responsebankref id=\"SAMPLE-A\"/><analysisdefs>"
                      "<analysisoption name=\"mark\" value=\"yes\"/>"),
            std::string::npos);
  EXPECT_NE(text.find("<genatt name=\"xmloutputfile\" value=\"results/instrument-results.xml\"/>"
                      "<analysis creator=\"Assessment unit\" description=\"Spring field test\"/></responseanalyses>"
                      "<responsebank findin=\"instrument.qv\" sourcetype=\"qv\" id=\"SAMPLE-A\"/></admin></qapassmnt>"),
            std::string::npos);

  // The options in the writer's order.
  XmlDocument doc;
  ASSERT_TRUE(doc.LoadText(text));
  std::vector<std::string> names;
  std::map<std::string, std::string> values;
  for (const XmlNode& option : doc.Root().SelectNodes("//analysisoption")) {
    names.push_back(option.GetAttributeText("name"));
    values[names.back()] = option.GetAttributeText("value");
  }
  const std::vector<std::string> order = {
      "mark", "notreached", "othercodes", "percent", "adjpolyserial", "adjdistractorpolyserial", "distractorpercent",
      "distractorpolyserial", "polyserial", "diffresponsefrequencies", "excludenonmodal", "excludedistractorunused",
      "pctasraw", "excludebelow", "excludelowpolyserial", "collapseonpdif", "excludedif", "strata", "psu", "weight",
      "includeomits", "continuitycorrection", "comparetomodalgroup", "modaldistractors", "rawscorestrata", "alpha",
      "smdab", "smdbc", "deltaab", "deltabc", "difstratifier", "includetertiles", "winstepsoutput", "winstepsconfile",
      "winstepsdatfile"};
  EXPECT_EQ(names, order);
  EXPECT_EQ(values["excludebelow"], "3.000000");
  EXPECT_EQ(values["notreached"], "ASNOTPRESENTED");
  EXPECT_EQ(values["othercodes"], "ASOMITS");
  EXPECT_EQ(values["winstepsoutput"], "NO");
  EXPECT_EQ(values["rawscorestrata"], "4");

  // An MC item declares its options, then the omit code; the user's exclusion travels.
  const XmlNode m1 = doc.Root().SelectNodes("//analysisdefs/statentity").GetItem(0);
  EXPECT_EQ(m1.GetAttributeText("varname"), "M1");
  std::vector<std::string> codes;
  for (const XmlNode& code : m1.Children("statentity")) codes.push_back(code.GetAttributeText("code") + "/" + code.GetAttributeText("id"));
  EXPECT_EQ(codes, (std::vector<std::string>{"1.000000/1.000000", "2.000000/2.000000", "3.000000/3.000000",
                                             "4.000000/4.000000", "8/omit"}));
  EXPECT_NE(text.find("<statentity type=\"item\" id=\"M4-ID\" varname=\"M4\"><genatt name=\"type\" value=\"MC\"/>"
                      "<genatt name=\"codestart\" value=\"1\"/><genatt name=\"validcodes\" value=\"4\"/>"
                      "<genatt name=\"omitcode\" value=\"8\"/><genatt name=\"notpresentedcode\" value=\"9\"/>"
                      "<genatt name=\"userexclusion\" value=\"TRUE\"/><genatt name=\"correctcode\" value=\"4\"/>"),
            std::string::npos);
  // M1 is on both forms and is declared once.
  EXPECT_EQ(doc.Root().SelectNodes("//analysisdefs/statentity[@type='item']").GetLength(), 8);
  EXPECT_NE(text.find("<statentity id=\"GROUP\" varname=\"GROUP\" type=\"popgroup\"/>"), std::string::npos);
}

TEST(XmlDefinitionWriter, ThresholdsThatAreOffAndFormsThatAreNone) {
  AnalysisSpec spec(nullptr);
  spec.options.excludeBelow.on = false;
  spec.options.excludeDif.on = false;
  const std::string text = WriteDefinition(spec);
  EXPECT_NE(text.find("<analysisoption name=\"excludebelow\" value=\"no\"/>"), std::string::npos);
  EXPECT_EQ(text.find("\"excludedif\""), std::string::npos);
  EXPECT_NE(text.find("<analysisoption name=\"excludelowpolyserial\" value=\"0.200000\"/>"), std::string::npos);
  EXPECT_NE(text.find("<instrument id=\"\"/>"), std::string::npos);
  EXPECT_EQ(text.find("analysisdata"), std::string::npos);
  // Read back: the exclusion is off, a threshold not written is the reader's absent one.
  DefinitionFolder dir;
  AnalysisSpec back(nullptr);
  XmlDefinitionReader reader;
  // Without forms the document is refused, in either mode.
  EXPECT_EQ(reader.Read(&back, dir.Write("noforms.xml", text), false), -23);
}

TEST(XmlDefinitionWriter, AnItemIdOfTwoVariablesIsDeclaredOnceWithAWarning) {
  auto db = test::MakeInstrumentDatabase();
  AnalysisSpec spec(db.get());
  spec.Forms().Create(2);
  auto a = test::MakeItem(*db, "M1", 0, 0, 2);
  auto b = test::MakeItem(*db, "M2", 0, 1, 3);
  b->SetItemId("M1-ID");
  auto c = test::MakeItem(*db, "M1", 1, 1, 2);
  c->SetItemId("M1-ID");
  spec.Forms().GetForm(0).AddItem(a);
  spec.Forms().GetForm(1).AddItem(b);
  XmlDefinitionWriter writer;
  ASSERT_EQ(writer.Attach(&spec), 0);
  EXPECT_EQ(writer.Build(true), 0);
  EXPECT_EQ(writer.GetWarnings(), "\nWarning: Item ID M1-ID mapped to multiple variables");
  XmlDocument doc;
  ASSERT_TRUE(doc.LoadText(writer.GetText()));
  const XmlNodeList items = doc.Root().SelectNodes("//analysisdefs/statentity[@type='item']");
  ASSERT_EQ(items.GetLength(), 1);
  EXPECT_EQ(items.GetItem(0).GetAttributeText("varname"), "M1");
}

// The results of the instrument's analysis: the values the run computed (checked
// against R's survey package in the analysis's own tests) land where the document
// puts them.
class XmlResults : public ::testing::Test {
 protected:
  void Run(bool compareToModal) {
    // A run of the fixture's earlier database goes first.
    analysis_.reset();
    db_ = test::MakeInstrumentDatabase();
    auto spec = std::make_unique<AnalysisSpec>(db_.get());
    test::UseInstrumentDesign(*spec);
    test::AddInstrumentForms(*spec);
    spec->AddPopulationGroup("GROUP");
    spec->options.difResponseFrequencies = true;
    spec->options.compareToModalGroup = compareToModal;
    analysis_ = std::make_unique<ItemAnalysisModel>(std::move(spec));
    ASSERT_EQ(analysis_->Run(), 0);
    XmlDefinitionWriter writer;
    ASSERT_EQ(writer.Attach(&analysis_->GetAnalysisSpec()), 0);
    std::vector<const Varcoder*> tallies;
    for (const auto& t : analysis_->GetGroupTallies()) tallies.push_back(t.get());
    writer.SetGroupTallies(tallies);
    ASSERT_EQ(writer.Build(false), 0) << writer.GetErrorText();
    text_ = writer.GetText();
    ASSERT_TRUE(doc_.LoadText(text_));
  }

  // The statval of that type under the node.
  static XmlNode StatVal(const XmlNode& node, const std::string& type) { return node.FindChild("statval", "type", type); }
  static double Value(const XmlNode& statval, const char* attribute = "value") {
    return std::stod(statval.GetAttributeText(attribute));
  }
  XmlNode ItemResults(int form, const std::string& id) const {
    return doc_.Root().SelectNodes("//analysisdata").GetItem(form).FindChild("statentityref", "id", id);
  }

  std::unique_ptr<CEADDatabase> db_;
  std::unique_ptr<ItemAnalysisModel> analysis_;
  std::string text_;
  XmlDocument doc_;
};

TEST_F(XmlResults, ItemAndOptionValuesOfTheFirstForm) {
  Run(true);
  const XmlNode analysis = doc_.Root().SelectSingleNode("/qapassmnt/admin/responseanalyses/analysis");
  EXPECT_EQ(analysis.GetAttributeText("level"), "form");
  EXPECT_EQ(analysis.GetAttributeText("type"), "classical");
  ASSERT_EQ(doc_.Root().SelectNodes("//analysisdata").GetLength(), 2);
  EXPECT_EQ(doc_.Root().SelectNodes("//analysisdata").GetItem(1).GetAttributeText("formid"), "Form 2");

  // M1 on form 1 (matching score RAW1): R's proportions, SEs, means and biserials.
  const auto m1 = test::LoadClassicReference("item_stats_M1.txt");
  const XmlNode item = ItemResults(0, "M1-ID");
  ASSERT_FALSE(item.IsNull());
  const XmlNode correct = StatVal(item, "PctCorrect");
  QV_EXPECT_NEAR(Value(correct), m1[1][1], kSixDecimals);
  QV_EXPECT_NEAR(Value(correct, "se"), m1[1][2], kSixDecimals);
  QV_EXPECT_NEAR(Value(StatVal(item, "PolyserialCorrelation")), m1[1][5], kSixDecimals);
  QV_EXPECT_NEAR(Value(StatVal(item, "AdjustedPolyserial")), m1[1][6], kSixDecimals);
  // A count carries no standard error.
  EXPECT_FALSE(StatVal(item, "OmitCount").GetAttribute("se").has_value());
  EXPECT_EQ(StatVal(item, "NCount").GetAttributeText("value"), std::to_string(analysis_->GetAnalysisSpec().Forms().GetForm(0).GetItem(0).GetN()) + ".000000");
  for (int c = 0; c < 4; ++c) {
    SCOPED_TRACE(c);
    const auto& row = m1[static_cast<std::size_t>(c)];
    const XmlNode option = item.FindChild("statentityref", "id", xml_values::Real(row[0]));
    ASSERT_FALSE(option.IsNull());
    EXPECT_EQ(option.GetAttributeText("type"), "itemresponse");
    QV_EXPECT_NEAR(Value(StatVal(option, "ResponseOptionPct")), row[1], kSixDecimals);
    QV_EXPECT_NEAR(Value(StatVal(option, "ResponseOptionPct"), "se"), row[2], kSixDecimals);
    QV_EXPECT_NEAR(Value(StatVal(option, "RespOptionRawScore")), row[3], kSixDecimals);
    QV_EXPECT_NEAR(Value(StatVal(option, "RespOptionRawScore"), "se"), row[4], kSixDecimals);
    QV_EXPECT_NEAR(Value(StatVal(option, "ResponseOptionBiserial")), row[5], kSixDecimals);
    QV_EXPECT_NEAR(Value(StatVal(option, "ResponseOptionAdjBiserial")), row[6], kSixDecimals);
    // The subgroups' shares of the option are a share of each subgroup's responses.
    const XmlNode groups = option.FindChild("statentityref", "type", "popgroup");
    EXPECT_EQ(groups.GetAttributeText("id"), "GROUP");
    EXPECT_EQ(groups.Children("statentityref").GetLength(), 2);
  }
  const XmlNode omit = item.FindChild("statentityref", "id", "omit");
  QV_EXPECT_NEAR(Value(StatVal(omit, "ResponseOptionPct")), m1[4][1], kSixDecimals);
}

TEST_F(XmlResults, SubgroupSharesAddUpAndGroupsCountTheirRecords) {
  Run(true);
  // Per subgroup, the shares of the four options of an MC item add up to 1.
  const XmlNode item = ItemResults(1, "M4-ID");
  std::map<std::string, double> sums;
  for (const XmlNode& option : item.Children("statentityref")) {
    if (option.GetAttributeText("type") != "itemresponse") continue;
    for (const XmlNode& subgroup : option.FindChild("statentityref", "type", "popgroup").Children("statentityref")) {
      sums[subgroup.GetAttributeText("id")] += Value(StatVal(subgroup, "SubgroupResponseOptionPct"));
    }
  }
  ASSERT_EQ(sums.size(), 2u);
  // Four values of six decimals each.
  constexpr test::Tolerance kFourRoundings{0.0, 4 * 5.0e-7};
  for (const auto& entry : sums) QV_EXPECT_NEAR(entry.second, 1.0, kFourRoundings);

  // The group's declaration lists its subgroups with their labels and record counts.
  std::map<double, int> counts;
  for (std::int64_t r = 0; r < db_->GetRecordCount(); ++r) counts[db_->GetValue(r, test::kGroup)]++;
  const XmlNode group = doc_.Root().SelectSingleNode("//analysisdefs/statentity[@type='popgroup']");
  EXPECT_EQ(group.GetAttributeText("description"), "Sex of student");
  const XmlNodeList subgroups = group.Children("statentity");
  ASSERT_EQ(subgroups.GetLength(), 2);
  EXPECT_EQ(subgroups.GetItem(0).GetAttributeText("id"), "1.000000");
  EXPECT_EQ(subgroups.GetItem(0).GetAttributeText("description"), "Girls");
  EXPECT_EQ(subgroups.GetItem(1).GetAttributeText("description"), "Boys");
  EXPECT_EQ(subgroups.GetItem(0).GetAttributeText("samplesize"), std::to_string(counts[1.0]));
  EXPECT_EQ(subgroups.GetItem(1).GetAttributeText("samplesize"), std::to_string(counts[2.0]));
}

TEST_F(XmlResults, DifValuesNameTheirReferenceGroup) {
  for (const bool modal : {true, false}) {
    SCOPED_TRACE(modal ? "modal reference" : "all others");
    Run(modal);
    // M2: DIF values of each subgroup, each with the comment on its reference group.
    const XmlNode groups = ItemResults(0, "M2-ID").FindChild("statentityref", "type", "popgroup");
    ASSERT_FALSE(groups.IsNull());
    std::vector<std::string> comments;
    for (const XmlNode& subgroup : groups.Children("statentityref")) {
      std::vector<std::string> types;
      for (const XmlNode& v : subgroup.Children("statval")) types.push_back(v.GetAttributeText("type"));
      EXPECT_EQ(types, (std::vector<std::string>{"Chi-2", "pChi2", "F-Stat", "pFStat", "WgtdN", "N", "d-DIF"}));
      comments.push_back(StatVal(subgroup, "Chi-2").GetAttributeText("comment"));
    }
    ASSERT_EQ(comments.size(), 2u);
    if (modal) {
      // Girls (the modal group) against all others, Boys against Girls.
      EXPECT_EQ(comments[0], "Reference Group: All Others");
      EXPECT_EQ(comments[1], "Reference Group: 1.000000");
    } else {
      EXPECT_EQ(comments[0], "Reference Group: All Others");
      EXPECT_EQ(comments[1], "Reference Group: All Others");
    }
    // A CR item's DIF ends with its SMD.
    const XmlNode c1 = ItemResults(0, "C1-ID").FindChild("statentityref", "type", "popgroup");
    EXPECT_FALSE(StatVal(c1.Children("statentityref").GetItem(0), "SMD").IsNull());
  }
}

}  // namespace
}  // namespace qv
