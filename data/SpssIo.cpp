#include "data/SpssIo.h"

#include <readstat.h>

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <strings.h>
#include <fcntl.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace qv::spssio {
namespace {

constexpr int kMaxOpenFiles = 64;
// Case values are loaded in blocks of about this many numbers, so that a large file is
// never held whole in memory.
constexpr std::int64_t kBlockValues = std::int64_t{1} << 22;

struct VariableInfo {
  std::string name;
  std::string label;
  std::string labelSet;
  int type = 0;           // 0 numeric, else the string width
  int numericSlot = -1;   // index among the numeric variables
  int missingType = 0;
  double m[3] = {0, 0, 0};
};

struct SpssFile {
  std::string path;
  int mode = 0;
  std::vector<VariableInfo> variables;
  std::map<std::string, std::vector<std::pair<double, std::string>>> labelSets;
  std::int64_t caseCount = -1;  // -1 until known
  int compression = 0;
  int numericCount = 0;
  // The block of cases in memory: rows [blockStart, blockStart + blockRows).
  std::vector<double> block;
  std::int64_t blockStart = 0;
  std::int64_t blockRows = 0;
  bool blockLoaded = false;
  std::int64_t nextCase = 0;   // the case the next ReadNextCase reads
  std::int64_t current = -1;   // the case read last, -1 for none
};

std::mutex gMutex;
std::map<int, std::unique_ptr<SpssFile>> gFiles;
int gNextHandle = 1;

int CodeOf(readstat_error_t error) {
  switch (error) {
    case READSTAT_OK:
    case READSTAT_ERROR_USER_ABORT:
      return kOk;
    case READSTAT_ERROR_OPEN:
      return kFileOpenError;
    case READSTAT_ERROR_READ:
    case READSTAT_ERROR_SEEK:
      return kFileReadError;
    case READSTAT_ERROR_MALLOC:
      return kNoMemory;
    default:
      return kInvalidFile;
  }
}

double NumberOf(readstat_value_t value) {
  if (readstat_value_is_system_missing(value)) return SystemMissingValue();
  switch (readstat_value_type(value)) {
    case READSTAT_TYPE_INT8: return readstat_int8_value(value);
    case READSTAT_TYPE_INT16: return readstat_int16_value(value);
    case READSTAT_TYPE_INT32: return readstat_int32_value(value);
    case READSTAT_TYPE_FLOAT: return readstat_float_value(value);
    case READSTAT_TYPE_DOUBLE: return readstat_double_value(value);
    default: return SystemMissingValue();
  }
}


// --- File access ------------------------------------------------------------------------
//
// The parser reads the file through these handlers. A file that does not record its
// case count (-1 in the header) is shown to the parser with the largest count instead,
// so that it reads every case there is and reports the shortfall, which is then the
// normal end of such a file.

constexpr std::size_t kCaseCountOffset = 80;
constexpr std::size_t kLayoutCodeOffset = 64;

struct IoContext {
  int fd = -1;
  bool countUnknown = false;
};

int IoOpen(const char* path, void* ctx) {
  auto* io = static_cast<IoContext*>(ctx);
  io->fd = ::open(path, O_RDONLY | O_CLOEXEC);
  return io->fd;
}

int IoClose(void* ctx) {
  auto* io = static_cast<IoContext*>(ctx);
  const int result = io->fd >= 0 ? ::close(io->fd) : 0;
  io->fd = -1;
  return result;
}

readstat_off_t IoSeek(readstat_off_t offset, readstat_io_flags_t whence, void* ctx) {
  auto* io = static_cast<IoContext*>(ctx);
  const int how = whence == READSTAT_SEEK_SET ? SEEK_SET : whence == READSTAT_SEEK_CUR ? SEEK_CUR : SEEK_END;
  return ::lseek(io->fd, offset, how);
}

ssize_t IoRead(void* buffer, size_t bytes, void* ctx) {
  auto* io = static_cast<IoContext*>(ctx);
  const off_t at = ::lseek(io->fd, 0, SEEK_CUR);
  const ssize_t got = ::read(io->fd, buffer, bytes);
  if (at == 0 && got >= static_cast<ssize_t>(kCaseCountOffset + 4)) {
    auto* b = static_cast<unsigned char*>(buffer);
    unsigned char* count = b + kCaseCountOffset;
    if (count[0] == 0xFF && count[1] == 0xFF && count[2] == 0xFF && count[3] == 0xFF) {
      io->countUnknown = true;
      // The layout code (2 or 3) tells the byte order of the header's numbers.
      const bool little = b[kLayoutCodeOffset] == 2 || b[kLayoutCodeOffset] == 3;
      if (little) {
        count[3] = 0x7F;
      } else {
        count[0] = 0x7F;
      }
    }
  }
  return got;
}

readstat_error_t IoUpdate(long, readstat_progress_handler, void*, void*) { return READSTAT_OK; }

readstat_parser_t* NewParser(IoContext& io) {
  readstat_parser_t* parser = readstat_parser_init();
  if (!parser) return nullptr;
  readstat_set_open_handler(parser, IoOpen);
  readstat_set_close_handler(parser, IoClose);
  readstat_set_seek_handler(parser, IoSeek);
  readstat_set_read_handler(parser, IoRead);
  readstat_set_update_handler(parser, IoUpdate);
  readstat_set_io_ctx(parser, &io);
  readstat_set_handler_character_encoding(parser, "UTF-8");
  return parser;
}

// The parser's result as a code; running out of cases is the end of a file whose case
// count is unknown.
int ParseResult(readstat_error_t error, const IoContext& io) {
  if (error == READSTAT_ERROR_ROW_COUNT_MISMATCH && io.countUnknown) return kOk;
  return CodeOf(error);
}

// --- The dictionary pass ----------------------------------------------------------------

int OnMetadata(readstat_metadata_t* metadata, void* ctx) {
  auto* file = static_cast<SpssFile*>(ctx);
  const int rows = readstat_get_row_count(metadata);
  file->caseCount = rows >= 0 ? rows : -1;
  switch (readstat_get_compression(metadata)) {
    case READSTAT_COMPRESS_ROWS: file->compression = 1; break;
    case READSTAT_COMPRESS_BINARY: file->compression = 2; break;
    default: file->compression = 0; break;
  }
  return READSTAT_HANDLER_OK;
}

int OnVariable(int, readstat_variable_t* variable, const char* labelSet, void* ctx) {
  auto* file = static_cast<SpssFile*>(ctx);
  VariableInfo info;
  const char* name = readstat_variable_get_name(variable);
  const char* label = readstat_variable_get_label(variable);
  info.name = name ? name : "";
  info.label = label ? label : "";
  info.labelSet = labelSet ? labelSet : "";
  if (readstat_variable_get_type_class(variable) == READSTAT_TYPE_CLASS_STRING) {
    info.type = static_cast<int>(std::max<std::size_t>(readstat_variable_get_storage_width(variable), 1));
  } else {
    info.numericSlot = file->numericCount++;
    // Discrete values arrive as ranges whose ends are equal; a true range comes first.
    const int n = std::min(readstat_variable_get_missing_ranges_count(variable), 3);
    std::vector<std::pair<double, double>> ranges;
    for (int k = 0; k < n; ++k) {
      ranges.emplace_back(NumberOf(readstat_variable_get_missing_range_lo(variable, k)),
                          NumberOf(readstat_variable_get_missing_range_hi(variable, k)));
    }
    const bool firstIsRange = !ranges.empty() && ranges[0].first != ranges[0].second;
    if (firstIsRange) {
      info.missingType = ranges.size() >= 2 ? -3 : -2;
      info.m[0] = ranges[0].first;
      info.m[1] = ranges[0].second;
      if (ranges.size() >= 2) info.m[2] = ranges[1].first;
    } else {
      info.missingType = static_cast<int>(ranges.size());
      for (std::size_t k = 0; k < ranges.size(); ++k) info.m[k] = ranges[k].first;
    }
  }
  file->variables.push_back(std::move(info));
  return READSTAT_HANDLER_OK;
}

int OnValueLabel(const char* labelSet, readstat_value_t value, const char* label, void* ctx) {
  auto* file = static_cast<SpssFile*>(ctx);
  if (readstat_value_type_class(value) != READSTAT_TYPE_CLASS_NUMERIC) return READSTAT_HANDLER_OK;
  file->labelSets[labelSet ? labelSet : ""].emplace_back(NumberOf(value), label ? label : "");
  return READSTAT_HANDLER_OK;
}

int StopAtFirstValue(int, readstat_variable_t*, readstat_value_t, void*) {
  return READSTAT_HANDLER_ABORT;
}

// --- Case blocks ------------------------------------------------------------------------

struct BlockContext {
  SpssFile* file;
  std::vector<double>* values;
  std::int64_t rows = 0;
  int lastObservation = -1;
  std::int64_t maxRows = 0;
};

int OnCaseValue(int observation, readstat_variable_t* variable, readstat_value_t value, void* ctx) {
  auto* block = static_cast<BlockContext*>(ctx);
  if (observation != block->lastObservation) {
    block->lastObservation = observation;
    ++block->rows;
    if (block->values && block->rows > block->maxRows) return READSTAT_HANDLER_ABORT;
  }
  if (!block->values) return READSTAT_HANDLER_OK;
  const int index = readstat_variable_get_index(variable);
  if (index < 0 || index >= static_cast<int>(block->file->variables.size())) return READSTAT_HANDLER_OK;
  const int slot = block->file->variables[static_cast<std::size_t>(index)].numericSlot;
  if (slot < 0) return READSTAT_HANDLER_OK;
  const auto at = static_cast<std::size_t>(block->rows - 1) * static_cast<std::size_t>(block->file->numericCount) +
                  static_cast<std::size_t>(slot);
  (*block->values)[at] = NumberOf(value);
  return READSTAT_HANDLER_OK;
}

int AcceptVariable(int, readstat_variable_t*, const char*, void*) { return READSTAT_HANDLER_OK; }

// Parses rows [offset, offset + limit) (limit 0: every row from offset) into the
// context; returns a code.
int ParseRows(SpssFile& file, BlockContext& context, std::int64_t offset, std::int64_t limit) {
  IoContext io;
  readstat_parser_t* parser = NewParser(io);
  if (!parser) return kNoMemory;
  // The parser builds the variables that the value handler is given only when a
  // variable handler is set.
  readstat_set_variable_handler(parser, AcceptVariable);
  readstat_set_value_handler(parser, OnCaseValue);
  if (offset > 0) readstat_set_row_offset(parser, static_cast<long>(offset));
  if (limit > 0) readstat_set_row_limit(parser, static_cast<long>(limit));
  const readstat_error_t error = readstat_parse_sav(parser, file.path.c_str(), &context);
  readstat_parser_free(parser);
  return ParseResult(error, io);
}

int LoadBlock(SpssFile& file, std::int64_t start) {
  const std::int64_t width = std::max(file.numericCount, 1);
  std::int64_t rows = std::max<std::int64_t>(kBlockValues / width, 1);
  if (file.caseCount >= 0) rows = std::max<std::int64_t>(std::min(rows, file.caseCount - start), 1);
  try {
    file.block.assign(static_cast<std::size_t>(rows * file.numericCount), SystemMissingValue());
  } catch (const std::bad_alloc&) {
    return kNoMemory;
  }
  BlockContext context{&file, &file.block};
  context.maxRows = rows;
  // A row limit beyond the last case is left out: the parser stops at the end anyway.
  const bool limitInside = file.caseCount >= 0 && start + rows < file.caseCount;
  const int code = ParseRows(file, context, start, limitInside ? rows : 0);
  file.blockStart = start;
  file.blockRows = std::min(context.rows, rows);
  file.blockLoaded = true;
  if (code != kOk) return code == kInvalidFile ? kFileReadError : code;
  return kOk;
}

SpssFile* Find(int handle) {
  const auto it = gFiles.find(handle);
  return it == gFiles.end() ? nullptr : it->second.get();
}

const VariableInfo* FindVariable(const SpssFile& file, const char* name) {
  if (!name) return nullptr;
  for (const auto& v : file.variables) {
    if (v.name == name) return &v;
  }
  for (const auto& v : file.variables) {
    if (strcasecmp(v.name.c_str(), name) == 0) return &v;
  }
  return nullptr;
}

int Open(const char* path, int mode, int* handle) {
  if (!path || !handle) return kInvalidArgument;
  *handle = -1;
  auto file = std::make_unique<SpssFile>();
  file->path = path;
  file->mode = mode;
  IoContext io;
  readstat_parser_t* parser = NewParser(io);
  if (!parser) return kNoMemory;
  readstat_set_metadata_handler(parser, OnMetadata);
  readstat_set_variable_handler(parser, OnVariable);
  readstat_set_value_label_handler(parser, OnValueLabel);
  readstat_set_value_handler(parser, StopAtFirstValue);
  const readstat_error_t error = readstat_parse_sav(parser, path, file.get());
  readstat_parser_free(parser);
  const int code = ParseResult(error, io);
  if (code != kOk) return code;
  if (io.countUnknown) file->caseCount = -1;
  std::lock_guard lock(gMutex);
  if (gFiles.size() >= kMaxOpenFiles) return kTooManyFiles;
  *handle = gNextHandle++;
  gFiles.emplace(*handle, std::move(file));
  return kOk;
}

int Close(int handle, int mode) {
  std::lock_guard lock(gMutex);
  const auto it = gFiles.find(handle);
  if (it == gFiles.end() || it->second->mode != mode) return kInvalidHandle;
  gFiles.erase(it);
  return kOk;
}

}  // namespace

int OpenRead(const char* path, int* handle) { return Open(path, 0, handle); }
int OpenReadAlt(const char* path, int* handle) { return Open(path, 1, handle); }
int OpenReadUnicode(const char* path, int* handle) { return Open(path, 2, handle); }
int CloseRead(int handle) { return Close(handle, 0); }
int CloseReadAlt(int handle) { return Close(handle, 1); }
int CloseReadUnicode(int handle) { return Close(handle, 2); }

int GetNumberOfVariables(int handle, int* count) {
  if (!count) return kInvalidArgument;
  std::lock_guard lock(gMutex);
  const SpssFile* file = Find(handle);
  if (!file) return kInvalidHandle;
  *count = static_cast<int>(file->variables.size());
  return kOk;
}

int GetVariableInfo(int handle, int position, std::string* name, int* type) {
  if (!name || !type) return kInvalidArgument;
  std::lock_guard lock(gMutex);
  const SpssFile* file = Find(handle);
  if (!file) return kInvalidHandle;
  if (position < 0 || position >= static_cast<int>(file->variables.size())) return kVariableNotFound;
  const VariableInfo& v = file->variables[static_cast<std::size_t>(position)];
  *name = v.name;
  *type = v.type;
  return kOk;
}

int GetVariableLabel(int handle, const char* name, std::string* label) {
  if (!label) return kInvalidArgument;
  std::lock_guard lock(gMutex);
  const SpssFile* file = Find(handle);
  if (!file) return kInvalidHandle;
  const VariableInfo* v = FindVariable(*file, name);
  if (!v) return kVariableNotFound;
  *label = v->label;
  return kOk;
}

int GetVariableHandle(int handle, const char* name, double* variableHandle) {
  if (!variableHandle) return kInvalidArgument;
  std::lock_guard lock(gMutex);
  const SpssFile* file = Find(handle);
  if (!file) return kInvalidHandle;
  const VariableInfo* v = FindVariable(*file, name);
  if (!v) return kVariableNotFound;
  if (v->numericSlot < 0) return kStringVariable;
  *variableHandle = v->numericSlot;
  return kOk;
}

int GetValueLabels(int handle, const char* name, double** values, char*** labels, int* count) {
  if (!values || !labels || !count) return kInvalidArgument;
  *values = nullptr;
  *labels = nullptr;
  *count = 0;
  std::lock_guard lock(gMutex);
  const SpssFile* file = Find(handle);
  if (!file) return kInvalidHandle;
  const VariableInfo* v = FindVariable(*file, name);
  if (!v) return kVariableNotFound;
  if (v->numericSlot < 0) return kStringVariable;
  const auto it = file->labelSets.find(v->labelSet);
  if (v->labelSet.empty() || it == file->labelSets.end()) return kNoLabels;
  const auto& pairs = it->second;
  const int n = static_cast<int>(pairs.size());
  auto* outValues = new (std::nothrow) double[pairs.size()];
  auto* outLabels = new (std::nothrow) char*[pairs.size()]();
  if (!outValues || !outLabels) {
    delete[] outValues;
    delete[] outLabels;
    return kNoMemory;
  }
  for (int k = 0; k < n; ++k) {
    const auto& [value, text] = pairs[static_cast<std::size_t>(k)];
    outValues[k] = value;
    outLabels[k] = new (std::nothrow) char[text.size() + 1];
    if (!outLabels[k]) {
      FreeValueLabels(outValues, outLabels, n);
      return kNoMemory;
    }
    std::memcpy(outLabels[k], text.c_str(), text.size() + 1);
  }
  *values = outValues;
  *labels = outLabels;
  *count = n;
  return kOk;
}

int FreeValueLabels(double* values, char** labels, int count) {
  if (labels) {
    for (int k = 0; k < count; ++k) delete[] labels[k];
  }
  delete[] labels;
  delete[] values;
  return kOk;
}

double SystemMissingValue() { return -DBL_MAX; }

int SeekNextCase(int handle, std::int64_t caseNumber) {
  if (caseNumber < 0) return kInvalidArgument;
  std::lock_guard lock(gMutex);
  SpssFile* file = Find(handle);
  if (!file) return kInvalidHandle;
  file->nextCase = caseNumber;
  file->current = -1;
  return kOk;
}

int ReadNextCase(int handle) {
  std::lock_guard lock(gMutex);
  SpssFile* file = Find(handle);
  if (!file) return kInvalidHandle;
  const std::int64_t want = file->nextCase;
  if (file->caseCount >= 0 && want >= file->caseCount) return kEndOfFile;
  const bool inBlock = file->blockLoaded && want >= file->blockStart && want < file->blockStart + file->blockRows;
  if (!inBlock) {
    const int code = LoadBlock(*file, want);
    if (code != kOk) return code;
    if (file->blockRows == 0) return kEndOfFile;
  }
  file->current = want;
  file->nextCase = want + 1;
  return kOk;
}

int GetValueNumeric(int handle, double variableHandle, double* value) {
  if (!value) return kInvalidArgument;
  std::lock_guard lock(gMutex);
  const SpssFile* file = Find(handle);
  if (!file) return kInvalidHandle;
  if (!(variableHandle >= 0 && variableHandle < file->numericCount)) return kVariableNotFound;
  if (file->current < 0) {
    *value = SystemMissingValue();
    return kOk;
  }
  const auto row = static_cast<std::size_t>(file->current - file->blockStart);
  *value = file->block[row * static_cast<std::size_t>(file->numericCount) + static_cast<std::size_t>(variableHandle)];
  return kOk;
}

int GetNumberOfCases(int handle, std::int64_t* count) {
  if (!count) return kInvalidArgument;
  std::lock_guard lock(gMutex);
  SpssFile* file = Find(handle);
  if (!file) return kInvalidHandle;
  if (file->caseCount < 0) {
    // The file does not say: count the cases through once.
    BlockContext context{file, nullptr};
    const int code = ParseRows(*file, context, 0, 0);
    if (code != kOk) return code == kInvalidFile ? kFileReadError : code;
    file->caseCount = context.rows;
  }
  *count = file->caseCount;
  return kOk;
}

int GetMissingValues(int handle, const char* name, int* type, double* m1, double* m2, double* m3) {
  if (!type || !m1 || !m2 || !m3) return kInvalidArgument;
  std::lock_guard lock(gMutex);
  const SpssFile* file = Find(handle);
  if (!file) return kInvalidHandle;
  const VariableInfo* v = FindVariable(*file, name);
  if (!v) return kVariableNotFound;
  if (v->numericSlot < 0) return kStringVariable;
  *type = v->missingType;
  *m1 = v->m[0];
  *m2 = v->m[1];
  *m3 = v->m[2];
  return kOk;
}

int GetCompression(int handle, int* compression) {
  if (!compression) return kInvalidArgument;
  std::lock_guard lock(gMutex);
  const SpssFile* file = Find(handle);
  if (!file) return kInvalidHandle;
  *compression = file->compression;
  return kOk;
}

}  // namespace qv::spssio
