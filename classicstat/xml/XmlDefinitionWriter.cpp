#include "classicstat/xml/XmlDefinitionWriter.h"

#include <cfloat>
#include <limits>
#include <map>
#include <new>

#include "classicstat/analysis/AnalysisItem.h"
#include "classicstat/analysis/AnalysisSpec.h"
#include "classicstat/analysis/AnalysisTexts.h"
#include "classicstat/analysis/CategoryCollapseMap.h"
#include "classicstat/analysis/CategoryMeansModel.h"
#include "classicstat/analysis/ItemDescriptivesModel.h"
#include "classicstat/xml/XmlTexts.h"
#include "classicstat/xml/XmlValues.h"
#include "data/database/EADDatabase.h"
#include "data/database/Varcoder.h"

namespace qv {

namespace texts = xml_texts;
namespace opt = xml_texts::option;
namespace tag = xml_texts::tag;
using analysis_texts::Fill;
using xml_values::Integer;
using xml_values::Real;

namespace {

std::string_view YesNo(bool on) { return on ? "yes" : "no"; }

void AddGenatt(XmlNode& parent, std::string_view name, std::string_view value) {
  XmlNode genatt = parent.AppendElement(tag::kGenatt);
  genatt.SetAttribute("name", name);
  genatt.SetAttribute("value", value);
}

void AddOption(XmlNode& parent, std::string_view name, std::string_view value) {
  XmlNode option = parent.AppendElement(tag::kAnalysisOption);
  option.SetAttribute("name", name);
  option.SetAttribute("value", value);
}

// A result value: its standard error only when it is greater than 0.
XmlNode AddStatVal(XmlNode& parent, std::string_view type, double value, double se = 0.0) {
  XmlNode statval = parent.AppendElement(tag::kStatVal);
  statval.SetAttribute("type", type);
  statval.SetAttribute("value", Real(value));
  if (se > 0.0) statval.SetAttribute("se", Real(se));
  return statval;
}

XmlNode AddRef(XmlNode& parent, std::string_view id, std::string_view type) {
  XmlNode ref = parent.AppendElement(tag::kStatEntityRef);
  ref.SetAttribute("id", id);
  ref.SetAttribute("type", type);
  return ref;
}

bool UserExcluded(const AnalysisItem& item) {
  return item.IsExcluded() && (item.Stats().exclusions & (1u << analysis_texts::kUserExcluded)) != 0;
}

bool StatsOk(const AnalysisItem& item) { return item.Stats().statsOk && item.Stats().statsModel != nullptr; }

bool CategoriesOk(const AnalysisItem& item) {
  return !item.Stats().categoryCheckFailed && item.Stats().categoryModel != nullptr;
}

}  // namespace

XmlDefinitionWriter::XmlDefinitionWriter() = default;
XmlDefinitionWriter::~XmlDefinitionWriter() = default;

int XmlDefinitionWriter::Attach(const AnalysisSpec* spec) {
  spec_ = spec;
  try {
    document_ = std::make_unique<XmlDocument>();
  } catch (const std::bad_alloc&) {
    document_.reset();
    return -1;
  }
  return 0;
}

std::string XmlDefinitionWriter::GetText() const { return document_ != nullptr ? document_->GetXml() : std::string(); }

int XmlDefinitionWriter::Build(bool definitionOnly) {
  definitionOnly_ = definitionOnly;
  status_ = 0;
  error_.clear();
  warnings_.clear();
  if (document_ == nullptr || spec_ == nullptr) return status_ = -1;
  document_->Clear();
  const AnalysisSpec& spec = *spec_;

  XmlNode documentNode = document_->Root();
  XmlNode root = documentNode.AppendElement(tag::kRoot);
  if (root.IsNull()) {
    error_ = std::string(texts::kNoRoot);
    return status_ = -2;
  }
  if (root.AppendElement(tag::kItemBank).IsNull()) {
    error_ = std::string(texts::kNoItemBank);
    return status_ = -3;
  }
  XmlNode instrument = root.AppendElement(tag::kInstrument);
  if (instrument.IsNull()) {
    error_ = std::string(texts::kNoInstrument);
    return status_ = -3;
  }
  instrument.SetAttribute("id", spec.instrumentId);
  for (int f = 0; f < spec.Forms().GetCount(); ++f) {
    const AnalysisForm& form = spec.Forms().GetForm(f);
    XmlNode formNode = instrument.AppendElement(tag::kForm);
    formNode.SetAttribute("id", form.GetName());
    for (int i = 0; i < form.GetItemCount(); ++i) {
      const AnalysisItem& item = form.GetItem(i);
      XmlNode ref = formNode.AppendElement(tag::kFormItem);
      if (ref.IsNull()) {
        warnings_ += '\n';
        warnings_ += Fill(texts::kProblemAddingItem, {item.GetItemId()});
        return status_ = -1;
      }
      ref.SetAttribute("id", item.GetItemId());
      ref.SetAttribute("position", Integer(i));
    }
  }

  XmlNode admin = root.AppendElement(tag::kAdmin);
  admin.SetAttribute("id", spec.GetAdminId());
  admin.SetAttribute("instrument", spec.instrumentId);
  AddGenatt(admin, "adminperiod", spec.adminPeriod);
  XmlNode analyses = admin.AppendElement(tag::kResponseAnalyses);
  XmlNode bank = admin.AppendElement(tag::kResponseBank);
  bank.SetAttribute("findin", spec.dataFile);
  bank.SetAttribute("sourcetype", spec.dataSourceType);
  bank.SetAttribute("id", spec.dataId);
  analyses.AppendElement(tag::kResponseBankRef).SetAttribute("id", spec.dataId);
  XmlNode defs = analyses.AppendElement(tag::kAnalysisDefs);
  AddGenatt(analyses, "xmloutputfile", spec.xmlOutputFile);
  WriteOptions(defs);
  WriteItemDeclarations(defs);
  WriteGroups(defs);
  XmlNode analysis = analyses.AppendElement(tag::kAnalysis);
  analysis.SetAttribute("creator", spec.creator);
  analysis.SetAttribute("description", spec.description);
  if (!definitionOnly_) {
    analysis.SetAttribute("level", "form");
    analysis.SetAttribute("type", "classical");
    WriteResults(analysis);
  }
  return status_;
}

void XmlDefinitionWriter::WriteOptions(XmlNode& defs) {
  const AnalysisSpec& spec = *spec_;
  const AnalysisOptions& o = spec.options;
  const auto treatment = [](int field) { return field == 1 ? opt::kAsNotPresented : opt::kAsOmits; };
  AddOption(defs, opt::kMark, YesNo(o.mark));
  AddOption(defs, opt::kNotReached, treatment(o.notReached));
  AddOption(defs, opt::kOtherCodes, treatment(o.otherCodes));
  AddOption(defs, opt::kPercent, YesNo(o.percent));
  AddOption(defs, opt::kAdjPolyserial, YesNo(o.adjPolyserial));
  AddOption(defs, opt::kAdjDistractorPolyserial, YesNo(o.adjDistractorPolyserial));
  AddOption(defs, opt::kDistractorPercent, YesNo(o.distractorPercent));
  AddOption(defs, opt::kDistractorPolyserial, YesNo(o.distractorPolyserial));
  AddOption(defs, opt::kPolyserial, YesNo(o.polyserial));
  AddOption(defs, opt::kDiffResponseFrequencies, YesNo(o.difResponseFrequencies));
  AddOption(defs, opt::kExcludeNonModal, YesNo(o.excludeNonModal));
  AddOption(defs, opt::kExcludeDistractorUnused, YesNo(o.excludeDistractorUnused));
  AddOption(defs, opt::kPctAsRaw, YesNo(o.pctAsRaw));
  AddOption(defs, opt::kExcludeBelow, o.excludeBelow.on ? Real(o.excludeBelow.value) : std::string("no"));
  const std::pair<std::string_view, FlagValue> thresholds[] = {{opt::kExcludeLowPolyserial, o.excludeLowPolyserial},
                                                               {opt::kCollapseOnPDif, o.collapseOnPDif},
                                                               {opt::kCollapseOnDif, o.collapseOnDif},
                                                               {opt::kExcludeDif, o.excludeDif}};
  for (const auto& [name, flag] : thresholds) {
    if (flag.on) AddOption(defs, name, Real(flag.value));
  }
  const std::pair<std::string_view, const NamedVariable*> design[] = {{opt::kStrata, &spec.GetStrataVariable()},
                                                                      {opt::kPsu, &spec.GetPsuVariable()},
                                                                      {opt::kWeight, &spec.GetWeightVariable()}};
  for (const auto& [name, variable] : design) {
    if (!variable->name.empty()) AddOption(defs, name, variable->name);
  }
  AddOption(defs, opt::kIncludeOmits, YesNo(o.includeOmits));
  AddOption(defs, opt::kContinuityCorrection, YesNo(o.continuityCorrection));
  AddOption(defs, opt::kCompareToModalGroup, YesNo(o.compareToModalGroup));
  AddOption(defs, opt::kModalDistractors, YesNo(o.modalDistractors));
  AddOption(defs, opt::kRawScoreStrata, Integer(o.rawScoreStrata));
  AddOption(defs, opt::kAlpha, Real(o.alpha));
  AddOption(defs, opt::kSmdAB, Real(o.smdAB));
  AddOption(defs, opt::kSmdBC, Real(o.smdBC));
  AddOption(defs, opt::kDeltaAB, Real(o.deltaAB));
  AddOption(defs, opt::kDeltaBC, Real(o.deltaBC));
  AddOption(defs, opt::kDifStratifier, spec.GetDifStratifier().name);
  AddOption(defs, opt::kIncludeTertiles, YesNo(o.includeTertiles));
  AddOption(defs, opt::kWinstepsOutput, spec.winstepsOutput ? "YES" : "NO");
  AddOption(defs, opt::kWinstepsControlFile, spec.winstepsControlFile);
  AddOption(defs, opt::kWinstepsDataFile, spec.winstepsDataFile);
}

void XmlDefinitionWriter::WriteItemDeclarations(XmlNode& defs) {
  // One declaration per item id, the first occurrence deciding.
  std::map<std::string, std::string> written;
  const FormList& forms = spec_->Forms();
  for (int f = 0; f < forms.GetCount(); ++f) {
    const AnalysisForm& form = forms.GetForm(f);
    for (int i = 0; i < form.GetItemCount(); ++i) {
      const AnalysisItem& item = form.GetItem(i);
      const auto at = written.find(item.GetItemId());
      if (at != written.end()) {
        if (!xml_values::EqualsIgnoreCase(at->second, item.GetVariableName())) {
          warnings_ += '\n';
          warnings_ += Fill(texts::kItemMappedTwice, {item.GetItemId()});
        }
        continue;
      }
      written.emplace(item.GetItemId(), item.GetVariableName());
      if (!WriteItemDeclaration(defs, item)) {
        error_ = Fill(texts::kProblemDefiningItem, {item.GetItemId()});
        status_ = -3;
      }
    }
  }
}

bool XmlDefinitionWriter::WriteItemDeclaration(XmlNode& defs, const AnalysisItem& item) {
  XmlNode entity = defs.AppendElement(tag::kStatEntity);
  if (entity.IsNull()) return false;
  entity.SetAttribute("type", "item");
  entity.SetAttribute("id", item.GetItemId());
  entity.SetAttribute("varname", item.GetVariableName());
  AddGenatt(entity, "type", item.IsMC() ? "MC" : "CR");
  AddGenatt(entity, "codestart", Integer(item.GetCodeStart()));
  AddGenatt(entity, "validcodes", Integer(item.GetCodeCount()));
  AddGenatt(entity, "omitcode", Integer(item.GetOmitCode()));
  AddGenatt(entity, "notpresentedcode", Integer(item.GetNotPresentedCode()));
  if (UserExcluded(item)) AddGenatt(entity, "userexclusion", "TRUE");
  const auto addCode = [&](std::string_view code, std::string_view id, std::string_view type) {
    XmlNode child = entity.AppendElement(tag::kStatEntity);
    child.SetAttribute("code", code);
    child.SetAttribute("id", id);
    child.SetAttribute("type", type);
    return child;
  };
  if (item.IsMC()) {
    AddGenatt(entity, "correctcode", Integer(item.GetCorrectCode()));
    for (int i = 0; i < item.GetCodeCount(); ++i) {
      const std::string code = Real(item.GetCodeStart() + i);
      addCode(code, code, "itemresponse");
    }
  } else {
    for (int i = 0; i < item.GetCodeCount(); ++i) {
      const std::string code = Real(item.GetScorePointCode(i));
      addCode(code, code, "itemscorept");
    }
    const CategoryCollapseMap* map = item.GetCollapseMap();
    if (item.IsCollapsed() && map != nullptr) {
      for (int g = 0; g < map->GetGroupCount(); ++g) {
        XmlNode group = addCode(Integer(g), Fill(texts::kCollapsedId, {Integer(g)}), "itemscorept");
        for (const int code : map->GetCodesOfGroup(g)) group.AppendElement(tag::kOrigCode).SetAttribute("value", Real(code));
      }
    }
  }
  addCode(Integer(item.GetOmitCode()), texts::kOmitId, item.IsMC() ? "itemresponse" : "itemscorept");
  return true;
}

void XmlDefinitionWriter::WriteGroups(XmlNode& defs) {
  const CEADDatabase* db = spec_->GetDatabase();
  for (int g = 0; g < spec_->GetPopulationGroupCount(); ++g) {
    const std::string name = spec_->GetPopulationGroupName(g);
    XmlNode group = defs.AppendElement(tag::kStatEntity);
    group.SetAttribute("id", name);
    group.SetAttribute("varname", name);
    group.SetAttribute("type", "popgroup");
    if (definitionOnly_ || db == nullptr) continue;
    const int variable = db->FindVariable(name);
    group.SetAttribute("description", db->GetVariableDisplayName(variable));
    const Varcoder* tally = static_cast<std::size_t>(g) < tallies_.size() ? tallies_[static_cast<std::size_t>(g)] : nullptr;
    if (tally == nullptr) continue;
    for (int j = 0; j < tally->CellCount(); ++j) {
      double key = 0.0;
      tally->GetCellKey(j, &key);
      XmlNode subgroup = group.AppendElement(tag::kStatEntity);
      subgroup.SetAttribute("code", Real(key));
      subgroup.SetAttribute("id", Real(key));
      subgroup.SetAttribute("description", db->FormatValue(variable, key));
      subgroup.SetAttribute("samplesize", Integer(tally->CellFrequency(j)));
      subgroup.SetAttribute("type", "popsubgroup");
    }
  }
}

// ---------------------------------------------------------------------------------------
// Results

void XmlDefinitionWriter::WriteResults(XmlNode& analysis) {
  const FormList& forms = spec_->Forms();
  for (int f = 0; f < forms.GetCount(); ++f) {
    const AnalysisForm& form = forms.GetForm(f);
    XmlNode data = analysis.AppendElement(tag::kAnalysisData);
    data.SetAttribute("formid", form.GetName());
    for (int i = 0; i < form.GetItemCount(); ++i) WriteItemResults(data, form.GetItem(i));
  }
}

void XmlDefinitionWriter::WriteScorePointValues(XmlNode& ref, int column) const {
  const ItemDescriptivesModel& stats = *item_->Stats().statsModel;
  double se = 0.0;
  const double mean = stats.GetColumnMean(column, &se);
  AddStatVal(ref, "ScorePtPct", mean, se);
  AddStatVal(ref, "ScorePtBiserial", stats.GetColumnBiserial(column, false));
  if (spec_->options.adjPolyserial) AddStatVal(ref, "ScorePtAdjBiserial", stats.GetColumnBiserial(column, true));
}

void XmlDefinitionWriter::WriteItemResults(XmlNode& parent, const AnalysisItem& item) {
  item_ = &item;
  const AnalysisOptions& o = spec_->options;
  const bool statsOk = StatsOk(item);
  const bool categoriesOk = CategoriesOk(item);
  XmlNode ref = AddRef(parent, item.GetItemId(), "item");
  AddStatVal(ref, "OmitCount", item.GetOmitCount());
  AddStatVal(ref, "NotReachedCount", item.GetNotReachedCount());
  double se = 0.0;
  if (statsOk) {
    AddStatVal(ref, "PolyserialCorrelation", item.GetItemTotalCorrelation(false));
    if (o.adjPolyserial) AddStatVal(ref, "AdjustedPolyserial", item.GetItemTotalCorrelation(true));
    const double score = item.GetPercentCorrectOrMean(&se);
    AddStatVal(ref, item.IsMC() ? "PctCorrect" : "AverageScore", score, se);
    AddStatVal(ref, "NCount", item.GetN());
    if (!item.IsMC()) AddStatVal(ref, "StdevItemScore", item.Stats().statsModel->GetScoreSD());
  }
  const ItemDescriptivesModel* stats = statsOk ? item.Stats().statsModel.get() : nullptr;
  const CategoryMeansModel* categories = categoriesOk ? item.Stats().categoryModel.get() : nullptr;
  if (item.IsMC()) {
    for (int i = 0; i < item.GetCodeCount(); ++i) {
      const int code = item.GetCodeStart() + i;
      XmlNode option = AddRef(ref, Real(code), "itemresponse");
      if (categories != nullptr) {
        const double mean = categories->GetCodeMean(i, &se);
        AddStatVal(option, "RespOptionRawScore", mean, se);
      }
      if (stats != nullptr) {
        const double share = stats->GetOptionPercent(code, &se);
        AddStatVal(option, "ResponseOptionPct", share, se);
        if (o.distractorPolyserial) AddStatVal(option, "ResponseOptionBiserial", stats->GetColumnBiserial(i, false));
        if (o.adjDistractorPolyserial) {
          AddStatVal(option, "ResponseOptionAdjBiserial", stats->GetColumnBiserial(i, true));
        }
      }
      if (o.difResponseFrequencies) WriteResponseFrequencies(option, item, {i});
    }
    XmlNode omit = AddRef(ref, texts::kOmitId, "itemresponse");
    if (stats != nullptr) {
      const double share = stats->GetOptionPercent(item.GetOmitCode(), &se);
      AddStatVal(omit, "ResponseOptionPct", share, se);
    }
  } else {
    const CategoryCollapseMap* map = item.GetCollapseMap();
    const bool collapsed = item.IsCollapsed() && map != nullptr;
    for (int i = 0; i < item.GetCodeCount(); ++i) {
      XmlNode point = AddRef(ref, Real(item.GetScorePointCode(i)), "itemscorept");
      if (categories != nullptr) {
        const double mean = categories->GetCodeMean(i, &se);
        AddStatVal(point, "UncollapsedMeanScore", mean, se);
      }
      if (stats != nullptr && !collapsed) WriteScorePointValues(point, i);
      if (o.difResponseFrequencies) WriteResponseFrequencies(point, item, {i});
    }
    if (collapsed) {
      for (int g = 0; g < map->GetGroupCount(); ++g) {
        XmlNode group = AddRef(ref, Fill(texts::kCollapsedId, {Integer(g)}), "itemscorept");
        if (stats != nullptr) WriteScorePointValues(group, g);
        if (o.difResponseFrequencies) {
          std::vector<int> positions;
          for (const int code : map->GetCodesOfGroup(g)) positions.push_back(code - item.GetCodeStart());
          WriteResponseFrequencies(group, item, positions);
        }
      }
    }
    XmlNode omit = AddRef(ref, texts::kOmitId, "itemscorept");
    if (stats != nullptr) WriteScorePointValues(omit, stats->GetOmitColumn());
  }
  if (spec_->difRequested && item.Stats().difOk) WriteDifResults(ref, item);
}

void XmlDefinitionWriter::WriteDifResults(XmlNode& ref, const AnalysisItem& item) {
  const std::vector<DifGroupResult>& results = item.Stats().difResults;
  for (std::size_t g = 0; g < results.size(); ++g) {
    const DifGroupResult& result = results[g];
    if (result.groups.empty()) continue;
    XmlNode groupRef = ref.AppendElement(tag::kStatEntityRef);
    groupRef.SetAttribute("type", "popgroup");
    groupRef.SetAttribute("id", spec_->GetPopulationGroupName(static_cast<int>(g)));
    for (const DifGroupResult::Group& group : result.groups) {
      XmlNode subgroup = groupRef.AppendElement(tag::kStatEntityRef);
      subgroup.SetAttribute("type", "popsubgroup");
      subgroup.SetAttribute("id", Real(group.focal));
      const std::string comment = group.reference == DBL_MAX
                                      ? std::string(texts::kReferenceAllOthers)
                                      : Fill(texts::kReferenceGroup, {Real(group.reference)});
      const std::pair<std::string_view, double> values[] = {
          {"Chi-2", group.chiSquare},     {"pChi2", group.chiSquareP}, {"F-Stat", group.f},
          {"pFStat", group.fP},           {"WgtdN", group.weightedN},  {"N", static_cast<double>(group.n)},
          {item.IsMC() ? "d-DIF" : "SMD", item.IsMC() ? group.deltaDif : group.smd}};
      for (const auto& [type, value] : values) AddStatVal(subgroup, type, value).SetAttribute("comment", comment);
    }
  }
}

void XmlDefinitionWriter::WriteResponseFrequencies(XmlNode& ref, const AnalysisItem& item,
                                                   const std::vector<int>& positions) {
  const std::vector<DifGroupResult>& results = item.Stats().difResults;
  for (std::size_t g = 0; g < results.size(); ++g) {
    const DifGroupResult& result = results[g];
    if (result.groups.empty()) continue;
    XmlNode groupRef = ref.AppendElement(tag::kStatEntityRef);
    groupRef.SetAttribute("type", "popgroup");
    groupRef.SetAttribute("id", spec_->GetPopulationGroupName(static_cast<int>(g)));
    for (const DifGroupResult::Group& group : result.groups) {
      double frequency = 0.0;
      double total = 0.0;
      for (const double x : group.codePercents) total += x;
      for (const int p : positions) {
        if (p >= 0 && static_cast<std::size_t>(p) < group.codePercents.size()) {
          frequency += group.codePercents[static_cast<std::size_t>(p)];
        }
      }
      XmlNode subgroup = groupRef.AppendElement(tag::kStatEntityRef);
      subgroup.SetAttribute("type", "popsubgroup");
      subgroup.SetAttribute("id", Real(group.focal));
      // A subgroup without responses has no share: NaN, written as the missing number.
      const double share = total != 0.0 ? frequency / total : std::numeric_limits<double>::quiet_NaN();
      XmlNode statval = subgroup.AppendElement(tag::kStatVal);
      statval.SetAttribute("type", item.IsMC() ? "SubgroupResponseOptionPct" : "SubgroupScorePointPct");
      statval.SetAttribute("value", Real(share));
      statval.SetAttribute("freq", Real(frequency));
    }
  }
}

}  // namespace qv
