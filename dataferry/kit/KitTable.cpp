#include "dataferry/kit/KitTable.h"

#include <fcntl.h>
#include <readstat.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <sstream>
#include <unordered_map>

#include "dataferry/kit/KitAbi.h"

namespace qv::kit {

namespace {

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return out;
}

// --- Reading through ReadStat -------------------------------------------------------------

struct ReadContext {
  KitTable* table = nullptr;
  // The label set each column names, by column.
  std::vector<std::string> labelSetOf;
  std::unordered_map<std::string, std::vector<std::pair<double, std::string>>> labelSets;
  std::int64_t expectedRows = -1;
};

int OnMetadata(readstat_metadata_t* metadata, void* context) {
  auto& c = *static_cast<ReadContext*>(context);
  const int rows = readstat_get_row_count(metadata);
  c.expectedRows = rows;
  return READSTAT_HANDLER_OK;
}

int OnVariable(int index, readstat_variable_t* variable, const char* labelSet, void* context) {
  auto& c = *static_cast<ReadContext*>(context);
  auto& columns = c.table->columns;
  if (index < 0) return READSTAT_HANDLER_ABORT;
  if (static_cast<std::size_t>(index) >= columns.size()) {
    columns.resize(static_cast<std::size_t>(index) + 1);
    c.labelSetOf.resize(columns.size());
  }
  KitColumn& column = columns[static_cast<std::size_t>(index)];
  const char* name = readstat_variable_get_name(variable);
  const char* label = readstat_variable_get_label(variable);
  column.name = name != nullptr ? name : "";
  column.label = label != nullptr ? label : "";
  column.isText = readstat_variable_get_type_class(variable) == READSTAT_TYPE_CLASS_STRING;
  c.labelSetOf[static_cast<std::size_t>(index)] = labelSet != nullptr ? labelSet : "";
  return READSTAT_HANDLER_OK;
}

int OnValue(int row, readstat_variable_t* variable, readstat_value_t value, void* context) {
  auto& c = *static_cast<ReadContext*>(context);
  const int index = readstat_variable_get_index(variable);
  if (row < 0 || index < 0 || static_cast<std::size_t>(index) >= c.table->columns.size()) {
    return READSTAT_HANDLER_ABORT;
  }
  KitColumn& column = c.table->columns[static_cast<std::size_t>(index)];
  const auto r = static_cast<std::size_t>(row);
  if (column.isText) {
    if (column.texts.size() <= r) column.texts.resize(r + 1);
    const char* text = readstat_string_value(value);
    column.texts[r] = text != nullptr ? text : "";
  } else {
    if (column.numbers.size() <= r) column.numbers.resize(r + 1, kKitMissingValue);
    // System-missing, tagged and user-defined missing values are all missing here.
    double x = readstat_value_is_missing(value, variable) ? kKitMissingValue : readstat_double_value(value);
    if (!std::isfinite(x)) x = kKitMissingValue;
    column.numbers[r] = x;
  }
  if (static_cast<std::int64_t>(r) + 1 > c.table->rows) c.table->rows = static_cast<std::int64_t>(r) + 1;
  return READSTAT_HANDLER_OK;
}

int OnValueLabel(const char* labelSet, readstat_value_t value, const char* label, void* context) {
  auto& c = *static_cast<ReadContext*>(context);
  // Labels of texts and of tagged missing values label no number.
  if (readstat_value_type_class(value) != READSTAT_TYPE_CLASS_NUMERIC || readstat_value_is_tagged_missing(value) ||
      readstat_value_is_system_missing(value)) {
    return READSTAT_HANDLER_OK;
  }
  c.labelSets[labelSet != nullptr ? labelSet : ""].emplace_back(readstat_double_value(value),
                                                                label != nullptr ? label : "");
  return READSTAT_HANDLER_OK;
}

// The file as ReadStat reads it: mapped into memory whole. ReadStat's own input reads the
// portable format a few bytes per system call, which makes a large file crawl.
struct MappedFile {
  const char* data = nullptr;
  std::size_t size = 0;
  std::size_t position = 0;

  ~MappedFile() { Close(); }
  void Close() {
    if (data != nullptr && size > 0) ::munmap(const_cast<char*>(data), size);
    data = nullptr;
    size = 0;
    position = 0;
  }
};

int OnOpen(const char* path, void* context) {
  auto& file = *static_cast<MappedFile*>(context);
  file.Close();
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd);
    return -1;
  }
  file.size = static_cast<std::size_t>(status.st_size);
  if (file.size > 0) {
    void* mapped = ::mmap(nullptr, file.size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (mapped == MAP_FAILED) {
      ::close(fd);
      file.size = 0;
      return -1;
    }
    file.data = static_cast<const char*>(mapped);
  }
  ::close(fd);
  // A descriptor-like answer: ReadStat only tests it for failure.
  return 0;
}

int OnClose(void* context) {
  static_cast<MappedFile*>(context)->Close();
  return 0;
}

readstat_off_t OnSeek(readstat_off_t offset, readstat_io_flags_t whence, void* context) {
  auto& file = *static_cast<MappedFile*>(context);
  readstat_off_t base = 0;
  if (whence == READSTAT_SEEK_CUR) base = static_cast<readstat_off_t>(file.position);
  if (whence == READSTAT_SEEK_END) base = static_cast<readstat_off_t>(file.size);
  const readstat_off_t target = base + offset;
  if (target < 0 || target > static_cast<readstat_off_t>(file.size)) return -1;
  file.position = static_cast<std::size_t>(target);
  return target;
}

ssize_t OnRead(void* buffer, size_t count, void* context) {
  auto& file = *static_cast<MappedFile*>(context);
  const std::size_t n = std::min(count, file.size - file.position);
  if (n > 0) std::memcpy(buffer, file.data + file.position, n);
  file.position += n;
  return static_cast<ssize_t>(n);
}

readstat_error_t OnUpdate(long, readstat_progress_handler, void*, void*) { return READSTAT_OK; }

std::string ReadWithReadStat(const std::string& path, KitFormat format, KitTable& table) {
  std::unique_ptr<readstat_parser_t, void (*)(readstat_parser_t*)> parser(readstat_parser_init(),
                                                                          &readstat_parser_free);
  if (!parser) return "out of memory";
  MappedFile mapped;
  readstat_set_open_handler(parser.get(), &OnOpen);
  readstat_set_close_handler(parser.get(), &OnClose);
  readstat_set_seek_handler(parser.get(), &OnSeek);
  readstat_set_read_handler(parser.get(), &OnRead);
  readstat_set_update_handler(parser.get(), &OnUpdate);
  readstat_set_io_ctx(parser.get(), &mapped);
  ReadContext context;
  context.table = &table;
  readstat_set_metadata_handler(parser.get(), &OnMetadata);
  readstat_set_variable_handler(parser.get(), &OnVariable);
  readstat_set_value_handler(parser.get(), &OnValue);
  readstat_set_value_label_handler(parser.get(), &OnValueLabel);
  readstat_error_t error = READSTAT_OK;
  switch (format) {
    case KitFormat::kSav:
    case KitFormat::kZsav:
      error = readstat_parse_sav(parser.get(), path.c_str(), &context);
      break;
    case KitFormat::kPor:
      error = readstat_parse_por(parser.get(), path.c_str(), &context);
      break;
    case KitFormat::kDta:
      error = readstat_parse_dta(parser.get(), path.c_str(), &context);
      break;
    case KitFormat::kXpt:
      error = readstat_parse_xport(parser.get(), path.c_str(), &context);
      break;
    case KitFormat::kSas7bdat:
      error = readstat_parse_sas7bdat(parser.get(), path.c_str(), &context);
      break;
    default:
      return "not a format this reader knows";
  }
  if (error != READSTAT_OK) return readstat_error_message(error);
  if (context.expectedRows > table.rows) table.rows = context.expectedRows;
  // Every column as long as the longest: a value the file left out is missing.
  for (std::size_t i = 0; i < table.columns.size(); ++i) {
    KitColumn& column = table.columns[i];
    const auto rows = static_cast<std::size_t>(table.rows);
    if (column.isText) {
      column.texts.resize(rows);
    } else {
      column.numbers.resize(rows, kKitMissingValue);
      const auto set = context.labelSets.find(context.labelSetOf[i]);
      if (!context.labelSetOf[i].empty() && set != context.labelSets.end()) column.valueLabels = set->second;
    }
  }
  return {};
}

// --- Writing through ReadStat -------------------------------------------------------------

ssize_t WriteBytes(const void* data, size_t length, void* context) {
  std::FILE* file = static_cast<std::FILE*>(context);
  return std::fwrite(data, 1, length, file) == length ? static_cast<ssize_t>(length) : -1;
}

// Stata keeps these as the largest valid values of its float and of its byte.
constexpr double kStataFloatMax = 1.70141173319e38;

bool AllWithin(const std::vector<double>& numbers, double low, double high, bool whole) {
  return std::all_of(numbers.begin(), numbers.end(), [&](double x) {
    return x == kKitMissingValue || (x >= low && x <= high && (!whole || std::trunc(x) == x));
  });
}

readstat_type_t StoredType(KitFormat format, const KitColumn& column) {
  if (format != KitFormat::kDta) return READSTAT_TYPE_DOUBLE;
  // Stata keeps the codes above 100 of a byte and the floats near FLT_MAX for its
  // missing values, so the narrow types are taken only when every value fits them.
  if (column.storage == kKitStoreByte && AllWithin(column.numbers, -32767, 32740, true)) return READSTAT_TYPE_INT16;
  if (column.storage == kKitStoreFloat && AllWithin(column.numbers, -kStataFloatMax, kStataFloatMax, false)) {
    return READSTAT_TYPE_FLOAT;
  }
  return READSTAT_TYPE_DOUBLE;
}

readstat_error_t Insert(readstat_writer_t* writer, const readstat_variable_t* variable, readstat_type_t type,
                        double x) {
  if (x == kKitMissingValue || !std::isfinite(x)) return readstat_insert_missing_value(writer, variable);
  switch (type) {
    case READSTAT_TYPE_INT16:
      return readstat_insert_int16_value(writer, variable, static_cast<std::int16_t>(x));
    case READSTAT_TYPE_FLOAT:
      return readstat_insert_float_value(writer, variable, static_cast<float>(x));
    default:
      return readstat_insert_double_value(writer, variable, x);
  }
}

// The portable file's writer takes the whole part of a number through a 64-bit integer:
// a number beyond it would come out as the integer's limit.
constexpr double kPortableLimit = 9223372036854775807.0;

std::string WriteWithReadStat(const std::string& path, KitFormat format, const KitTable& table) {
  if (format == KitFormat::kPor) {
    for (const KitColumn& column : table.columns) {
      if (!AllWithin(column.numbers, -kPortableLimit, kPortableLimit, false)) {
        return "a portable file cannot keep the values of " + column.name + " beyond 9.2e18";
      }
    }
  }
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
  if (!file) return "cannot create " + path + ": " + std::strerror(errno);
  std::unique_ptr<readstat_writer_t, void (*)(readstat_writer_t*)> writer(readstat_writer_init(),
                                                                          &readstat_writer_free);
  if (!writer) return "out of memory";
  readstat_set_data_writer(writer.get(), &WriteBytes);
  // Version 8 transport files keep names longer than eight characters.
  if (format == KitFormat::kXpt) readstat_writer_set_file_format_version(writer.get(), 8);
  const bool labels = format == KitFormat::kSav || format == KitFormat::kPor || format == KitFormat::kDta;

  std::vector<readstat_variable_t*> variables;
  std::vector<readstat_type_t> types;
  for (const KitColumn& column : table.columns) {
    const readstat_type_t type = StoredType(format, column);
    readstat_variable_t* variable = readstat_add_variable(writer.get(), column.name.c_str(), type, 0);
    if (variable == nullptr) return "cannot define " + column.name;
    if (!column.label.empty()) readstat_variable_set_label(variable, column.label.c_str());
    if (labels && !column.valueLabels.empty()) {
      // Stata labels whole numbers only; its other labels cannot be kept.
      const bool stata = format == KitFormat::kDta;
      readstat_label_set_t* set = readstat_add_label_set(
          writer.get(), stata ? READSTAT_TYPE_INT32 : READSTAT_TYPE_DOUBLE, (column.name + "_lbl").c_str());
      bool any = false;
      for (const auto& [value, label] : column.valueLabels) {
        if (stata) {
          if (std::trunc(value) != value || std::fabs(value) > 2147483647.0) continue;
          readstat_label_int32_value(set, static_cast<std::int32_t>(value), label.c_str());
        } else {
          readstat_label_double_value(set, value, label.c_str());
        }
        any = true;
      }
      if (any) readstat_variable_set_label_set(variable, set);
    }
    variables.push_back(variable);
    types.push_back(type);
  }

  readstat_error_t error = READSTAT_OK;
  const long rows = static_cast<long>(table.rows);
  switch (format) {
    case KitFormat::kSav:
      error = readstat_begin_writing_sav(writer.get(), file.get(), rows);
      break;
    case KitFormat::kPor:
      error = readstat_begin_writing_por(writer.get(), file.get(), rows);
      break;
    case KitFormat::kDta:
      error = readstat_begin_writing_dta(writer.get(), file.get(), rows);
      break;
    case KitFormat::kXpt:
      error = readstat_begin_writing_xport(writer.get(), file.get(), rows);
      break;
    default:
      return "not a format this writer knows";
  }
  if (error != READSTAT_OK) return readstat_error_message(error);
  for (std::int64_t r = 0; r < table.rows; ++r) {
    if ((error = readstat_begin_row(writer.get())) != READSTAT_OK) return readstat_error_message(error);
    for (std::size_t i = 0; i < variables.size(); ++i) {
      error = Insert(writer.get(), variables[i], types[i], table.columns[i].numbers[static_cast<std::size_t>(r)]);
      if (error != READSTAT_OK) return table.columns[i].name + ": " + readstat_error_message(error);
    }
    if ((error = readstat_end_row(writer.get())) != READSTAT_OK) return readstat_error_message(error);
  }
  if ((error = readstat_end_writing(writer.get())) != READSTAT_OK) return readstat_error_message(error);
  if (std::fflush(file.get()) != 0 || std::ferror(file.get()) != 0) return "cannot write " + path;
  std::FILE* raw = file.release();
  if (std::fclose(raw) != 0) return "cannot write " + path;
  return {};
}

// --- Delimited text -------------------------------------------------------------------------

// Splits one record into fields; `pos` moves past the record's line end. False when a
// quoted field is not closed.
bool NextRecord(std::string_view text, std::size_t& pos, char delimiter, std::vector<std::string>& fields) {
  fields.clear();
  std::string field;
  bool quoted = false;
  bool wasQuoted = false;
  while (pos < text.size()) {
    const char c = text[pos];
    if (quoted) {
      if (c == '"') {
        if (pos + 1 < text.size() && text[pos + 1] == '"') {
          field += '"';
          pos += 2;
          continue;
        }
        quoted = false;
        ++pos;
        continue;
      }
      field += c;
      ++pos;
      continue;
    }
    if (c == '"' && field.empty() && !wasQuoted) {
      quoted = true;
      wasQuoted = true;
      ++pos;
      continue;
    }
    if (c == delimiter) {
      fields.push_back(std::move(field));
      field.clear();
      wasQuoted = false;
      ++pos;
      continue;
    }
    if (c == '\r' || c == '\n') {
      if (c == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n') ++pos;
      ++pos;
      fields.push_back(std::move(field));
      return true;
    }
    field += c;
    ++pos;
  }
  if (quoted) return false;
  fields.push_back(std::move(field));
  return true;
}

bool IsMissingField(std::string_view field) { return field.empty() || field == "NA" || field == "."; }

bool ParseNumber(std::string_view field, double& x) {
  std::size_t begin = 0;
  std::size_t end = field.size();
  while (begin < end && field[begin] == ' ') ++begin;
  while (end > begin && field[end - 1] == ' ') --end;
  if (begin < end && field[begin] == '+') ++begin;
  if (begin == end) return false;
  const auto result = std::from_chars(field.data() + begin, field.data() + end, x);
  return result.ec == std::errc() && result.ptr == field.data() + end && std::isfinite(x);
}

std::string Quoted(std::string_view text, char delimiter) {
  if (text.find_first_of(std::string{delimiter, '"', '\n', '\r'}) == std::string_view::npos) return std::string(text);
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::string ReadFile(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "cannot open " + path;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) return "cannot read " + path;
  text = std::move(buffer).str();
  return {};
}

}  // namespace

KitFormat FormatFromName(std::string_view name) {
  static const std::array<std::pair<std::string_view, KitFormat>, 8> kNames = {{
      {"sav", KitFormat::kSav},
      {"zsav", KitFormat::kZsav},
      {"por", KitFormat::kPor},
      {"dta", KitFormat::kDta},
      {"xpt", KitFormat::kXpt},
      {"sas7bdat", KitFormat::kSas7bdat},
      {"csv", KitFormat::kCsv},
      {"tsv", KitFormat::kTsv},
  }};
  const std::string lower = Lower(name);
  for (const auto& [n, f] : kNames) {
    if (lower == n) return f;
  }
  return KitFormat::kUnknown;
}

KitFormat FormatFromPath(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  const std::size_t dot = path.find_last_of('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return KitFormat::kUnknown;
  const std::string extension = Lower(path.substr(dot + 1));
  if (extension == "tpt") return KitFormat::kXpt;
  return FormatFromName(extension);
}

std::string_view FormatName(KitFormat format) {
  switch (format) {
    case KitFormat::kSav: return "sav";
    case KitFormat::kZsav: return "zsav";
    case KitFormat::kPor: return "por";
    case KitFormat::kDta: return "dta";
    case KitFormat::kXpt: return "xpt";
    case KitFormat::kSas7bdat: return "sas7bdat";
    case KitFormat::kCsv: return "csv";
    case KitFormat::kTsv: return "tsv";
    default: return "";
  }
}

bool CanRead(KitFormat format) { return format != KitFormat::kUnknown; }

bool CanWrite(KitFormat format) {
  return format == KitFormat::kSav || format == KitFormat::kPor || format == KitFormat::kDta ||
         format == KitFormat::kXpt || format == KitFormat::kCsv;
}

std::string ReadTable(const std::string& path, KitFormat format, KitTable& table) {
  table = KitTable{};
  if (format == KitFormat::kCsv || format == KitFormat::kTsv) {
    std::string text;
    if (std::string error = ReadFile(path, text); !error.empty()) return error;
    return ReadDelimited(text, format == KitFormat::kCsv ? ',' : '\t', table);
  }
  if (!CanRead(format)) return "unknown format";
  std::string error = ReadWithReadStat(path, format, table);
  if (!error.empty()) table = KitTable{};
  return error;
}

std::string WriteTable(const std::string& path, KitFormat format, const KitTable& table) {
  if (!CanWrite(format)) return "the kit cannot write this format";
  if (format == KitFormat::kCsv) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (!file) return "cannot create " + path + ": " + std::strerror(errno);
    std::FILE* out = file.get();
    const bool written = WriteDelimited(table, ',', [out](std::string_view piece) {
      return std::fwrite(piece.data(), 1, piece.size(), out) == piece.size();
    });
    if (!written || std::fflush(out) != 0) return "cannot write " + path + ": " + std::strerror(errno);
    std::FILE* raw = file.release();
    if (std::fclose(raw) != 0) return "cannot write " + path + ": " + std::strerror(errno);
    return {};
  }
  return WriteWithReadStat(path, format, table);
}

std::string ReadDelimited(std::string_view text, char delimiter, KitTable& table) {
  table = KitTable{};
  // A byte-order mark is not part of the first name.
  std::size_t pos = text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
  std::vector<std::string> fields;
  // An empty file names no variable.
  if (pos >= text.size()) return {};
  if (!NextRecord(text, pos, delimiter, fields)) return "unclosed quote in the names";
  const std::size_t body = pos;
  const std::size_t width = fields.size();
  table.columns.resize(width);
  for (std::size_t i = 0; i < width; ++i) table.columns[i].name = fields[i];
  // First pass: the numbers, as long as a column holds nothing else.
  std::vector<bool> numeric(width, true);
  std::int64_t line = 1;
  while (pos < text.size()) {
    ++line;
    if (!NextRecord(text, pos, delimiter, fields)) return "line " + std::to_string(line) + ": unclosed quote";
    if (fields.size() == 1 && fields[0].empty()) continue;  // a blank line
    if (fields.size() != width) {
      return "line " + std::to_string(line) + ": " + std::to_string(fields.size()) + " fields, " +
             std::to_string(width) + " names";
    }
    for (std::size_t i = 0; i < width; ++i) {
      if (!numeric[i]) continue;
      double x = kKitMissingValue;
      if (!IsMissingField(fields[i]) && !ParseNumber(fields[i], x)) {
        numeric[i] = false;
        table.columns[i].isText = true;
        std::vector<double>().swap(table.columns[i].numbers);
        continue;
      }
      table.columns[i].numbers.push_back(x);
    }
    ++table.rows;
  }
  // Second pass, only for columns of text: their fields as they stand.
  if (std::find(numeric.begin(), numeric.end(), false) == numeric.end()) return {};
  pos = body;
  while (pos < text.size()) {
    NextRecord(text, pos, delimiter, fields);
    if (fields.size() == 1 && fields[0].empty()) continue;
    for (std::size_t i = 0; i < width; ++i) {
      if (!numeric[i]) table.columns[i].texts.push_back(std::move(fields[i]));
    }
  }
  return {};
}

bool WriteDelimited(const KitTable& table, char delimiter, const std::function<bool(std::string_view)>& sink) {
  std::string out;
  for (std::size_t i = 0; i < table.columns.size(); ++i) {
    if (i > 0) out += delimiter;
    out += Quoted(table.columns[i].name, delimiter);
  }
  out += '\n';
  std::array<char, 64> buffer{};
  for (std::int64_t r = 0; r < table.rows; ++r) {
    for (std::size_t i = 0; i < table.columns.size(); ++i) {
      if (i > 0) out += delimiter;
      const KitColumn& column = table.columns[i];
      if (column.isText) {
        out += Quoted(column.texts[static_cast<std::size_t>(r)], delimiter);
        continue;
      }
      const double x = column.numbers[static_cast<std::size_t>(r)];
      if (x == kKitMissingValue || !std::isfinite(x)) {
        // A record of one empty field would be an empty line, which readers pass over.
        if (table.columns.size() == 1) out += "NA";
        continue;
      }
      const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), x);
      out.append(buffer.data(), result.ptr);
    }
    out += '\n';
    // Handed on in pieces, so that a large table is never one text in memory.
    if (out.size() >= (1u << 16)) {
      if (!sink(out)) return false;
      out.clear();
    }
  }
  return out.empty() || sink(out);
}

std::string WriteDelimited(const KitTable& table, char delimiter) {
  std::string text;
  WriteDelimited(table, delimiter, [&text](std::string_view piece) {
    text += piece;
    return true;
  });
  return text;
}

}  // namespace qv::kit
