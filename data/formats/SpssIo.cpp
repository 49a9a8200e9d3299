#include "data/formats/SpssIo.h"

#include <readstat.h>

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>
#include <utility>
#include <vector>

namespace qv::spssio {
namespace {

constexpr int kMaxOpenFiles = 64;
constexpr double kSystemMissing = -DBL_MAX;  // what SystemMissingValue() gives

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

// --- Decoded case values ----------------------------------------------------------------
//
// The cases are decoded in one pass over the file and kept in groups of consecutive
// cases. Within a group each variable's values are stored in the narrowest form that
// gives every one of them back bit for bit: signed bytes when they are all integers from
// -127 to 127, else floats when they all survive the round trip through a float, else
// doubles. Survey files are mostly small codes, so the groups take about as much memory
// as the dataset they are read into, not eight bytes a value. A group is first filled
// case by case in a small buffer that stays in cache, and then packed; a whole case lies
// within one group, so reading case by case walks memory forward.

enum class Form : std::uint8_t { kByte, kFloat, kDouble };

// Neither marker is a value its form can hold otherwise.
constexpr std::int8_t kByteMissing = std::numeric_limits<std::int8_t>::min();
constexpr float kFloatMissing = -std::numeric_limits<float>::infinity();

inline bool IsByte(double value) {
  // -0.0 would come back as +0.0.
  return value >= -127.0 && value <= 127.0 && std::trunc(value) == value && !(value == 0.0 && std::signbit(value));
}

inline bool IsFloat(double value) {
  return std::isfinite(value) && std::fabs(value) <= static_cast<double>(FLT_MAX) &&
         static_cast<double>(static_cast<float>(value)) == value;
}

struct PackedGroup {
  struct Block {
    Form form = Form::kDouble;
    std::size_t offset = 0;  // byte offset of the variable's values in `data`
  };
  std::vector<Block> blocks;  // one per numeric variable
  std::unique_ptr<unsigned char[]> data;

  double At(std::size_t slot, std::size_t row) const {
    const Block& block = blocks[slot];
    const unsigned char* at = data.get() + block.offset;
    switch (block.form) {
      case Form::kByte: {
        std::int8_t b;
        std::memcpy(&b, at + row, 1);
        return b == kByteMissing ? kSystemMissing : static_cast<double>(b);
      }
      case Form::kFloat: {
        float f;
        std::memcpy(&f, at + row * sizeof f, sizeof f);
        return f == kFloatMissing ? kSystemMissing : static_cast<double>(f);
      }
      default: {
        double d;
        std::memcpy(&d, at + row * sizeof d, sizeof d);
        return d;
      }
    }
  }
};

// Every case of one file, decoded once; shared, read-only, by the handles open on the
// same unchanged file (a reopen reads the cases again without parsing them again).
struct DecodedCases {
  std::size_t groupRows = 1;      // cases in each group but perhaps the last
  std::vector<PackedGroup> groups;
  std::int64_t rows = 0;
  int code = kOk;                 // kOk, or why the cases end early
};

// Fills the groups case by case.
class GroupBuilder {
 public:
  GroupBuilder(DecodedCases& cases, std::size_t variables) : cases_(cases), variables_(variables) {
    // About 256 KiB of doubles a group.
    cases_.groupRows = std::max<std::size_t>(16, (std::size_t{1} << 15) / std::max<std::size_t>(variables, 1));
    if (variables_ > 0) pending_.resize(cases_.groupRows * variables_);
  }

  // Starts the next case, every value system-missing until it is set.
  void NewRow() {
    if (pendingRows_ == cases_.groupRows) Pack();
    if (variables_ > 0) {
      std::fill_n(pending_.begin() + static_cast<std::ptrdiff_t>(pendingRows_ * variables_), variables_,
                  kSystemMissing);
    }
    ++pendingRows_;
  }

  void Set(std::size_t slot, double value) { pending_[(pendingRows_ - 1) * variables_ + slot] = value; }

  void Finish() {
    if (pendingRows_ > 0) Pack();
    pending_ = {};
  }

 private:
  void Pack() {
    PackedGroup group;
    group.blocks.resize(variables_);
    std::size_t bytes = 0;
    for (std::size_t v = 0; v < variables_; ++v) {
      bool byte = true;
      bool single = true;
      for (std::size_t r = 0; r < pendingRows_ && single; ++r) {
        const double value = pending_[r * variables_ + v];
        if (value == kSystemMissing) continue;
        if (!IsFloat(value)) {
          single = false;
          byte = false;
        } else if (byte && !IsByte(value)) {
          byte = false;
        }
      }
      PackedGroup::Block& block = group.blocks[v];
      block.form = byte ? Form::kByte : single ? Form::kFloat : Form::kDouble;
      const std::size_t width = byte ? 1 : single ? sizeof(float) : sizeof(double);
      bytes = (bytes + width - 1) / width * width;  // aligned for its form
      block.offset = bytes;
      bytes += width * pendingRows_;
    }
    group.data = std::make_unique<unsigned char[]>(std::max<std::size_t>(bytes, 1));
    for (std::size_t v = 0; v < variables_; ++v) {
      const PackedGroup::Block& block = group.blocks[v];
      unsigned char* out = group.data.get() + block.offset;
      for (std::size_t r = 0; r < pendingRows_; ++r) {
        const double value = pending_[r * variables_ + v];
        const bool missing = value == kSystemMissing;
        switch (block.form) {
          case Form::kByte: {
            const std::int8_t b = missing ? kByteMissing : static_cast<std::int8_t>(value);
            std::memcpy(out + r, &b, 1);
            break;
          }
          case Form::kFloat: {
            const float f = missing ? kFloatMissing : static_cast<float>(value);
            std::memcpy(out + r * sizeof f, &f, sizeof f);
            break;
          }
          default:
            std::memcpy(out + r * sizeof value, &value, sizeof value);
            break;
        }
      }
    }
    cases_.groups.push_back(std::move(group));
    pendingRows_ = 0;
  }

  DecodedCases& cases_;
  std::size_t variables_;
  std::vector<double> pending_;  // row-major: pendingRows_ cases of variables_ values
  std::size_t pendingRows_ = 0;
};

// Identifies a file's contents well enough to share its decoded cases between handles.
struct FileKey {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t modifiedSeconds = 0;
  std::int64_t modifiedNanoseconds = 0;
  bool operator<(const FileKey& other) const {
    return std::tie(device, inode, size, modifiedSeconds, modifiedNanoseconds) <
           std::tie(other.device, other.inode, other.size, other.modifiedSeconds, other.modifiedNanoseconds);
  }
};

bool KeyOf(int fd, FileKey* key) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return false;
  *key = FileKey{info.st_dev, info.st_ino, info.st_size, static_cast<std::int64_t>(info.st_mtim.tv_sec),
                 static_cast<std::int64_t>(info.st_mtim.tv_nsec)};
  return true;
}

bool SameKey(const FileKey& a, const FileKey& b) { return !(a < b) && !(b < a); }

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
  SpssFile() = default;
  SpssFile(const SpssFile&) = delete;
  SpssFile& operator=(const SpssFile&) = delete;
  ~SpssFile() {
    if (fd >= 0) ::close(fd);
  }

  std::mutex mutex;  // guards the fields below that change after the open
  // The file as it was opened: its cases are read from this descriptor, so that a file
  // renamed over the path later cannot give its cases under this file's dictionary.
  int fd = -1;
  std::string path;
  FileKey key;
  bool keyKnown = false;
  int mode = 0;
  std::vector<VariableInfo> variables;
  std::map<std::string, std::vector<std::pair<double, std::string>>> labelSets;
  std::int64_t caseCount = -1;  // -1 until known
  std::int64_t recordedCount = -1;  // the header's count, -1 when it records none
  int compression = 0;
  int numericCount = 0;
  std::shared_ptr<const DecodedCases> cases;  // null until the first case is read
  std::int64_t nextCase = 0;   // the case the next ReadNextCase reads
  std::int64_t current = -1;   // the case read last, -1 for none
};

std::mutex gMutex;  // guards the handle table and the shared decoded cases
std::map<int, std::shared_ptr<SpssFile>> gFiles;
std::map<FileKey, std::weak_ptr<const DecodedCases>> gDecoded;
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

// --- File access ------------------------------------------------------------------------
//
// The parser reads the file through these handlers, which serve its many small reads
// (a row at a time in an uncompressed file) from a buffer rather than a system call
// each. Every file is shown to the parser with the largest case count, so that it reads
// every case there is and reports the shortfall, which is then the normal end of the
// data. The count the header gives is kept aside: a negative one (writers use -1) means
// the file does not record it, any other must be the number of cases the data hold.
// Left to itself the parser trusts the header: a count of 0 would hide every case, and a
// wrong count would hide some or be met differently with and without compression.

constexpr std::size_t kCaseCountOffset = 80;
constexpr std::size_t kLayoutCodeOffset = 64;
constexpr std::size_t kIoBufferBytes = std::size_t{1} << 18;

struct IoContext {
  int fd = -1;
  int sharedFd = -1;           // a descriptor to read instead of opening the path
  bool countPatched = false;   // the parser was shown the largest count
  std::int64_t headerCount = -1;  // the header's count, -1 when it records none
  std::vector<unsigned char> buffer;
  off_t bufferStart = 0;       // file offset of buffer[0]
  std::size_t bufferBytes = 0; // valid bytes in the buffer
  off_t position = 0;          // the parser's file offset
};

// Shows the parser the largest case count in place of the header's, which is kept, when
// the header is in the bytes just read from offset 0.
void PatchCaseCount(IoContext& io, unsigned char* bytes, std::size_t count) {
  if (count < kCaseCountOffset + 4) return;
  unsigned char* cases = bytes + kCaseCountOffset;
  // The layout code (2 or 3) tells the byte order of the header's numbers.
  const bool little = bytes[kLayoutCodeOffset] == 2 || bytes[kLayoutCodeOffset] == 3;
  std::uint32_t raw = 0;
  for (int k = 0; k < 4; ++k) raw = raw << 8 | cases[little ? 3 - k : k];
  const auto recorded = static_cast<std::int32_t>(raw);
  io.headerCount = recorded < 0 ? -1 : recorded;
  io.countPatched = true;
  constexpr std::uint32_t kLargest = 0x7FFFFFFF;
  for (int k = 0; k < 4; ++k) {
    cases[little ? k : 3 - k] = static_cast<unsigned char>(kLargest >> (8 * k));
  }
}

int IoOpen(const char* path, void* ctx) {
  auto* io = static_cast<IoContext*>(ctx);
  io->fd = io->sharedFd >= 0 ? io->sharedFd : ::open(path, O_RDONLY | O_CLOEXEC);
  io->bufferStart = 0;
  io->bufferBytes = 0;
  io->position = 0;
  return io->fd;
}

int IoClose(void* ctx) {
  auto* io = static_cast<IoContext*>(ctx);
  const int result = io->fd >= 0 && io->fd != io->sharedFd ? ::close(io->fd) : 0;
  io->fd = -1;
  return result;
}

readstat_off_t IoSeek(readstat_off_t offset, readstat_io_flags_t whence, void* ctx) {
  auto* io = static_cast<IoContext*>(ctx);
  off_t base = 0;
  if (whence == READSTAT_SEEK_CUR) {
    base = io->position;
  } else if (whence == READSTAT_SEEK_END) {
    struct stat info {};
    if (::fstat(io->fd, &info) != 0) return -1;
    base = info.st_size;
  }
  if ((offset > 0 && base > std::numeric_limits<off_t>::max() - offset) || base + offset < 0) return -1;
  io->position = base + offset;
  return io->position;
}

ssize_t IoRead(void* out, size_t bytes, void* ctx) {
  auto* io = static_cast<IoContext*>(ctx);
  auto* to = static_cast<unsigned char*>(out);
  std::size_t done = 0;
  while (done < bytes) {
    const off_t bufferEnd = io->bufferStart + static_cast<off_t>(io->bufferBytes);
    if (io->position >= io->bufferStart && io->position < bufferEnd) {
      const auto from = static_cast<std::size_t>(io->position - io->bufferStart);
      const std::size_t n = std::min(bytes - done, io->bufferBytes - from);
      std::memcpy(to + done, io->buffer.data() + from, n);
      done += n;
      io->position += static_cast<off_t>(n);
      continue;
    }
    // Refill from the current position.
    if (io->buffer.empty()) io->buffer.resize(kIoBufferBytes);
    io->bufferStart = io->position;
    io->bufferBytes = 0;
    ssize_t got;
    do {
      got = ::pread(io->fd, io->buffer.data(), io->buffer.size(), io->position);
    } while (got < 0 && errno == EINTR);
    if (got < 0) return done > 0 ? static_cast<ssize_t>(done) : -1;
    if (got == 0) break;  // end of file
    io->bufferBytes = static_cast<std::size_t>(got);
    if (io->bufferStart == 0) PatchCaseCount(*io, io->buffer.data(), io->bufferBytes);
  }
  return static_cast<ssize_t>(done);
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

// The parser's result as a code; running out of cases is the end of the data when the
// parser was shown the largest count (whether the data end with a whole case and agree
// with the header's count is checked after the case pass).
int ParseResult(readstat_error_t error, const IoContext& io) {
  if (error == READSTAT_ERROR_ROW_COUNT_MISMATCH && io.countPatched) return kOk;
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

// --- The end of a file without a case count ----------------------------------------------
//
// The parser stops quietly at the end of the file, and with no case count in the header
// it cannot tell the normal end from a file cut short. So the end is checked here: the
// dictionary is walked to where the case data starts, and the data must then hold whole
// cases. Uncompressed, that is a whole number of case lengths. Compressed in bytecode,
// the stream must end at a command block boundary (or with the end-of-file code 252)
// with every block's data present and a whole number of cases decoded; a file cut
// exactly after a complete case at such a boundary is indistinguishable from a whole one.

// Reads forward through the file in large chunks.
class ForwardReader {
 public:
  ForwardReader(int fd, std::int64_t size) : fd_(fd), size_(size) {}

  // The n bytes at offset (n <= 8); false when the file does not hold them all.
  bool Get(std::int64_t offset, std::size_t n, unsigned char* out) {
    if (offset < 0 || offset > size_ || size_ - offset < static_cast<std::int64_t>(n)) return false;
    if (offset < start_ || offset + static_cast<std::int64_t>(n) > start_ + static_cast<std::int64_t>(bytes_)) {
      if (buffer_.empty()) buffer_.resize(kIoBufferBytes);
      ssize_t got;
      do {
        got = ::pread(fd_, buffer_.data(), buffer_.size(), static_cast<off_t>(offset));
      } while (got < 0 && errno == EINTR);
      if (got < static_cast<ssize_t>(n)) return false;
      start_ = offset;
      bytes_ = static_cast<std::size_t>(got);
    }
    std::memcpy(out, buffer_.data() + (offset - start_), n);
    return true;
  }

  bool Int32(std::int64_t offset, bool swap, std::int64_t* value) {
    unsigned char b[4];
    if (!Get(offset, 4, b)) return false;
    std::uint32_t u = swap ? (std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3])
                           : (std::uint32_t{b[3]} << 24 | std::uint32_t{b[2]} << 16 | std::uint32_t{b[1]} << 8 | b[0]);
    *value = static_cast<std::int32_t>(u);
    return true;
  }

 private:
  int fd_;
  std::int64_t size_;
  std::vector<unsigned char> buffer_;
  std::int64_t start_ = 0;
  std::size_t bytes_ = 0;
};

// Where the case data starts, and how many 8-byte segments a case has.
bool FindCaseData(ForwardReader& in, std::int64_t size, std::int64_t* dataStart, std::int64_t* segments) {
  constexpr std::int64_t kHeaderBytes = 176;
  std::int64_t layout = 0;
  if (!in.Int32(kLayoutCodeOffset, false, &layout)) return false;
  const bool swap = layout != 2 && layout != 3;
  std::int64_t pos = kHeaderBytes;
  *segments = 0;
  auto int32 = [&](std::int64_t* value) {
    if (!in.Int32(pos, swap, value)) return false;
    pos += 4;
    return true;
  };
  auto skip = [&](std::int64_t bytes) {
    if (bytes < 0 || bytes > size - pos) return false;
    pos += bytes;
    return true;
  };
  while (true) {
    std::int64_t type = 0;
    if (!int32(&type)) return false;
    std::int64_t a = 0, b = 0, c = 0;
    switch (type) {
      case 2: {  // a variable, or one more segment of a long string
        std::int64_t hasLabel = 0, missing = 0;
        if (!int32(&a) || !int32(&hasLabel) || !int32(&missing) || !skip(16)) return false;
        ++*segments;
        if (hasLabel != 0) {
          if (!int32(&b) || b < 0 || !skip((b + 3) / 4 * 4)) return false;
        }
        if (!skip((missing < 0 ? -missing : missing) * 8)) return false;
        break;
      }
      case 3: {  // value labels
        if (!int32(&a) || a < 0) return false;
        for (std::int64_t k = 0; k < a; ++k) {
          unsigned char length = 0;
          if (!skip(8) || !in.Get(pos, 1, &length) || !skip((length + 8) / 8 * 8)) return false;
        }
        break;
      }
      case 4:  // the variables of the labels before
        if (!int32(&a) || a < 0 || !skip(4 * a)) return false;
        break;
      case 6:  // documents
        if (!int32(&a) || a < 0 || !skip(80 * a)) return false;
        break;
      case 7:  // extensions
        if (!int32(&a) || !int32(&b) || !int32(&c) || b < 0 || c < 0 || (b > 0 && c > (size - pos) / b) ||
            !skip(b * c)) {
          return false;
        }
        break;
      case 999:
        if (!skip(4)) return false;
        *dataStart = pos;
        return true;
      default:
        return false;
    }
  }
}

// kOk when the case data of the file ends with a whole case and `rows` cases were
// decoded from it; else kFileReadError.
int CheckCompleteEnd(int fd, std::int64_t size, int compression, std::int64_t rows) {
  // The zlib index at the end of the file says where every block lies; the parser
  // checks it.
  if (compression == 2) return kOk;
  try {
    ForwardReader in(fd, size);
    std::int64_t start = 0;
    std::int64_t segments = 0;
    if (!FindCaseData(in, size, &start, &segments)) return kFileReadError;
    if (segments <= 0) return kOk;
    if (compression == 0) {
      const std::int64_t bytes = size - start;
      return bytes % (segments * 8) == 0 && bytes / (segments * 8) == rows ? kOk : kFileReadError;
    }
    std::int64_t pos = start;
    std::int64_t decoded = 0;  // 8-byte segments the commands give
    bool finished = false;
    while (!finished && pos < size) {
      unsigned char commands[8];
      if (!in.Get(pos, 8, commands)) return kFileReadError;  // a part of a block
      pos += 8;
      for (unsigned char command : commands) {
        if (command == 0) continue;
        if (command == 252) {
          finished = true;
          break;
        }
        if (command == 253) {
          // The data of a block's 253 commands follow it, 8 bytes each.
          if (size - pos < 8) return kFileReadError;
          pos += 8;
        }
        ++decoded;
      }
    }
    return decoded % segments == 0 && decoded / segments == rows ? kOk : kFileReadError;
  } catch (const std::bad_alloc&) {
    return kNoMemory;
  }
}

// --- The case pass ----------------------------------------------------------------------

struct DecodeContext {
  DecodedCases* cases;
  GroupBuilder* builder;
  std::vector<int> slotOfIndex;  // numeric slot of each variable index, -1 for strings
  int lastObservation = -1;
  bool outOfMemory = false;
};

// A case value as NumberOf gives it; read from the value's public fields because it is
// called for every value of the file.
inline double CaseNumber(const readstat_value_t& value) {
  if (value.is_system_missing) return kSystemMissing;
  switch (value.type) {
    case READSTAT_TYPE_DOUBLE: return value.v.double_value;
    case READSTAT_TYPE_FLOAT: return value.v.float_value;
    case READSTAT_TYPE_INT32: return value.v.i32_value;
    case READSTAT_TYPE_INT16: return value.v.i16_value;
    case READSTAT_TYPE_INT8: return value.v.i8_value;
    default: return kSystemMissing;
  }
}

int OnCaseValue(int observation, readstat_variable_t* variable, readstat_value_t value, void* ctx) {
  auto* decode = static_cast<DecodeContext*>(ctx);
  if (observation != decode->lastObservation) {
    decode->lastObservation = observation;
    // No exception may unwind through the parser.
    try {
      decode->builder->NewRow();
    } catch (const std::bad_alloc&) {
      decode->outOfMemory = true;
      return READSTAT_HANDLER_ABORT;
    }
    ++decode->cases->rows;
  }
  const int index = readstat_variable_get_index(variable);
  if (index < 0 || index >= static_cast<int>(decode->slotOfIndex.size())) return READSTAT_HANDLER_OK;
  const int slot = decode->slotOfIndex[static_cast<std::size_t>(index)];
  if (slot >= 0) decode->builder->Set(static_cast<std::size_t>(slot), CaseNumber(value));
  return READSTAT_HANDLER_OK;
}

int AcceptVariable(int, readstat_variable_t*, const char*, void*) { return READSTAT_HANDLER_OK; }

// Decodes every case of the file in one pass of the parser.
std::shared_ptr<const DecodedCases> Decode(const SpssFile& file) {
  auto cases = std::make_shared<DecodedCases>();
  try {
    GroupBuilder builder(*cases, static_cast<std::size_t>(file.numericCount));
    DecodeContext context{cases.get(), &builder, {}};
    for (const VariableInfo& v : file.variables) context.slotOfIndex.push_back(v.numericSlot);
    // A file written over in place since the open no longer matches its dictionary.
    FileKey now;
    if (!KeyOf(file.fd, &now) || !SameKey(now, file.key)) {
      cases->code = kFileReadError;
      return cases;
    }
    IoContext io;
    io.sharedFd = file.fd;
    readstat_parser_t* parser = NewParser(io);
    if (!parser) {
      cases->code = kNoMemory;
      return cases;
    }
    // The parser builds the variables that the value handler is given only when a
    // variable handler is set.
    readstat_set_variable_handler(parser, AcceptVariable);
    readstat_set_value_handler(parser, OnCaseValue);
    const readstat_error_t error = readstat_parse_sav(parser, file.path.c_str(), &context);
    readstat_parser_free(parser);
    builder.Finish();
    if (context.outOfMemory) {
      cases->code = kNoMemory;
    } else {
      int code = ParseResult(error, io);
      if (code == kOk && file.recordedCount >= 0) {
        // A count the header records must be the number of whole cases the data hold,
        // fewer or more: either way the file is not what its header says.
        if (cases->rows != file.recordedCount) code = kFileReadError;
      } else if (code == kOk && error == READSTAT_ERROR_ROW_COUNT_MISMATCH) {
        // Without a count, the parser stops quietly at the end of the file: only the
        // data itself tells a whole file from a cut one.
        code = CheckCompleteEnd(file.fd, now.size, file.compression, cases->rows);
      }
      // The dictionary read well at the open: a fault now is in the case data.
      cases->code = code == kInvalidFile ? kFileReadError : code;
    }
  } catch (const std::bad_alloc&) {
    auto failed = std::make_shared<DecodedCases>();
    failed->code = kNoMemory;
    return failed;
  }
  return cases;
}

// The file's decoded cases, decoding them unless a handle on the same unchanged file
// already did. Called with the file's own mutex held.
const DecodedCases& CasesOf(SpssFile& file) {
  if (file.cases) return *file.cases;
  if (file.keyKnown) {
    std::lock_guard lock(gMutex);
    const auto it = gDecoded.find(file.key);
    if (it != gDecoded.end()) file.cases = it->second.lock();
  }
  if (!file.cases) {
    file.cases = Decode(file);
    if (file.keyKnown && file.cases->code == kOk) {
      std::lock_guard lock(gMutex);
      for (auto it = gDecoded.begin(); it != gDecoded.end();) {
        it = it->second.expired() ? gDecoded.erase(it) : std::next(it);
      }
      gDecoded[file.key] = file.cases;
    }
  }
  return *file.cases;
}

std::shared_ptr<SpssFile> Find(int handle) {
  std::lock_guard lock(gMutex);
  const auto it = gFiles.find(handle);
  return it == gFiles.end() ? nullptr : it->second;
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
  auto file = std::make_shared<SpssFile>();
  file->path = path;
  file->mode = mode;
  file->fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (file->fd < 0) return kFileOpenError;
  if (!KeyOf(file->fd, &file->key)) return kFileReadError;
  file->keyKnown = true;
  IoContext io;
  io.sharedFd = file->fd;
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
  if (io.countPatched) {
    file->caseCount = io.headerCount;
    file->recordedCount = io.headerCount;
  }
  std::lock_guard lock(gMutex);
  if (gFiles.size() >= kMaxOpenFiles) return kTooManyFiles;
  *handle = gNextHandle++;
  gFiles.emplace(*handle, std::move(file));
  return kOk;
}

int Close(int handle, int mode) {
  std::shared_ptr<SpssFile> closed;  // released after the table's lock
  std::lock_guard lock(gMutex);
  const auto it = gFiles.find(handle);
  if (it == gFiles.end() || it->second->mode != mode) return kInvalidHandle;
  closed = std::move(it->second);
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

// The dictionary of an open file does not change: the calls that only read it need no
// lock beyond the table's.

int GetNumberOfVariables(int handle, int* count) {
  if (!count) return kInvalidArgument;
  const auto file = Find(handle);
  if (!file) return kInvalidHandle;
  *count = static_cast<int>(file->variables.size());
  return kOk;
}

int GetVariableInfo(int handle, int position, std::string* name, int* type) {
  if (!name || !type) return kInvalidArgument;
  const auto file = Find(handle);
  if (!file) return kInvalidHandle;
  if (position < 0 || position >= static_cast<int>(file->variables.size())) return kVariableNotFound;
  const VariableInfo& v = file->variables[static_cast<std::size_t>(position)];
  *name = v.name;
  *type = v.type;
  return kOk;
}

namespace {

// The calls on one variable, which is found by name or by position.
int LabelOf(const VariableInfo* v, std::string* label) {
  if (!v) return kVariableNotFound;
  *label = v->label;
  return kOk;
}

int HandleOf(const VariableInfo* v, double* variableHandle) {
  if (!v) return kVariableNotFound;
  if (v->numericSlot < 0) return kStringVariable;
  *variableHandle = v->numericSlot;
  return kOk;
}

int ValueLabelsOf(const SpssFile& file, const VariableInfo* v, double** values, char*** labels, int* count);

int MissingValuesOf(const VariableInfo* v, int* type, double* m1, double* m2, double* m3) {
  if (!v) return kVariableNotFound;
  if (v->numericSlot < 0) return kStringVariable;
  *type = v->missingType;
  *m1 = v->m[0];
  *m2 = v->m[1];
  *m3 = v->m[2];
  return kOk;
}

const VariableInfo* VariableAt(const SpssFile& file, int position) {
  if (position < 0 || position >= static_cast<int>(file.variables.size())) return nullptr;
  return &file.variables[static_cast<std::size_t>(position)];
}

}  // namespace

int GetVariableLabel(int handle, const char* name, std::string* label) {
  if (!label) return kInvalidArgument;
  const auto file = Find(handle);
  if (!file) return kInvalidHandle;
  return LabelOf(FindVariable(*file, name), label);
}

int GetVariableHandle(int handle, const char* name, double* variableHandle) {
  if (!variableHandle) return kInvalidArgument;
  const auto file = Find(handle);
  if (!file) return kInvalidHandle;
  return HandleOf(FindVariable(*file, name), variableHandle);
}

int GetValueLabels(int handle, const char* name, double** values, char*** labels, int* count) {
  if (!values || !labels || !count) return kInvalidArgument;
  *values = nullptr;
  *labels = nullptr;
  *count = 0;
  const auto file = Find(handle);
  if (!file) return kInvalidHandle;
  return ValueLabelsOf(*file, FindVariable(*file, name), values, labels, count);
}

int GetVariableLabelAt(int handle, int position, std::string* label) {
  if (!label) return kInvalidArgument;
  const auto file = Find(handle);
  if (!file) return kInvalidHandle;
  return LabelOf(VariableAt(*file, position), label);
}

int GetVariableHandleAt(int handle, int position, double* variableHandle) {
  if (!variableHandle) return kInvalidArgument;
  const auto file = Find(handle);
  if (!file) return kInvalidHandle;
  return HandleOf(VariableAt(*file, position), variableHandle);
}

int GetValueLabelsAt(int handle, int position, double** values, char*** labels, int* count) {
  if (!values || !labels || !count) return kInvalidArgument;
  *values = nullptr;
  *labels = nullptr;
  *count = 0;
  const auto file = Find(handle);
  if (!file) return kInvalidHandle;
  return ValueLabelsOf(*file, VariableAt(*file, position), values, labels, count);
}

int GetMissingValuesAt(int handle, int position, int* type, double* m1, double* m2, double* m3) {
  if (!type || !m1 || !m2 || !m3) return kInvalidArgument;
  const auto file = Find(handle);
  if (!file) return kInvalidHandle;
  return MissingValuesOf(VariableAt(*file, position), type, m1, m2, m3);
}

namespace {

int ValueLabelsOf(const SpssFile& file, const VariableInfo* v, double** values, char*** labels, int* count) {
  if (!v) return kVariableNotFound;
  if (v->numericSlot < 0) return kStringVariable;
  const auto it = file.labelSets.find(v->labelSet);
  if (v->labelSet.empty() || it == file.labelSets.end()) return kNoLabels;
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

}  // namespace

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
  const auto file = Find(handle);
  if (!file) return kInvalidHandle;
  std::lock_guard lock(file->mutex);
  file->nextCase = caseNumber;
  file->current = -1;
  return kOk;
}

int ReadNextCase(int handle) {
  const auto file = Find(handle);
  if (!file) return kInvalidHandle;
  std::lock_guard lock(file->mutex);
  const std::int64_t want = file->nextCase;
  // The cases are counted in the data even when the header gives their number, so
  // that a header that disagrees with the data is noticed.
  const DecodedCases& cases = CasesOf(*file);
  // The cases decoded are given out before a fault that ended the pass is reported.
  if (want >= cases.rows) return cases.code == kOk ? kEndOfFile : cases.code;
  file->current = want;
  file->nextCase = want + 1;
  return kOk;
}

int GetValueNumeric(int handle, double variableHandle, double* value) {
  return GetCaseValues(handle, &variableHandle, 1, value);
}

int GetCaseValues(int handle, const double* variableHandles, int count, double* values) {
  if (count < 0 || (count > 0 && (!variableHandles || !values))) return kInvalidArgument;
  const auto file = Find(handle);
  if (!file) return kInvalidHandle;
  std::lock_guard lock(file->mutex);
  const bool haveCase = file->current >= 0 && file->cases;
  const PackedGroup* group = nullptr;
  std::size_t row = 0;
  if (haveCase) {
    const auto current = static_cast<std::size_t>(file->current);
    group = &file->cases->groups[current / file->cases->groupRows];
    row = current % file->cases->groupRows;
  }
  for (int k = 0; k < count; ++k) {
    const double h = variableHandles[k];
    if (!(h >= 0 && h < file->numericCount)) return kVariableNotFound;
    values[k] = group ? group->At(static_cast<std::size_t>(h), row) : kSystemMissing;
  }
  return kOk;
}

int GetNumberOfCases(int handle, std::int64_t* count) {
  if (!count) return kInvalidArgument;
  const auto file = Find(handle);
  if (!file) return kInvalidHandle;
  std::lock_guard lock(file->mutex);
  if (file->caseCount < 0) {
    // The file does not say: its cases are counted as they are decoded.
    const DecodedCases& cases = CasesOf(*file);
    if (cases.code != kOk) return cases.code;
    file->caseCount = cases.rows;
  }
  *count = file->caseCount;
  return kOk;
}

int GetMissingValues(int handle, const char* name, int* type, double* m1, double* m2, double* m3) {
  if (!type || !m1 || !m2 || !m3) return kInvalidArgument;
  const auto file = Find(handle);
  if (!file) return kInvalidHandle;
  return MissingValuesOf(FindVariable(*file, name), type, m1, m2, m3);
}

int GetCompression(int handle, int* compression) {
  if (!compression) return kInvalidArgument;
  const auto file = Find(handle);
  if (!file) return kInvalidHandle;
  *compression = file->compression;
  return kOk;
}

int CheckSameFile(int first, int second) {
  const auto a = Find(first);
  const auto b = Find(second);
  if (!a || !b) return kInvalidHandle;
  return a->keyKnown && b->keyKnown && SameKey(a->key, b->key) ? kOk : kFileReadError;
}

}  // namespace qv::spssio
