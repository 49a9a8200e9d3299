#include "data/store/Variable.h"

#include <string>

#include "data/store/AttributeValue.h"
#include "platform/Archive.h"
#include "numerics/NumberFormat.h"

namespace qv {
namespace {

// Dictionary keyword codes of the properties a plain variable applies.
constexpr int kLabelTag = 10;
constexpr int kDesignTag = 27;
constexpr int kPrintFormatTag = 38;
constexpr int kNameTag = 128;

}  // namespace

std::string_view VariableKindName(int kind) {
  switch (kind) {
    case kKindUser: return "USER";
    case kKindSystem: return "SYSTEM";
    case kKindItem3pl: return "ITEM3PL";
    case kKindItem3pn: return "ITEM3PN";
    case kKindItemPcl: return "ITEMPCL";
    case kKindItemPcn: return "ITEMPCN";
    case kKindItemGrn: return "ITEMGRN";
    case kKindItemGrl: return "ITEMGRL";
    default: return "UNKNOWN";
  }
}

bool IsNumericPrintFormat(std::string_view format) {
  if (format.empty()) return true;
  // Find the conversion letter of the first '%' that is not "%%"; an integer
  // conversion is checked as the same format with a floating letter, which the number
  // formatter validates (one conversion, literal text, limited width and precision).
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') continue;
    if (i + 1 < format.size() && format[i + 1] == '%') {
      ++i;
      continue;
    }
    std::size_t pos = i + 1;
    bool alternate = false;
    while (pos < format.size() && std::string_view("-+ 0#").find(format[pos]) != std::string_view::npos) {
      alternate = alternate || format[pos] == '#';
      ++pos;
    }
    while (pos < format.size() &&
           ((format[pos] >= '0' && format[pos] <= '9') || format[pos] == '.')) {
      ++pos;
    }
    if (pos < format.size() && format[pos] == 'l') ++pos;
    if (pos >= format.size()) return false;
    if (format[pos] == 'd' || format[pos] == 'i') {
      if (alternate) return false;  // '#' has no meaning for integers
      std::string asFloating(format);
      asFloating[pos] = 'f';
      return PrintFormat::Parse(asFloating).has_value();
    }
    return PrintFormat::Parse(format).has_value();
  }
  return false;
}

CVariable::CVariable(const CVariable& other) { CVariable::CopyFrom(other); }

void CVariable::SetName(std::string_view name) {
  // The new text is copied before the old one goes: it may be a view of the old one.
  std::string old(name);
  name_.swap(old);
  if (nameObserver_ != nullptr) nameObserver_->OnVariableRenamed(*this, old);
}

void CVariable::CopyFrom(const CVariable& other) {
  SetName(other.name_);
  label_ = other.label_;
  startColumn_ = other.startColumn_;
  endColumn_ = other.endColumn_;
  type_ = other.type_;
  kind_ = other.kind_;
  width_ = other.width_;
  recordOffset_ = other.recordOffset_;
  designFlags_ = other.designFlags_;
  formatIndex_ = other.formatIndex_;
  // The other's default becomes explicit; a default that is no numeric format ("%s" of
  // an unknown type) stays a default, which reads back the same.
  const std::string format = other.GetPrintFormat();
  printFormat_ = IsNumericPrintFormat(format) ? format : std::string();
}

bool CVariable::SetProperty(const AttributeValue& attribute) {
  std::string text;
  const bool hasText = attribute.GetString(text) != 0;
  switch (attribute.GetTag()) {
    case kLabelTag:
      if (hasText) label_ = text;
      return true;
    case kDesignTag:
      if (!hasText || text.empty()) return false;
      switch (text.front()) {
        case 'C': designFlags_ = design_flags::kCluster; return true;
        case 'R': designFlags_ = design_flags::kReplicateWeight; return true;
        case 'S': designFlags_ = design_flags::kStrata; return true;
        case 'W': designFlags_ = design_flags::kWeight; return true;
        default: return false;
      }
    case kPrintFormatTag:
      if (!hasText) return true;
      return SetPrintFormat(text) != 0;
    case kNameTag:
      if (hasText) SetName(text);
      return true;
    default:
      return false;
  }
}

std::string CVariable::GetPrintFormat() const {
  if (!printFormat_.empty()) return printFormat_;
  switch (type_) {
    case 'B':
    case 'I':
      return "%d";
    case 'D':
    case 'F':
      return "%f";
    default:
      return "%s";
  }
}

int CVariable::SetPrintFormat(std::string_view format) {
  if (!IsNumericPrintFormat(format)) return 0;
  printFormat_ = format;
  return 1;
}

std::uint8_t CVariable::WidthOfType(char type) {
  switch (type) {
    case 'B': return 1;
    case 'F': return 4;
    case 'D':
    case 'd': return 8;
    default: return 0;
  }
}

void CVariable::Serialize(ArchiveWriter& out) const {
  out.WriteString(GetName());
  out.WriteString(GetLabel());
  out.WriteInt32(GetStartColumn());
  out.WriteInt32(GetEndColumn());
  out.WriteUInt8(static_cast<std::uint8_t>(GetType()));
  out.WriteInt32(GetKind());
  out.WriteUInt8(GetWidth());
  out.WriteInt32(GetRecordOffset());
  out.WriteUInt8(GetDesignFlags());
  out.WriteInt32(GetFormatIndex());
  out.WriteString(GetPrintFormat());
}

void CVariable::Serialize(ArchiveReader& in) {
  SetName(in.ReadString());
  SetLabel(in.ReadString());
  SetStartColumn(in.ReadInt32());
  SetEndColumn(in.ReadInt32());
  SetType(static_cast<char>(in.ReadUInt8()));
  SetKind(in.ReadInt32());
  SetWidth(in.ReadUInt8());
  SetRecordOffset(in.ReadInt32());
  SetDesignFlags(in.ReadUInt8());
  SetFormatIndex(in.ReadInt32());
  SetPrintFormat(in.ReadString());
}

}  // namespace qv
