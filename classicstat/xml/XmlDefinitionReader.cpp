#include "classicstat/xml/XmlDefinitionReader.h"

#include <algorithm>
#include <new>
#include <system_error>

#include "classicstat/analysis/AnalysisSpec.h"
#include "classicstat/analysis/AnalysisTexts.h"
#include "classicstat/xml/ResponseBankLoader.h"
#include "classicstat/xml/SafeOutputFile.h"
#include "classicstat/xml/XmlTexts.h"
#include "classicstat/xml/XmlValues.h"
#include "data/database/EADDatabase.h"
#include "data/formats/FilePath.h"
#include "estimation/output/Prompter.h"

namespace qv {

namespace texts = xml_texts;
namespace opt = xml_texts::option;
namespace tag = xml_texts::tag;
namespace path = xml_texts::path;
using analysis_texts::Fill;
using OptionMap = std::map<std::string, std::string>;

namespace {

// Item codes the analysis can hold: at most this many valid codes, and codes no further
// from zero than this. A definition beyond them would have the analysis build tallies
// and tables without bound.
constexpr int kMaxCodeCount = 256;
constexpr int kMaxCodeMagnitude = 1000000;

constexpr std::string_view kXmlTitle = "Read Item Analysis Specification from XML file";
constexpr std::string_view kXmlExtension = "xml";
constexpr std::string_view kXmlFilter = "*.xml";
constexpr char kRetry[] = "Unable to open file %s.  Try again?";

const std::string* Find(const OptionMap& options, std::string_view name) {
  const auto at = options.find(std::string(name));
  return at != options.end() ? &at->second : nullptr;
}

bool YesOption(const OptionMap& options, std::string_view name) {
  const std::string* value = Find(options, name);
  return value != nullptr && xml_values::ReadYes(*value);
}

// "ASOMITS" 0, "ASNOTPRESENTED" 1; anything else leaves the field as it is.
void TreatmentOption(const OptionMap& options, std::string_view name, int& field) {
  const std::string* value = Find(options, name);
  if (value == nullptr) return;
  if (xml_values::EqualsIgnoreCase(*value, opt::kAsOmits)) field = 0;
  if (xml_values::EqualsIgnoreCase(*value, opt::kAsNotPresented)) field = 1;
}

bool Readable(const std::filesystem::path& p) { return !p.empty() && FilePath(p.string()).IsReadable(); }

bool InRange(int code) { return code >= -kMaxCodeMagnitude && code <= kMaxCodeMagnitude; }

}  // namespace

XmlDefinitionReader::XmlDefinitionReader() = default;
XmlDefinitionReader::~XmlDefinitionReader() = default;

std::string_view XmlDefinitionReader::StatusText(int code) {
  if (code > 0 || code <= -texts::kStatusCount) return texts::kUnknownStatus;
  return texts::kStatusTexts[-code];
}

std::string XmlDefinitionReader::GetStatusText(int code) const {
  std::string text = message_;
  text += '\n';
  text += StatusText(code);
  return text;
}

void XmlDefinitionReader::Reset() {
  document_.reset();
  items_.clear();
  message_.clear();
  database_ = nullptr;
  spec_ = nullptr;
  folder_.clear();
}

int XmlDefinitionReader::Fail(int code, std::string message) {
  message_ = std::move(message);
  return code;
}

std::filesystem::path XmlDefinitionReader::Resolve(const std::string& p) const { return ResolveAgainst(folder_, p); }

std::string XmlDefinitionReader::Genatt(const XmlNode& element, std::string_view name) const {
  return element.FindChild(tag::kGenatt, "name", name).GetAttributeText("value");
}

std::optional<std::filesystem::path> XmlDefinitionReader::ChooseXmlFile(FileChooser& chooser, Prompter& prompter) {
  for (;;) {
    const std::optional<std::filesystem::path> chosen = chooser.ChooseOpenFile(kXmlTitle, kXmlExtension, kXmlFilter);
    if (!chosen) return std::nullopt;
    if (Readable(*chosen)) return chosen;
    prompter.ShowMessage(Fill(kRetry, {chosen->string()}));
  }
}

// ---------------------------------------------------------------------------------------
// Reading

int XmlDefinitionReader::Read(AnalysisSpec* spec, const std::filesystem::path& file, bool loadData) {
  // A reader used again without Reset starts afresh all the same: a database of an
  // earlier read belongs to that read's specification.
  Reset();
  spec_ = spec;
  loadData_ = loadData;
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(file, ec);
  folder_ = (ec ? file : absolute).parent_path();
  try {
    document_ = std::make_unique<XmlDocument>();
  } catch (const std::bad_alloc&) {
    return kNoDocument;
  }
  if (!Readable(file)) return Fail(kUnreadableFile, Fill(texts::kUnableToOpenFile, {file.string()}));
  if (!document_->Load(file)) return Fail(kParseFailed, document_->GetParseErrorText());
  return ReadDocument();
}

int XmlDefinitionReader::ReadText(AnalysisSpec* spec, std::string_view text, const std::filesystem::path& folder,
                                  bool loadData) {
  Reset();
  spec_ = spec;
  loadData_ = loadData;
  folder_ = folder;
  try {
    document_ = std::make_unique<XmlDocument>();
  } catch (const std::bad_alloc&) {
    return kNoDocument;
  }
  if (!document_->LoadText(text)) return Fail(kParseFailed, document_->GetParseErrorText());
  return ReadDocument();
}

int XmlDefinitionReader::ReadDocument() {
  int rc = ReadDeclarations();
  if (rc != kOk) return rc;
  // Every form refers to declared items only.
  for (const XmlNode& ref : document_->Root().SelectNodes(path::kFormItems)) {
    const std::string id = ref.GetAttributeText("id");
    if (items_.count(id) == 0) return Fail(kUndeclaredItem, Fill(texts::kUnknownItem, {id}));
  }
  if (spec_ == nullptr) return kNoSpecification;
  if ((rc = ReadForms()) != kOk) return rc;

  const XmlNode root = document_->Root();
  const XmlNode admin = root.SelectSingleNode(path::kAdmin);
  const std::string period = Genatt(admin, "adminperiod");
  if (admin.IsNull() || period.empty()) {
    if (loadData_) return kNoAdminPeriod;
  } else {
    spec_->adminPeriod = period;
  }
  const std::string instrument = root.SelectSingleNode(path::kInstrument).GetAttributeText("id");
  if (instrument.empty()) {
    if (loadData_) return kNoInstrumentId;
  } else {
    spec_->instrumentId = instrument;
  }
  const XmlNode analysis = root.SelectSingleNode(path::kAnalysis);
  if (!analysis.IsNull()) {
    spec_->creator = analysis.GetAttributeText("creator");
    spec_->description = analysis.GetAttributeText("description");
  }

  if ((rc = ReadOptions()) != kOk) return rc;
  if (database_ == nullptr) {
    rc = ReadResponseBank();
    if (rc != kOk && loadData_) return rc;
  }

  const XmlNode output = root.SelectSingleNode(path::kResponseAnalyses).FindChild(tag::kGenatt, "name", "xmloutputfile");
  if (!output.IsNull()) spec_->xmlOutputFile = output.GetAttributeText("value");
  if (!loadData_) return kOk;
  if (output.IsNull() || spec_->xmlOutputFile.empty()) return kNoXmlOutputFile;
  return CheckOutputs();
}

int XmlDefinitionReader::ReadDeclarations() {
  for (const XmlNode& declaration : document_->Root().SelectNodes(path::kItemDeclarations)) {
    const std::string id = declaration.GetAttributeText("id");
    const std::string name = declaration.GetAttributeText("varname");
    if (id.empty()) return kItemWithoutId;
    if (name.empty()) return kNoVariableName;
    items_[id] = name;
  }
  return kOk;
}

int XmlDefinitionReader::ReadForms() {
  const XmlNodeList forms = document_->Root().SelectNodes(path::kForms);
  if (forms.GetLength() == 0) return kNoForms;
  spec_->Forms().Create(forms.GetLength());
  for (int i = 0; i < forms.GetLength(); ++i) {
    const XmlNode element = forms.GetItem(i);
    AnalysisForm& form = spec_->Forms().GetForm(i);
    form.SetName(element.GetAttributeText("id"));
    for (const XmlNode& ref : element.Children(tag::kFormItem)) {
      const std::string id = ref.GetAttributeText("id");
      const xml_values::Read<int> position = xml_values::ReadInteger(ref.GetAttributeText("position"));
      if (!position.given) return Fail(kBadItem, Fill(texts::kPositionMissing, {id}));
      std::unique_ptr<AnalysisItem> item;
      const int rc = MakeItem(id, i, item);
      if (rc != kOk) return rc;
      item->SetPosition(position.value);
      item->SetFormIndex(i);
      form.InsertItem(std::move(item), position.value);
    }
  }
  return kOk;
}

int XmlDefinitionReader::MakeItem(const std::string& id, int formIndex, std::unique_ptr<AnalysisItem>& item) {
  // The first declaration of the id counts; it is found by comparing values, never by
  // putting the id into an expression.
  XmlNode declaration;
  for (const XmlNode& candidate : document_->Root().SelectNodes(path::kItemDeclarations)) {
    if (candidate.GetAttributeText("id") == id) {
      declaration = candidate;
      break;
    }
  }
  const std::string type = Genatt(declaration, "type");
  int itemType = 0;
  if (xml_values::EqualsIgnoreCase(type, "MC")) {
    itemType = AnalysisItem::kMultipleChoice;
  } else if (xml_values::EqualsIgnoreCase(type, "CR")) {
    itemType = AnalysisItem::kConstructedResponse;
  } else {
    return Fail(kBadItem, Fill(texts::kInvalidItemType, {type}));
  }
  const auto validCodes = xml_values::ReadInteger(Genatt(declaration, "validcodes"));
  if (!validCodes.given) return Fail(kBadItem, Fill(texts::kValidCodesMissing, {id}));
  const auto codeStart = xml_values::ReadInteger(Genatt(declaration, "codestart"));
  if (!codeStart.given) return Fail(kBadItem, Fill(texts::kCodeStartMissing, {id}));
  const auto correct = xml_values::ReadInteger(Genatt(declaration, "correctcode"));
  if (itemType == AnalysisItem::kMultipleChoice && !correct.given) {
    return Fail(kBadItem, Fill(texts::kCorrectCodeMissing, {id}));
  }
  const auto notPresented = xml_values::ReadInteger(Genatt(declaration, "notpresentedcode"));
  const auto omit = xml_values::ReadInteger(Genatt(declaration, "omitcode"));

  auto made = std::make_unique<AnalysisItem>(0, formIndex, itemType);
  made->SetVariableName(xml_values::Upper(declaration.GetAttributeText("varname")));
  made->SetItemId(id);
  made->SetCodeCount(validCodes.value);
  made->SetCodeStart(codeStart.value);
  made->SetCorrectCode(correct.value);
  if (notPresented.given) made->SetNotPresentedCode(notPresented.value);
  if (omit.given) made->SetOmitCode(omit.value);
  if (validCodes.value < 0 || validCodes.value > kMaxCodeCount || !InRange(codeStart.value) ||
      !InRange(codeStart.value + validCodes.value) || !InRange(correct.value) ||
      !InRange(made->GetNotPresentedCode()) || !InRange(made->GetOmitCode())) {
    return Fail(kBadItem, Fill(texts::kCodesOutOfRange, {id}));
  }
  if (xml_values::EqualsIgnoreCase(xml_values::Trim(Genatt(declaration, "userexclusion")), "TRUE")) {
    made->SetExclusion(analysis_texts::kUserExcluded, true);
  }
  item = std::move(made);
  return kOk;
}

// ---------------------------------------------------------------------------------------
// Options

int XmlDefinitionReader::ReadOptions() {
  OptionMap options;
  for (const XmlNode& option : document_->Root().SelectNodes(path::kOptions)) {
    options[option.GetAttributeText("name")] = option.GetAttributeText("value");
  }
  AnalysisOptions& o = spec_->options;
  o.percent = YesOption(options, opt::kPercent);
  o.adjPolyserial = YesOption(options, opt::kAdjPolyserial);
  o.adjDistractorPolyserial = YesOption(options, opt::kAdjDistractorPolyserial);
  o.distractorPercent = YesOption(options, opt::kDistractorPercent);
  o.distractorPolyserial = YesOption(options, opt::kDistractorPolyserial);
  o.polyserial = YesOption(options, opt::kPolyserial);
  o.difResponseFrequencies = YesOption(options, opt::kDiffResponseFrequencies);
  o.mark = YesOption(options, opt::kMark);
  TreatmentOption(options, opt::kNotReached, o.notReached);
  TreatmentOption(options, opt::kOtherCodes, o.otherCodes);
  int rc = ReadExclusionOptions(options);
  if (rc != kOk) return rc;
  if ((rc = ReadDifOptions(options)) != kOk) return rc;
  ReadPopulationGroups();
  if ((rc = ReadDesignVariables(options)) != kOk) return rc;
  return ReadWinstepsOptions(options);
}

int XmlDefinitionReader::ReadExclusionOptions(const OptionMap& options) {
  AnalysisOptions& o = spec_->options;
  o.excludeNonModal = YesOption(options, opt::kExcludeNonModal);
  o.excludeDistractorUnused = YesOption(options, opt::kExcludeDistractorUnused);
  o.pctAsRaw = YesOption(options, opt::kPctAsRaw);
  // A threshold option: on with its value when given; off with the absent value when it
  // is not there; a value that does not read is an error for all but "excludebelow",
  // which "no" turns off.
  struct Threshold {
    std::string_view name;
    FlagValue& field;
    double absent;
    bool strict;
  };
  const Threshold thresholds[] = {{opt::kExcludeBelow, o.excludeBelow, 0.0, false},
                                  {opt::kExcludeLowPolyserial, o.excludeLowPolyserial, 0.0, true},
                                  {opt::kCollapseOnPDif, o.collapseOnPDif, 0.05, true},
                                  {opt::kCollapseOnDif, o.collapseOnDif, 1.0, true},
                                  {opt::kExcludeDif, o.excludeDif, 0.0, true}};
  for (const Threshold& t : thresholds) {
    const std::string* value = Find(options, t.name);
    if (value == nullptr) {
      t.field = FlagValue{false, t.absent};
      continue;
    }
    const auto read = xml_values::ReadReal(*value);
    if (read.given) {
      t.field = FlagValue{true, read.value};
    } else if (t.strict) {
      return Fail(kBadParameter, Fill(texts::kBadParameter, {t.name}));
    } else {
      t.field = FlagValue{false, 0.0};
    }
  }
  return kOk;
}

int XmlDefinitionReader::ReadDifOptions(const OptionMap& options) {
  AnalysisOptions& o = spec_->options;
  const std::string* stratifier = Find(options, opt::kDifStratifier);
  if (stratifier != nullptr) {
    spec_->SetDifStratifier(xml_values::Upper(*stratifier));
  } else {
    spec_->ClearDifStratifier();
  }
  o.includeOmits = YesOption(options, opt::kIncludeOmits);
  o.compareToModalGroup = YesOption(options, opt::kCompareToModalGroup);
  o.continuityCorrection = YesOption(options, opt::kContinuityCorrection);
  o.modalDistractors = YesOption(options, opt::kModalDistractors);
  o.includeTertiles = YesOption(options, opt::kIncludeTertiles);
  if (const std::string* strata = Find(options, opt::kRawScoreStrata)) {
    const auto read = xml_values::ReadReal(*strata);
    // Cut toward zero, kept to the range of an int.
    if (read.given) o.rawScoreStrata = static_cast<int>(std::clamp(read.value, -2147483648.0, 2147483647.0));
  }
  if (const std::string* alpha = Find(options, opt::kAlpha)) {
    const auto read = xml_values::ReadReal(*alpha);
    if (read.given) o.alpha = read.value;
  }
  // Each pair of cut points is given whole or not at all.
  struct Pair {
    std::string_view first;
    std::string_view second;
    double& a;
    double& b;
    const char* message;
  };
  const Pair pairs[] = {{opt::kSmdAB, opt::kSmdBC, o.smdAB, o.smdBC, texts::kBadSmdCuts},
                        {opt::kDeltaAB, opt::kDeltaBC, o.deltaAB, o.deltaBC, texts::kBadDeltaCuts}};
  for (const Pair& p : pairs) {
    const std::string* a = Find(options, p.first);
    const std::string* b = Find(options, p.second);
    const auto readA = a != nullptr ? xml_values::ReadReal(*a) : xml_values::Read<double>{};
    const auto readB = b != nullptr ? xml_values::ReadReal(*b) : xml_values::Read<double>{};
    if (!readA.given || !readB.given) {
      return Fail(kBadParameter, Fill(p.message, {a != nullptr ? *a : std::string(), b != nullptr ? *b : std::string()}));
    }
    p.a = readA.value;
    p.b = readB.value;
  }
  return kOk;
}

void XmlDefinitionReader::ReadPopulationGroups() {
  const XmlNodeList groups = document_->Root().SelectNodes(path::kGroupDeclarations);
  for (const XmlNode& group : groups) {
    spec_->AddPopulationGroup(xml_values::Upper(xml_values::TrimName(group.GetAttributeText("varname"))));
  }
  spec_->difRequested = groups.GetLength() > 0;
}

int XmlDefinitionReader::ReadDesignVariables(const OptionMap& options) {
  const auto name = [&](std::string_view option) {
    const std::string* value = Find(options, option);
    return value != nullptr ? xml_values::Upper(*value) : std::string();
  };
  const std::string strata = name(opt::kStrata);
  const std::string psu = name(opt::kPsu);
  const std::string weight = name(opt::kWeight);
  if (loadData_) {
    if (database_ == nullptr) {
      const int rc = ReadResponseBank();
      if (rc != kOk) return rc;
    }
    const std::pair<const std::string*, const char*> checks[] = {
        {&strata, texts::kStrataNotFound}, {&psu, texts::kPsuNotFound}, {&weight, texts::kWeightNotFound}};
    for (const auto& [variable, message] : checks) {
      if (!variable->empty() && database_->FindVariable(*variable) < 0) {
        return Fail(kVariableNotFound, Fill(message, {*variable}));
      }
    }
  }
  spec_->SetStrataVariable(strata);
  spec_->SetPsuVariable(psu);
  spec_->SetWeightVariable(weight);
  return kOk;
}

int XmlDefinitionReader::ReadWinstepsOptions(const OptionMap& options) {
  spec_->winstepsOutput = YesOption(options, opt::kWinstepsOutput);
  if (!spec_->winstepsOutput) return kOk;
  const std::string* control = Find(options, opt::kWinstepsControlFile);
  const std::string* data = Find(options, opt::kWinstepsDataFile);
  if (control != nullptr) spec_->winstepsControlFile = *control;
  if (data != nullptr) spec_->winstepsDataFile = *data;
  if (!loadData_) return kOk;
  for (const std::string* file : {control, data}) {
    if (file != nullptr && !SafeOutputFile::IsWritable(Resolve(*file))) return kWinstepsNotWritable;
  }
  if (control == nullptr || data == nullptr) return kWinstepsFilesMissing;
  return kOk;
}

// ---------------------------------------------------------------------------------------
// Data and output files

int XmlDefinitionReader::ReadResponseBank() {
  const XmlNode root = document_->Root();
  const XmlNode ref = root.SelectSingleNode(path::kResponseBankRef);
  if (ref.IsNull()) return kNoDataFile;
  const std::string id = ref.GetAttributeText("id");
  XmlNode bank;
  for (const XmlNode& candidate : root.SelectNodes(path::kResponseBanks)) {
    if (candidate.GetAttribute("id") == id) {
      bank = candidate;
      break;
    }
  }
  if (bank.IsNull()) return kNoDataFile;
  const std::string findin = bank.GetAttributeText("findin");
  if (findin.empty()) return kNoDataFile;
  const std::filesystem::path file = Resolve(findin);
  if (!Readable(file)) return Fail(kDataFileNotFound, Fill(texts::kUnableToOpenFile, {file.string()}));
  const std::string type = bank.GetAttributeText("sourcetype");
  if (type.empty()) return kNoDataType;
  if (!loadData_) {
    spec_->dataFile = findin;
    spec_->dataSourceType = type;
    spec_->dataId = id;
    return kOk;
  }
  std::unique_ptr<CEADDatabase> database;
  const int rc = LoadResponseBank(type, file, database);
  database_ = database.get();
  spec_->SetOwnsDatabase(std::move(database));
  if (rc != kOk) return rc;
  spec_->dataFile = findin;
  spec_->dataSourceType = type;
  spec_->dataId = id;
  return kOk;
}

int XmlDefinitionReader::CheckOutputs() {
  if (!SafeOutputFile::IsWritable(Resolve(spec_->xmlOutputFile))) return kXmlOutputNotWritable;
  if (spec_->dataId.empty()) return kNoDataId;
  std::string missing;
  if (!spec_->ResolveVariables(missing)) return Fail(kVariableNotFound, missing);
  return kOk;
}

}  // namespace qv
