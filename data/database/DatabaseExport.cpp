// Export of chosen variables as comma-separated text with the statements another
// statistics package needs to read it back: SAS data-step statements with a format
// library, SPSS syntax, or a plain codebook.
//
// Three things matter more than the look of the files. Every number is written in the
// shortest decimal form that reads back to the stored value, so identifiers and
// weights survive the trip. Every text put between quotes in a SAS or SPSS statement
// has its quotes doubled and its line breaks blanked, so no label can end a string
// and start a statement of its own. And a file that cannot be opened or written is
// reported, never passed off as exported.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "data/database/EADDatabase.h"
#include "data/store/ValueLabelFormat.h"

namespace qv {
namespace {

constexpr std::size_t kFlushBytes = 1 << 16;

// Replaces the first "%s" (or "%d") of a message with the text.
std::string FillMessage(std::string_view message, std::string_view text) {
  std::string out(message);
  for (std::string_view marker : {"%s", "%d"}) {
    const std::size_t at = out.find(marker);
    if (at != std::string::npos) {
      out.replace(at, marker.size(), text);
      break;
    }
  }
  return out;
}

// A file written through one buffer; remembers whether anything failed, so that the
// caller checks once at the end (a full disk often shows only when the file closes).
class ExportFile {
 public:
  ExportFile() = default;
  ExportFile(const ExportFile&) = delete;
  ExportFile& operator=(const ExportFile&) = delete;
  ~ExportFile() {
    if (file_ != nullptr) std::fclose(file_);
  }

  bool Open(const std::filesystem::path& path) {
    file_ = std::fopen(path.c_str(), "w");
    return file_ != nullptr;
  }

  // Appends the parts in order (several parts, so that no temporary strings are built).
  template <class... Parts>
  void Put(const Parts&... parts) {
    (buffer_.append(std::string_view(parts)), ...);
    if (buffer_.size() >= kFlushBytes) Flush();
  }
  void Put(char c) {
    buffer_.push_back(c);
    if (buffer_.size() >= kFlushBytes) Flush();
  }

  // Writes what is buffered and closes the file; false when any write or the close failed.
  bool Close() {
    Flush();
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    return closed && ok_;
  }

 private:
  void Flush() {
    if (!buffer_.empty() && ok_) {
      ok_ = std::fwrite(buffer_.data(), 1, buffer_.size(), file_) == buffer_.size();
    }
    buffer_.clear();
  }

  std::FILE* file_ = nullptr;
  std::string buffer_;
  bool ok_ = true;
};

void PadLeft(std::string& out, std::string_view text, std::size_t width) {
  if (text.size() < width) out.append(width - text.size(), ' ');
  out.append(text);
}

// The shortest text that reads back to the value, always with a decimal point so that
// no reader applies implied decimals to it ("5" becomes "5.0", "1e+20" "1.0e+20").
// Kept in a small fixed buffer rather than a string: the data file needs one per value.
struct NumberText {
  char text[40];
  std::size_t size = 0;
  std::string_view View() const { return {text, size}; }
};

template <class T>
NumberText ShortestNumber(T value) {
  NumberText out;
  char* const end = std::to_chars(out.text, out.text + sizeof out.text - 2, value).ptr;
  out.size = static_cast<std::size_t>(end - out.text);
  const std::string_view digits = out.View();
  if (digits.find('.') == std::string_view::npos) {
    const std::size_t e = std::min(digits.find('e'), out.size);
    std::memmove(out.text + e + 2, out.text + e, out.size - e);
    out.text[e] = '.';
    out.text[e + 1] = '0';
    out.size += 2;
  }
  return out;
}

// A number as the value columns of the control files show it: right-aligned in 12.
std::string LabelValueText(double value) {
  std::string out;
  PadLeft(out, ShortestNumber(value).View(), 12);
  return out;
}

// Value labels in SAS and SPSS statements: apostrophes and double quotes become ~ and
// ampersands +, as users of these files have always seen them; the codebook changes
// double quotes only. Line breaks and other control characters become blanks in both,
// since a string in these languages must not span lines.
std::string CleanLabel(std::string_view label, bool codebook) {
  std::string out;
  out.reserve(label.size());
  for (char c : label) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) {
      out.push_back(' ');
    } else if (c == '"' || (!codebook && c == '\'')) {
      out.push_back('~');
    } else if (!codebook && c == '&') {
      out.push_back('+');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// A text for a single-quoted SAS or SPSS string: both languages read two apostrophes as
// one. Control characters of labels become blanks; paths keep theirs.
std::string Quoted(std::string_view text, bool blankControls) {
  std::string out;
  out.reserve(text.size() + 2);
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (blankControls && (u < 0x20 || u == 0x7f)) {
      out.push_back(' ');
    } else {
      out.push_back(c);
      if (c == '\'') out.push_back('\'');
    }
  }
  return out;
}

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }
bool IsNameChar(char c) { return IsAsciiLetter(c) || IsAsciiDigit(c) || c == '_'; }

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// Names SPSS keeps for its own syntax; SAS has none among names of this form.
bool IsReservedWord(std::string_view upper) {
  static constexpr std::string_view kReserved[] = {"ALL", "AND", "BY", "EQ", "GE", "GT", "LE",
                                                   "LT",  "NE",  "NOT", "OR", "TO", "WITH"};
  for (std::string_view w : kReserved) {
    if (upper == w) return true;
  }
  return false;
}

constexpr std::size_t kMaxNameLength = 32;  // SAS's limit; SPSS allows 64

// A name both SAS and SPSS accept as it is: a letter, then letters, digits and
// underscores, at most 32 characters, and not an SPSS keyword.
bool IsPortableName(std::string_view name) {
  if (name.empty() || name.size() > kMaxNameLength || !IsAsciiLetter(name[0])) return false;
  for (char c : name) {
    if (!IsNameChar(c)) return false;
  }
  return !IsReservedWord(Upper(name));
}

// Gives every entry a distinct name (both languages ignore case) of the accepted form.
// `accepted` tells whether a name may stay; `alter` turns any name into an accepted one;
// `numbered` appends a number k to an accepted base, staying accepted. Names that are
// accepted keep them, the first of equal names wins, and only the others change.
template <class Accepted, class Alter, class Numbered>
std::vector<std::string> DistinctNames(const std::vector<std::string>& names, Accepted accepted,
                                       Alter alter, Numbered numbered) {
  std::set<std::string> taken;
  std::vector<bool> keep(names.size(), false);
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (accepted(names[i]) && taken.insert(Upper(names[i])).second) keep[i] = true;
  }
  std::vector<std::string> out(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (keep[i]) {
      out[i] = names[i];
      continue;
    }
    const std::string base = alter(names[i]);
    std::string candidate = base;
    for (int k = 1; !taken.insert(Upper(candidate)).second; ++k) candidate = numbered(base, k);
    out[i] = candidate;
  }
  return out;
}

std::vector<std::string> PortableVariableNames(const std::vector<std::string>& names) {
  auto alter = [](const std::string& name) {
    std::string out;
    for (char c : name) out.push_back(IsNameChar(c) ? c : '_');
    if (out.empty() || !IsAsciiLetter(out[0])) out.insert(out.begin(), 'V');
    if (out.size() > kMaxNameLength) out.resize(kMaxNameLength);
    if (IsReservedWord(Upper(out))) {
      if (out.size() == kMaxNameLength) out.pop_back();
      out.push_back('_');
    }
    return out;
  };
  auto numbered = [](const std::string& base, int k) {
    std::string suffix(1, '_');
    suffix += std::to_string(k);
    return base.substr(0, kMaxNameLength - suffix.size()) + suffix;
  };
  return DistinctNames(names, IsPortableName, alter, numbered);
}

// SAS format names: a letter or underscore, then letters, digits and underscores, at
// most 32 characters, and no digit at the end (the width would be read from it).
bool IsSasFormatName(std::string_view name) {
  if (name.empty() || name.size() > kMaxNameLength) return false;
  if (!IsAsciiLetter(name[0]) && name[0] != '_') return false;
  for (char c : name) {
    if (!IsNameChar(c)) return false;
  }
  return !IsAsciiDigit(name.back());
}

std::vector<std::string> SasFormatNames(const std::vector<std::string>& names) {
  auto alter = [](const std::string& name) {
    std::string out;
    for (char c : name) {
      if (c != ' ') out.push_back(IsNameChar(c) ? c : '_');
    }
    if (out.empty() || (!IsAsciiLetter(out[0]) && out[0] != '_')) out.insert(out.begin(), 'F');
    if (out.size() > kMaxNameLength - 1) out.resize(kMaxNameLength - 1);
    if (IsAsciiDigit(out.back())) out.push_back('_');
    return out;
  };
  auto numbered = [](const std::string& base, int k) {
    std::string suffix(1, '_');
    suffix += std::to_string(k);
    suffix += '_';
    return base.substr(0, kMaxNameLength - suffix.size()) + suffix;
  };
  return DistinctNames(names, IsSasFormatName, alter, numbered);
}

// What the control files need of one listed variable.
struct ExportVariable {
  int index = 0;
  char type = 'D';
  std::string name;         // as the database has it
  std::string portableName; // as SAS and SPSS statements name it
  std::string label;        // the label, or the name when there is none
  const ValueLabelFormat* format = nullptr;
};

// The listed variables (every variable when the list is empty), or false with the last
// error set when an entry is not the index of a variable.
bool ResolveVariables(CEADDatabase& db, std::span<const int> list,
                      std::vector<ExportVariable>& out) {
  std::vector<int> indexes(list.begin(), list.end());
  if (indexes.empty()) {
    for (int i = 0; i < db.GetVariableCount(); ++i) indexes.push_back(i);
  }
  out.clear();
  std::vector<std::string> names;
  for (int i : indexes) {
    const CVariable* v = db.GetVariable(i);
    if (v == nullptr) {
      db.SetLastError(FillMessage(CEADDatabase::kExportNoSuchVariable, std::to_string(i)));
      return false;
    }
    ExportVariable e;
    e.index = i;
    e.type = v->GetType();
    e.name = db.GetVariableName(i);
    e.label = db.GetVariableDisplayName(i);
    e.format = db.GetVariableFormat(i);
    names.push_back(e.name);
    out.push_back(std::move(e));
  }
  const std::vector<std::string> portable = PortableVariableNames(names);
  for (std::size_t k = 0; k < out.size(); ++k) out[k].portableName = portable[k];
  return true;
}

// The path as another program must see it: absolute, since it resolves relative paths
// from its own working folder.
std::filesystem::path AbsolutePath(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::path full = std::filesystem::absolute(path, ec);
  return ec ? path : full.lexically_normal();
}

// The folder of a file with its trailing separator.
std::string FolderOf(const std::filesystem::path& fullPath) {
  std::string folder = fullPath.parent_path().string();
  if (folder.empty() || folder.back() != '/') folder.push_back('/');
  return folder;
}

// The SAS member name for the data file: its name without extension, altered as a
// variable name is when SAS would not take it.
std::string SasMemberName(const std::filesystem::path& fullPath) {
  return PortableVariableNames({fullPath.stem().string()}).front();
}

// Whether the two paths name one file: the same absolute path, or, when both exist, the
// same file under two names (a link).
bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
  if (AbsolutePath(a) == AbsolutePath(b)) return true;
  std::error_code ec;
  return std::filesystem::equivalent(a, b, ec) && !ec;
}

// Every writer of control statements refuses to write them over the data file they
// describe, whichever entry point it is called through.
bool RefuseSameFile(CEADDatabase& db, const std::filesystem::path& dataPath,
                    const std::filesystem::path& controlPath) {
  if (!SameFile(dataPath, controlPath)) return false;
  db.SetLastError(FillMessage(CEADDatabase::kExportSameFile, AbsolutePath(dataPath).string()));
  return true;
}

bool OpenOrFail(CEADDatabase& db, ExportFile& file, const std::filesystem::path& path) {
  if (file.Open(path)) return true;
  db.SetLastError(FillMessage(CEADDatabase::kExportCannotOpen, path.string()));
  return false;
}

int CloseOrFail(CEADDatabase& db, ExportFile& file, const std::filesystem::path& path) {
  if (file.Close()) return 0;
  db.SetLastError(FillMessage(CEADDatabase::kExportCannotWrite, path.string()));
  return -1;
}

// Every labelled value of a format with a number to write (NaN and infinities cannot
// stand in a statement and match no written value), in the format's iteration order.
template <class F>
void ForEachWritableLabel(const ValueLabelFormat& format, F&& f) {
  format.ForEach([&](double value, const std::string& label) {
    if (std::isfinite(value)) f(value, label);
  });
}

int WriteDataFile(CEADDatabase& db, const std::vector<ExportVariable>& variables,
                  const std::filesystem::path& dataPath) {
  ExportFile file;
  if (!OpenOrFail(db, file, dataPath)) return -1;
  std::string line;
  const std::int64_t records = db.GetRecordCount();
  for (std::int64_t r = 0; r < records; ++r) {
    line.clear();
    for (std::size_t k = 0; k < variables.size(); ++k) {
      if (k > 0) line.append(", ");
      const ExportVariable& v = variables[k];
      switch (v.type) {
        case 'B': {
          const auto b = static_cast<std::int8_t>(db.GetByte(r, v.index));
          if (b == kMissingByte) {
            line.append(" . ");
          } else {
            char buf[8];
            const auto end = std::to_chars(buf, buf + sizeof buf, static_cast<int>(b)).ptr;
            PadLeft(line, std::string_view(buf, static_cast<std::size_t>(end - buf)), 3);
          }
          break;
        }
        case 'F': {
          // The float's own shortest form: read as a float it gives back the stored bits.
          const float f = db.GetFloat(r, v.index);
          if (f == kMissingFloat || !std::isfinite(f)) {
            line.append("      .     ");
          } else {
            PadLeft(line, ShortestNumber(f).View(), 12);
          }
          break;
        }
        default: {
          const double d = db.GetValue(r, v.index);
          if (d == kMissingValue || !std::isfinite(d)) {
            line.append("      .     ");
          } else {
            PadLeft(line, ShortestNumber(d).View(), 12);
          }
          break;
        }
      }
    }
    line.push_back('\n');
    file.Put(line);
  }
  return CloseOrFail(db, file, dataPath);
}

}  // namespace

int CEADDatabase::ExportWithControlStatements(std::span<const int> variables,
                                              const std::filesystem::path& dataPath,
                                              const std::filesystem::path& controlPath, int kind) {
  std::vector<ExportVariable> list;
  if (!ResolveVariables(*this, variables, list)) return -1;
  const bool writesControl = kind == kExportSas || kind == kExportSpss || kind == kExportCodebook;
  // Checked before the data file is written, so that a refusal leaves it as it was.
  if (writesControl && RefuseSameFile(*this, dataPath, controlPath)) return -1;
  if (WriteDataFile(*this, list, dataPath) != 0) return -1;
  switch (kind) {
    case kExportSas:
      return ExportSasControl(variables, dataPath, controlPath);
    case kExportSpss:
      return ExportSpssSyntax(variables, dataPath, controlPath);
    case kExportCodebook:
      return ExportCodebook(variables, dataPath, controlPath);
    default:
      return 0;
  }
}

int CEADDatabase::ExportSasControl(std::span<const int> variables,
                                   const std::filesystem::path& dataPath,
                                   const std::filesystem::path& controlPath) {
  std::vector<ExportVariable> list;
  if (!ResolveVariables(*this, variables, list)) return -1;
  if (RefuseSameFile(*this, dataPath, controlPath)) return -1;
  const std::filesystem::path full = AbsolutePath(dataPath);

  // Each distinct format once, in the order the variables first use it.
  std::vector<const ValueLabelFormat*> formats;
  std::vector<std::string> formatNames;
  for (const ExportVariable& v : list) {
    if (v.format == nullptr) continue;
    bool seen = false;
    for (const ValueLabelFormat* f : formats) seen = seen || f == v.format;
    if (!seen) {
      formats.push_back(v.format);
      formatNames.push_back(v.format->GetName());
    }
  }
  const std::vector<std::string> sasFormatNames = SasFormatNames(formatNames);
  auto formatNameOf = [&](const ValueLabelFormat* f) -> const std::string& {
    std::size_t k = 0;
    while (formats[k] != f) ++k;
    return sasFormatNames[k];
  };

  ExportFile file;
  if (!OpenOrFail(*this, file, controlPath)) return -1;
  file.Put("Libname INPUT '", Quoted(FolderOf(full), false), "';\n\n");
  if (!formats.empty()) {
    file.Put("Proc Format Library=INPUT; \n");
    for (std::size_t k = 0; k < formats.size(); ++k) {
      file.Put("Value ", sasFormatNames[k], " \n");
      ForEachWritableLabel(*formats[k], [&](double value, const std::string& label) {
        file.Put(LabelValueText(value), " = '", CleanLabel(label, false), "' \n");
      });
      file.Put(";\n\n");
    }
  }
  file.Put("Data INPUT.", SasMemberName(full), ";\n\n");
  file.Put("Infile '", Quoted(full.string(), false), "' recfm=v missover dsd; \nInput \n");
  for (const ExportVariable& v : list) file.Put("\t", v.portableName, "\n");
  file.Put(";");
  file.Put("\n\nAttrib \n");
  for (const ExportVariable& v : list) {
    file.Put("\t", v.portableName, " Label = '", Quoted(v.label, true), "' ");
    if (v.format != nullptr) {
      file.Put("Format = ", formatNameOf(v.format), ". \n");
    } else {
      file.Put("\n");
    }
  }
  file.Put("; \n\n");
  file.Put("run;");
  return CloseOrFail(*this, file, controlPath);
}

int CEADDatabase::ExportSpssSyntax(std::span<const int> variables,
                                   const std::filesystem::path& dataPath,
                                   const std::filesystem::path& controlPath) {
  std::vector<ExportVariable> list;
  if (!ResolveVariables(*this, variables, list)) return -1;
  if (RefuseSameFile(*this, dataPath, controlPath)) return -1;
  const std::filesystem::path full = AbsolutePath(dataPath);

  ExportFile file;
  if (!OpenOrFail(*this, file, controlPath)) return -1;
  file.Put("Get Data /Type=TXT \n /File='", Quoted(full.string(), false), "'\n/DELCASE=LINE\n",
           "/DELIMITERS=\",\" \n");
  file.Put("/ARRANGEMENT=DELIMITED\n/FIRSTCASE=1\n/IMPORTCASE=ALL\n/VARIABLES=\n");
  for (const ExportVariable& v : list) {
    file.Put("\t", v.portableName, " F", (v.type == 'B' ? "3.0" : "12.6"), "\n");
  }
  file.Put(".\n\n");
  for (const ExportVariable& v : list) {
    file.Put("VARIABLE LABELS ", v.portableName, " '", Quoted(v.label, true), "' .\n ");
    if (v.format != nullptr) {
      file.Put("VALUE LABELS ", v.portableName, " \n");
      ForEachWritableLabel(*v.format, [&](double value, const std::string& label) {
        file.Put("\t", LabelValueText(value), "  '", CleanLabel(label, false), "' \n");
      });
      file.Put(".\n\n");
    } else {
      file.Put("\n");
    }
  }
  return CloseOrFail(*this, file, controlPath);
}

int CEADDatabase::ExportCodebook(std::span<const int> variables,
                                 const std::filesystem::path& dataPath,
                                 const std::filesystem::path& controlPath) {
  std::vector<ExportVariable> list;
  if (!ResolveVariables(*this, variables, list)) return -1;
  if (RefuseSameFile(*this, dataPath, controlPath)) return -1;
  const std::filesystem::path full = AbsolutePath(dataPath);

  ExportFile file;
  if (!OpenOrFail(*this, file, controlPath)) return -1;
  file.Put("Data Written to: ", full.string(), " \n\n");
  for (const ExportVariable& v : list) {
    std::string line;
    line.append(v.name);
    if (v.name.size() < 12) line.append(12 - v.name.size(), ' ');
    file.Put(line, " \"", CleanLabel(v.label, true), "\"\n");
    if (v.format != nullptr) {
      file.Put("\tLabeled Values:");
      ForEachWritableLabel(*v.format, [&](double value, const std::string& label) {
        file.Put("\t", LabelValueText(value), "  '", CleanLabel(label, true), "' \n");
      });
    }
    file.Put("\n");
  }
  return CloseOrFail(*this, file, controlPath);
}

}  // namespace qv
