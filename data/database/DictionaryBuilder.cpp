/*
 * Turns the parsed sequences of a dictionary into tests, formats and variables of a
 * DictionaryTarget. ReadSequences fills a database, while UpdateSequences rebuilds variables that
 * the database already has; both walk the list in order and choose the action by node id. A test
 * or format must therefore stand before the variable that names it, unless the database holds it
 * already. The steps share one error count, and CreateItem and UpdateVariable hand out nothing
 * once it is above zero. Read variables go straight into the metadata, but updated ones are
 * returned to the caller, sorted by the sign of their record offset.
 */
#include "data/database/DictionaryBuilder.h"

#include <cstdint>

#include "data/items/Item.h"
#include "data/language/Keywords.h"
#include "data/language/LanguageMessages.h"
#include "data/store/DatasetMessages.h"
#include "data/store/Metadata.h"
#include "data/language/ParserBase.h"
#include "data/language/ParseLog.h"
#include "data/items/PolytomousItems.h"
#include "data/store/ValueLabelFormat.h"
#include "data/store/Variable.h"

namespace qv {
namespace {

namespace msg = language_messages;

// The limit itself is allowed: a record length of 1024000 passes in ReadDataFile and 1024001 is
// reported.
constexpr int kMaxRecordWidth = 1024000;

// The class code of an item model word.
int ModelClass(std::string_view word) {
  // The comparison is exact and depends on case, so "3pl" ends as kKindUser without a message.
  if (word == "3PL") return kKindItem3pl;
  if (word == "3PN") return kKindItem3pn;
  if (word == "PCL") return kKindItemPcl;
  if (word == "GRN") return kKindItemGrn;
  if (word == "GRL") return kKindItemGrl;
  return kKindUser;
}

// The test looks at the class code and not at the type of the object. A variable can carry an item
// code without being an item object, which is why the copy methods also use dynamic_cast.
bool IsItemClass(int kind) { return kind > 100; }

// The integer of a component, or `fallback` when there is none.
int IntOf(const DictNode& sequence, std::string_view name, int fallback) {
  int value = fallback;
  if (const AttributeValue* component = sequence.Lookup(name)) component->GetInt(value);
  return value;
}

// False covers both an absent component and one without text. CheckType makes that an error, while
// CheckFormat and CheckTypeForUpdate take it as "not given".
bool TextOf(const DictNode& sequence, std::string_view name, std::string& out) {
  const AttributeValue* component = sequence.Lookup(name);
  return component != nullptr && component->GetString(out) != 0;
}

// Goes by the real type of the object. Null means that the source is not an Item, whatever its
// class code says, and CopyVariableOfClass then falls back to the variable part.
template <class Item>
std::unique_ptr<CVariable> CopyAs(const CVariable& source) {
  if (const auto* model = dynamic_cast<const Item*>(&source)) return std::make_unique<Item>(*model);
  return nullptr;
}

}  // namespace

// The log may be null, and problems are then counted without text. The database is used without a
// null check.
DictionaryBuilder::DictionaryBuilder(DictionaryTarget* database, ParseLog* log) : log_(log), database_(database) {}

void DictionaryBuilder::ReportError(std::string_view text) {
  if (log_ != nullptr) log_->Write(std::string(text) + "\n");
  ++errorCount_;
}

// The name of the FILE node is the path itself. Path and width are stored before the length limit
// is tested, so a false return for an overlong record leaves both in the metadata.
bool DictionaryBuilder::ReadDataFile(const CSequenceList& list) {
  const DictNode* file = list.FindById(dict::kFile);
  if (file == nullptr) {
    ReportError(msg::kNoDataFile);
    return false;
  }
  const std::string& path = file->GetName();
  if (!CanOpenForReading(path, "r")) {
    ReportError(FormatMessage(msg::kCannotOpenDataFile, {path}));
    return false;
  }

  CMetadata& metadata = database_->GetMetadata();
  metadata.SetDataFilePath(path);
  const AttributeValue* lrecl = file->Lookup("LRECL");
  int width = 0;
  // LRECL is optional: without an integer there the width is kept as -1 and reading succeeds.
  if (lrecl == nullptr || lrecl->GetInt(width) == 0) {
    metadata.SetRecordWidth(-1);
    return true;
  }
  metadata.SetRecordWidth(width);
  if (width <= kMaxRecordWidth) return true;
  ReportError(FormatMessage(msg::kRecordTooLong, {kMaxRecordWidth}));
  return false;
}

// The ID is looked up ahead of the walk because BuildSubtest stamps it on each subtest. A subtest
// that is refused is left out, but the test is still returned; the counted error then fails the
// whole reading.
std::unique_ptr<CTest> DictionaryBuilder::BuildTest(const DictNode& sequence) {
  auto test = std::make_unique<CTest>();
  test->SetName(sequence.GetName());
  const AttributeValue* idComponent = sequence.Lookup("ID");
  int id = 0;
  if (idComponent == nullptr || idComponent->GetInt(id) == 0) {
    ReportError(FormatMessage(msg::kTestNeedsId, {test->GetName()}));
    return nullptr;
  }
  test->SetId(id);
  CSequence::Position position = sequence.GetStartPosition();
  while (position) {
    const AttributeValue* component = sequence.GetNextComponent(position);
    if (component->GetTag() == dict::kSubtest) {
      BuildSubtest(*test, *component);
    } else {
      test->SetProperty(*component);
    }
  }
  return test;
}

// The id of a subtest arrives as one of its properties, so it can be checked only after the loop
// has applied them all. A component without a nested node gives false with no message. BuildTest
// ignores the result and relies on the error count.
bool DictionaryBuilder::BuildSubtest(CTest& test, const AttributeValue& component) {
  const DictNode* sequence = NestedNode(component);
  if (sequence == nullptr) return false;
  auto subtest = std::make_unique<CSubtest>();
  subtest->SetName(sequence->GetName());
  subtest->SetTestId(test.GetId());
  CSequence::Position position = sequence->GetStartPosition();
  while (position) subtest->SetProperty(*sequence->GetNextComponent(position));
  // Ids below 1 cannot be packed with their test's id into the keys that runs and
  // plug-ins use, so they are refused like a missing id.
  if (subtest->GetId() <= 0) {
    ReportError(FormatMessage(msg::kSubtestNeedsId, {subtest->GetName()}));
    return false;
  }
  test.SetSubtest(std::move(subtest));
  return true;
}

// Each component is one label: its name is read as the number and its string as the text, so a
// component named 1 with the string "Yes" labels the value 1. Components that do not fit this are
// passed over silently, and the format returned can be empty but not null.
std::unique_ptr<ValueLabelFormat> DictionaryBuilder::BuildFormat(const DictNode& sequence) {
  auto format = std::make_unique<ValueLabelFormat>(sequence.GetName());
  CSequence::Position position = sequence.GetStartPosition();
  while (position) {
    const AttributeValue* component = sequence.GetNextComponent(position);
    double value = 0;
    std::string label;
    if (component->NameToDouble(value) && component->GetString(label) != 0) {
      format->SetLabel(value, label, true);
    }
  }
  return format;
}

// The parameters stand in a node nested under the model component. A model word without such a
// node leaves the parameters as they are.
void DictionaryBuilder::ApplyModel(const DictNode& sequence, item& variable) {
  const AttributeValue* irm = sequence.FindChild(dict::kIrm);
  const DictNode* model = irm == nullptr ? nullptr : NestedNode(*irm);
  if (model == nullptr) return;
  CSequence::Position position = model->GetStartPosition();
  while (position) variable.SetParameter(*model->GetNextComponent(position));
}

// Passes on the whole sequence, including components such as OFFSET and TYPE that the checks have
// read. Both callers run it after those checks, so that a variable with bad columns or a bad type
// gets no properties.
void DictionaryBuilder::ApplyProperties(const DictNode& sequence, CVariable& variable) {
  auto* asItem = dynamic_cast<item*>(&variable);
  CSequence::Position position = sequence.GetStartPosition();
  while (position) {
    const AttributeValue* component = sequence.GetNextComponent(position);
    if (asItem != nullptr) {
      asItem->SetParameter(*component);
    } else {
      variable.SetProperty(*component);
    }
  }
}

// The model word decides the class of the object, and an item must also name a test and subtest
// that the database has. A failed membership does not stop the column and type checks, but a
// failure of those skips the format and the properties.
std::unique_ptr<CVariable> DictionaryBuilder::CreateItem(const DictNode& sequence) {
  std::unique_ptr<CVariable> variable;
  if (const AttributeValue* irm = sequence.FindChild(dict::kIrm)) {
    variable = CreateVariableOfClass(ModelClass(irm->GetName()));
    variable->SetName(sequence.GetName());
    if (auto* asItem = dynamic_cast<item*>(variable.get())) {
      ApplyModel(sequence, *asItem);
      CheckTestMembership(sequence, *asItem);
    }
  } else {
    variable = std::make_unique<CVariable>();
    variable->SetName(sequence.GetName());
  }
  if (CheckColumnsAndType(sequence, *variable)) {
    // The result can be ignored, since a failure was counted and the test below catches it.
    CheckFormat(sequence, *variable);
    ApplyProperties(sequence, *variable);
  }
  if (errorCount_ != 0) return nullptr;
  return variable;
}

// The name is set first because both checks quote it. CheckType runs only after good columns, so a
// variable with both problems reports the columns alone.
bool DictionaryBuilder::CheckColumnsAndType(const DictNode& sequence, CVariable& variable) {
  variable.SetName(sequence.GetName());
  return CheckColumns(sequence, variable) && CheckType(sequence, variable);
}

// Converts OFFSET with END or LENGTH to inclusive columns counted from 0, and changes the variable
// only when all tests pass. OFFSET 5 with LENGTH 3 gives first 4 and last 4 + 3 - 1 = 6; OFFSET 5
// with END 7 gives the same.
bool DictionaryBuilder::CheckColumns(const DictNode& sequence, CVariable& variable) {
  const std::string& name = variable.GetName();
  const AttributeValue* offset = sequence.Lookup("OFFSET");
  int firstColumn = 0;
  if (offset == nullptr || offset->GetInt(firstColumn) == 0) {
    ReportError(FormatMessage(msg::kNoBeginColumn, {name}));
    return false;
  }
  // Columns are written from 1 and kept from 0; the arithmetic is done wide so that no
  // column number of the file can overflow it.
  const std::int64_t first = static_cast<std::int64_t>(firstColumn) - 1;
  std::int64_t last = 0;
  int value = 0;
  // END wins when both are given. LENGTH is tried only if END is absent or holds no integer.
  if (const AttributeValue* end = sequence.Lookup("END"); end != nullptr && end->GetInt(value) != 0) {
    last = static_cast<std::int64_t>(value) - 1;
    // Equal ends are fine: OFFSET 5 with END 5 is a field of one column.
    if (last < first) {
      ReportError(FormatMessage(msg::kEndBeforeStart, {name}));
      return false;
    }
  } else if (const AttributeValue* length = sequence.Lookup("LENGTH");
             length != nullptr && length->GetInt(value) != 0) {
    if (value <= 0) {
      ReportError(FormatMessage(msg::kZeroColumns, {name}));
      return false;
    }
    last = first + value - 1;
  } else {
    ReportError(FormatMessage(msg::kNoEndColumn, {name}));
    return false;
  }
  // LENGTH can carry the end past an int: OFFSET 2147483647 with LENGTH 3 gives 2147483646 + 3 - 1
  // = 2147483648.
  if (last > INT32_MAX) {
    ReportError(FormatMessage(msg::kColumnOutOfRange, {name}));
    return false;
  }
  variable.SetStartColumn(static_cast<int>(first));
  variable.SetEndColumn(static_cast<int>(last));
  return true;
}

// Only the first letter counts, and it must be upper case. CheckType reports a 0, while
// CheckTypeForUpdate takes it as "keep the present type".
char DictionaryBuilder::StorageType(std::string_view text) {
  if (text.empty()) return 0;
  switch (text.front()) {
    case 'B': return 'B';
    case 'D': return 'D';
    case 'R': return 'F';
    default: return 0;
  }
}

bool DictionaryBuilder::CheckType(const DictNode& sequence, CVariable& variable) {
  const std::string& name = variable.GetName();
  std::string text;
  if (!TextOf(sequence, "TYPE", text)) {
    ReportError(FormatMessage(msg::kNoType, {name}));
    return false;
  }
  const char type = StorageType(text);
  if (type == 0) {
    ReportError(FormatMessage(msg::kBadType, {name}));
    return false;
  }
  variable.SetType(type);
  variable.SetWidth(CVariable::WidthOfType(type));
  // Item responses are read as single bytes when likelihoods are computed, so an item cannot have
  // another storage type.
  if (IsItemClass(variable.GetKind()) && type != 'B') {
    ReportError(FormatMessage(msg::kItemNotByte, {name}));
    return false;
  }
  return true;
}

// TYPE is optional in an update: without a usable one the variable keeps the type it has.
bool DictionaryBuilder::CheckTypeForUpdate(const DictNode& sequence, CVariable& variable,
                                           const CVariable& existing) {
  char type = existing.GetType();
  std::string text;
  if (TextOf(sequence, "TYPE", text)) {
    if (const char named = StorageType(text); named != 0) type = named;
  }
  variable.SetType(type);
  // An unchanged type keeps the width of the existing variable, so that the replacement still
  // describes the stored field.
  variable.SetWidth(type == existing.GetType() ? existing.GetWidth() : CVariable::WidthOfType(type));
  if (IsItemClass(variable.GetKind()) && type != 'B') {
    ReportError(FormatMessage(msg::kItemNotByteUpdate, {variable.GetName()}));
    return false;
  }
  if (type != existing.GetType()) variable.SetRecordOffset(-1);
  return true;
}

// A missing FORMAT is no error and leaves the index alone. A format that is named must already be
// in the metadata, either from before or from an earlier sequence.
bool DictionaryBuilder::CheckFormat(const DictNode& sequence, CVariable& variable) {
  std::string format;
  if (!TextOf(sequence, "FORMAT", format)) return true;
  const int index = database_->GetMetadata().FindFormat(format);
  if (index < 0) {
    ReportError(FormatMessage(msg::kUnknownFormat, {variable.GetName(), format}));
    return false;
  }
  variable.SetFormatIndex(index);
  return true;
}

// The item is changed only when both lookups succeed. A missing ONSUBTEST becomes -1, which no
// subtest built here can have, because BuildSubtest refuses ids below 1.
bool DictionaryBuilder::CheckTestMembership(const DictNode& sequence, item& variable) {
  const int testId = IntOf(sequence, "ONTEST", -1);
  const int subtestId = IntOf(sequence, "ONSUBTEST", -1);
  if (database_->FindTest(testId) != nullptr && database_->FindSubtest(testId, subtestId) != nullptr) {
    variable.SetOnTest(testId);
    variable.SetOnSubtest(subtestId);
    return true;
  }
  ReportError(FormatMessage(msg::kUnknownTest, {variable.GetName()}));
  return false;
}

CVariable* DictionaryBuilder::FindVariableToUpdate(std::string_view name) {
  return database_->GetMetadata().GetVariableByName(name);
}

// Works on a new object and leaves the database's variable untouched. The existing state is copied
// first, and model, membership, type, format and properties are then laid over it; copying later
// would overwrite them.
std::unique_ptr<CVariable> DictionaryBuilder::UpdateVariable(const DictNode& sequence) {
  const CVariable* existing = FindVariableToUpdate(sequence.GetName());
  if (existing == nullptr) {
    ReportError(FormatMessage(msg::kNoVariableToUpdate, {sequence.GetName()}));
    return nullptr;
  }
  const AttributeValue* irm = sequence.FindChild(dict::kIrm);
  std::unique_ptr<CVariable> variable;
  // An existing item keeps its class even if the dictionary names another model. Only a plain
  // variable can change class here, by naming one.
  if (!IsItemClass(existing->GetKind())) {
    variable = irm != nullptr ? CreateVariableOfClass(ModelClass(irm->GetName())) : std::make_unique<CVariable>();
  } else {
    variable = CreateVariableOfClass(existing->GetKind());
  }
  CopyVariableState(*variable, *existing);

  if (auto* asItem = dynamic_cast<item*>(variable.get()); asItem != nullptr && irm != nullptr) {
    ApplyModel(sequence, *asItem);
    if (!CheckTestMembership(sequence, *asItem)) return nullptr;
  }
  if (!CheckTypeForUpdate(sequence, *variable, *existing)) return nullptr;
  CheckFormat(sequence, *variable);
  ApplyProperties(sequence, *variable);
  if (errorCount_ != 0) return nullptr;
  return variable;
}

// Equal class codes are not enough for a full copy: the casts confirm that both objects really
// have that class. If one fails, the switch is left and only the variable part is copied.
bool DictionaryBuilder::CopyVariableState(CVariable& target, const CVariable& source) {
  const int kind = target.GetKind();
  if (kind == source.GetKind()) {
    switch (kind) {
      case kKindItem3pl: {
        auto* to = dynamic_cast<item3pl*>(&target);
        const auto* from = dynamic_cast<const item3pl*>(&source);
        if (to != nullptr && from != nullptr) {
          *to = *from;
          return true;
        }
        break;
      }
      case kKindItem3pn: {
        auto* to = dynamic_cast<item3pn*>(&target);
        const auto* from = dynamic_cast<const item3pn*>(&source);
        if (to != nullptr && from != nullptr) {
          to->CopyModelPart(*from);
          return true;
        }
        break;
      }
      case kKindItemPcl: {
        auto* to = dynamic_cast<itempcl*>(&target);
        const auto* from = dynamic_cast<const itempcl*>(&source);
        if (to != nullptr && from != nullptr) {
          to->CopyModelPart(*from);
          return true;
        }
        break;
      }
      case kKindItemGrn: {
        auto* to = dynamic_cast<itemgrn*>(&target);
        const auto* from = dynamic_cast<const itemgr*>(&source);
        if (to != nullptr && from != nullptr) {
          to->Assign(*from);
          return true;
        }
        break;
      }
      case kKindItemGrl: {
        auto* to = dynamic_cast<itemgrl*>(&target);
        const auto* from = dynamic_cast<const itemgr*>(&source);
        if (to != nullptr && from != nullptr) {
          to->Assign(*from);
          return true;
        }
        break;
      }
      default:
        break;
    }
  }
  target.CopyFrom(source);
  // The code is put back whatever CopyFrom did to it. A plain variable that becomes a 3PL item
  // must keep the item code, or IsItemClass would treat it as plain in the type check that
  // follows.
  target.SetKind(kind);
  return true;
}

// The default makes a plain object, so callers use the result without a null check.
// CEADDatabase::CreateVariable has the same item cases, and a new item class has to be added to
// both.
std::unique_ptr<CVariable> DictionaryBuilder::CreateVariableOfClass(int classCode) {
  switch (classCode) {
    case kKindItem3pl: return std::make_unique<item3pl>();
    case kKindItem3pn: return std::make_unique<item3pn>();
    case kKindItemPcl: return std::make_unique<itempcl>();
    case kKindItemGrn: return std::make_unique<itemgrn>();
    case kKindItemGrl: return std::make_unique<itemgrl>();
    default: return std::make_unique<CVariable>();
  }
}

std::unique_ptr<CVariable> DictionaryBuilder::CopyVariableOfClass(const CVariable& source) {
  std::unique_ptr<CVariable> copy;
  switch (source.GetKind()) {
    case kKindItem3pl: copy = CopyAs<item3pl>(source); break;
    case kKindItem3pn: copy = CopyAs<item3pn>(source); break;
    case kKindItemPcl: copy = CopyAs<itempcl>(source); break;
    case kKindItemGrn: copy = CopyAs<itemgrn>(source); break;
    case kKindItemGrl: copy = CopyAs<itemgrl>(source); break;
    default: break;
  }
  if (copy) return copy;
  // A plain variable, or a variable whose class code names an item class it is not an
  // object of: the variable part goes into an object of the code's class.
  copy = CreateVariableOfClass(source.GetKind());
  copy->CopyFrom(source);
  return copy;
}

// A problem in one sequence does not stop the others, except for the data file and a full variable
// table. What was stored before a failure stays in the database. The error count is not reset
// here, so a builder that has already counted a problem cannot succeed.
bool DictionaryBuilder::ReadSequences(const CSequenceList& list) {
  if (!ReadDataFile(list)) return false;
  CMetadata& metadata = database_->GetMetadata();
  for (const auto& node : list) {
    switch (node->GetId()) {
      case dict::kTest: {
        auto test = BuildTest(*node);
        if (!test) break;
        const int id = test->GetId();
        database_->AddTest(test, false);
        // The test is still held here only if AddTest refused it. The pointer is tested instead of
        // the returned id because a test with id 0 returns 0 in either case.
        if (test) ReportError(FormatMessage(msg::kDuplicateTestId, {test->GetName(), id}));
        break;
      }
      case dict::kFormat:
        metadata.AppendFormat(BuildFormat(*node));
        break;
      case dict::kVariables: {
        // Past the limit every variable would fail alike: one message ends the reading.
        if (metadata.GetVariableCount() >= CMetadata::kMaxVariables) {
          ReportError("\n" + std::string(dataset_messages::kTableFull));
          return false;
        }
        auto variable = CreateItem(*node);
        if (variable && metadata.InsertVariable(variable, true) < 0) {
          ReportError("\n" + metadata.GetLastError());
          // The reason has been logged, so it is cleared lest it be taken for that of a later
          // failure.
          metadata.ClearLastError();
        }
        break;
      }
      default:
        break;
    }
  }
  return errorCount_ == 0;
}

// Opens no data file and puts no variable into the metadata. Tests and formats do take effect at
// once, even when the update fails, and variables rebuilt before a failure stay in the lists, so
// the caller has to look at succeeded before it uses them.
DictionaryBuilder::Update DictionaryBuilder::UpdateSequences(const CSequenceList& list) {
  Update update;
  bool buildFailed = false;
  CMetadata& metadata = database_->GetMetadata();
  for (const auto& node : list) {
    switch (node->GetId()) {
      case dict::kTest:
        if (auto test = BuildTest(*node)) database_->AddTest(test, true);
        break;
      case dict::kFormat:
        metadata.AppendFormat(BuildFormat(*node));
        break;
      case dict::kVariables: {
        auto variable = UpdateVariable(*node);
        if (!variable) {
          buildFailed = true;
        } else if (variable->GetRecordOffset() < 0) {
          update.conversions.push_back(std::move(variable));
        } else {
          update.replacements.push_back(std::move(variable));
        }
        break;
      }
      default:
        break;
    }
  }
  update.succeeded = !buildFailed && errorCount_ == 0;
  return update;
}

}  // namespace qv
