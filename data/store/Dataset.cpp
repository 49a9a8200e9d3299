#include "data/store/Dataset.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <initializer_list>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>

#include "data/formats/FileStream.h"
#include "data/formats/SasTransportReader.h"
#include "data/store/DatasetMessages.h"
#include "platform/MessageText.h"
#include "platform/ParallelChunks.h"

namespace qv {
namespace {

namespace msg = dataset_messages;

// Character classes of the field parsers, one table lookup per character.
constexpr std::uint8_t kLeadingSpace = 1;   // white space strtol and strtod skip before a number
constexpr std::uint8_t kTrailingSpace = 2;  // what may follow a number in its field
constexpr auto kCharClasses = [] {
  std::array<std::uint8_t, 256> table{};
  for (unsigned char c : {' ', '\t', '\n', '\r', '\v', '\f'}) table[c] |= kLeadingSpace;
  // A zero byte ends the field as it ended the C string the field was once copied into.
  for (unsigned char c : {' ', '\t', '\n', '\r', '\0'}) table[c] |= kTrailingSpace;
  return table;
}();

inline bool Is(char c, std::uint8_t charClass) {
  return (kCharClasses[static_cast<unsigned char>(c)] & charClass) != 0;
}

inline const char* SkipLeadingSpace(const char* p, const char* end) {
  while (p < end && Is(*p, kLeadingSpace)) ++p;
  return p;
}

inline bool OnlyTrailingSpace(const char* p, const char* end) {
  for (; p < end; ++p) {
    if (!Is(*p, kTrailingSpace)) return false;
  }
  return true;
}

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// True when a decimal number that from_chars found out of range is too small rather
// than too large: its first significant digit plus its exponent lies below 10^0.
bool IsUnderflow(std::string_view number) {
  long long exponent = 0;
  std::size_t mantissaEnd = number.find_first_of("eE");
  if (mantissaEnd != std::string_view::npos) {
    std::size_t p = mantissaEnd + 1;
    bool negative = false;
    if (p < number.size() && (number[p] == '-' || number[p] == '+')) negative = number[p++] == '-';
    for (; p < number.size() && number[p] >= '0' && number[p] <= '9'; ++p) {
      exponent = std::min<long long>(exponent * 10 + (number[p] - '0'), 1'000'000'000LL);
    }
    if (negative) exponent = -exponent;
  } else {
    mantissaEnd = number.size();
  }
  const std::string_view mantissa = number.substr(0, mantissaEnd);
  const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
  const std::size_t first = mantissa.find_first_of("123456789");
  if (first == std::string_view::npos) return true;  // all zeros cannot overflow
  const long long magnitude = first < point ? static_cast<long long>(point - first) - 1
                                            : -static_cast<long long>(first - point);
  return magnitude + exponent < 0;
}

// Storage of the missing value of a type in native byte order.
template <class V>
void PutValue(std::vector<std::uint8_t>& record, int offset, V value) {
  std::memcpy(record.data() + offset, &value, sizeof value);
}

// Powers of ten that a double holds exactly.
constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                        1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The field parsers, kept inside this file so that the loading loop calls them
// directly rather than through the shared library's exported symbols.
inline std::int8_t ByteField(std::string_view field) {
  const char* p = SkipLeadingSpace(field.data(), field.data() + field.size());
  const char* end = field.data() + field.size();
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  const char* digits = p;
  int value = 0;
  for (; p < end && IsDigit(*p); ++p) {
    value = std::min(value * 10 + (*p - '0'), 1000);  // anything above is out of range
  }
  if (p == digits || !OnlyTrailingSpace(p, end)) return kMissingByte;
  if (negative) value = -value;
  if (value < -127 || value > 126) return kMissingByte;
  return static_cast<std::int8_t>(value);
}

// The general case: exponents, long mantissas, out-of-range numbers.
double DoubleFieldSlow(const char* begin, const char* end) {
  double value = 0;
  const auto r = std::from_chars(begin, end, value, std::chars_format::general);
  if (r.ec == std::errc::result_out_of_range) {
    if (!IsUnderflow(std::string_view(begin, static_cast<std::size_t>(r.ptr - begin)))) {
      return kMissingValue;
    }
    value = *begin == '-' ? -0.0 : 0.0;
  } else if (r.ec != std::errc()) {
    return kMissingValue;
  }
  if (!OnlyTrailingSpace(r.ptr, end)) return kMissingValue;
  // "inf" and "nan" parse, but they are no numbers a data file can hold.
  return std::isfinite(value) ? value : kMissingValue;
}

inline double DoubleField(std::string_view field) {
  const char* end = field.data() + field.size();
  const char* p = SkipLeadingSpace(field.data(), end);
  // from_chars takes a leading '-' but not '+'; a '+' must be followed by the number.
  if (p < end && *p == '+') {
    ++p;
    if (p < end && (*p == '-' || *p == '+')) return kMissingValue;
  }
  const char* number = p;
  // Plain decimals, the usual content of a data file: at most 15 digits and 22
  // decimals are an exact integer divided by an exact power of ten, and one IEEE
  // division rounds that correctly. Anything else goes the general way.
  const bool negative = p < end && *p == '-';
  if (negative) ++p;
  std::uint64_t mantissa = 0;
  const char* first = p;
  for (; p < end && IsDigit(*p); ++p) {
    mantissa = mantissa * 10 + static_cast<std::uint64_t>(*p - '0');
  }
  int digits = static_cast<int>(p - first);
  int decimals = 0;
  if (p < end && *p == '.') {
    const char* fraction = ++p;
    for (; p < end && IsDigit(*p); ++p) {
      mantissa = mantissa * 10 + static_cast<std::uint64_t>(*p - '0');
    }
    decimals = static_cast<int>(p - fraction);
    digits += decimals;
  }
  if (digits == 0 || digits > 15 || decimals > 22 || (p < end && (*p == 'e' || *p == 'E'))) {
    return DoubleFieldSlow(number, end);
  }
  if (!OnlyTrailingSpace(p, end)) return kMissingValue;
  const double magnitude =
      static_cast<double>(static_cast<std::int64_t>(mantissa)) / kExactPowersOfTen[decimals];
  return negative ? -magnitude : magnitude;
}

// The doubles that round to a finite float lie strictly inside ±(2^128 - 2^103), the
// midpoint between FLT_MAX and 2^128: that midpoint itself rounds to even, to infinity.
// The bound is checked before the cast, as casting a double beyond it is undefined.
constexpr double kFloatRoundingLimit = 0x1.ffffffp+127;

inline float StoredFloat(double x) {
  // NaN fails the comparison. A value that rounds to FLT_MAX becomes the missing code,
  // as it must: the file cannot tell it from a missing value.
  if (!(std::fabs(x) < kFloatRoundingLimit)) return kMissingFloat;
  return static_cast<float>(x);
}

// DoubleField's missing value, DBL_MAX, lies beyond the limit and stays missing.
inline float FloatField(std::string_view field) { return StoredFloat(DoubleField(field)); }

}  // namespace

std::int8_t ToStoredByte(double x) {
  // Truncation toward zero lands in -127..126 exactly for x in (-128, 127); NaN fails.
  if (!(x > -128.0 && x < 127.0)) return kMissingByte;
  return static_cast<std::int8_t>(x);
}

float ToStoredFloat(double x) { return StoredFloat(x); }

double ToStoredDouble(double x) { return std::isfinite(x) ? x : kMissingValue; }

std::int8_t ParseByteField(std::string_view field) { return ByteField(field); }

double ParseDoubleField(std::string_view field) { return DoubleField(field); }

float ParseFloatField(std::string_view field) { return FloatField(field); }

// --- CDataset -----------------------------------------------------------------------------

CDataset::CDataset(int reserve) : reserve_(std::max(reserve, 0)) {}

CDataset::~CDataset() = default;

std::vector<std::uint8_t> CDataset::MissingRecord(std::uint32_t length) const {
  std::vector<std::uint8_t> record(length, 0);
  for (int i = 0; i < GetVariableCount(); ++i) {
    const CVariable& v = VariableAt(i);
    const int offset = v.GetRecordOffset();
    switch (v.GetType()) {
      case 'B':
        PutValue(record, offset, kMissingByte);
        break;
      case 'F':
        PutValue(record, offset, kMissingFloat);
        break;
      case 'D':
      case 'd':
        PutValue(record, offset, kMissingValue);
        break;
      default:
        break;
    }
  }
  return record;
}

void CDataset::AllocateRecords(int recordLength, std::int64_t count) {
  store_.reset();
  recordCount_ = 0;
  currentRecord_ = 0;
  UnfixRecordLength();
  if (count < 1) return;
  // Every variable placed so far must lie inside the record, whatever the caller asked.
  const int length = std::max({recordLength, GetRecordLength(), 1});
  const auto recordLengthBytes = static_cast<std::uint32_t>(length);
  const auto records = static_cast<std::uint64_t>(count);
  const RecordStoreLayout layout =
      VirtualRecordArray::PlanLayout(recordLengthBytes, records, blockBudget_);
  store_ = std::make_unique<VirtualRecordArray>(recordLengthBytes, layout.recordsPerBlock,
                                                layout.blockCount,
                                                MissingRecord(recordLengthBytes));
  recordCount_ = count;
  FixRecordLength(length);
}

std::uint8_t CDataset::GetByte(std::int64_t r, int i) {
  std::uint8_t raw;
  store_->GetByte(static_cast<std::uint64_t>(r),
                  static_cast<std::uint32_t>(VariableAt(i).GetRecordOffset()), raw);
  return raw;
}

float CDataset::GetFloat(std::int64_t r, int i) {
  float f;
  store_->GetFloat(static_cast<std::uint64_t>(r),
                   static_cast<std::uint32_t>(VariableAt(i).GetRecordOffset()), f);
  return f;
}

void CDataset::SetValue(std::int64_t r, int i, double x) {
  const CVariable& v = VariableAt(i);
  const auto record = static_cast<std::uint64_t>(r);
  const auto offset = static_cast<std::uint32_t>(v.GetRecordOffset());
  switch (v.GetType()) {
    case 'B':
      store_->SetByte(record, offset, static_cast<std::uint8_t>(ToStoredByte(x)));
      break;
    case 'F':
      store_->SetFloat(record, offset, ToStoredFloat(x));
      break;
    case 'D':
    case 'd':
      store_->SetDouble(record, offset, ToStoredDouble(x));
      break;
    default:
      break;
  }
}

void CDataset::SetValueFromFloat(std::int64_t r, int i, float x) {
  const CVariable& v = VariableAt(i);
  const auto record = static_cast<std::uint64_t>(r);
  const auto offset = static_cast<std::uint32_t>(v.GetRecordOffset());
  switch (v.GetType()) {
    case 'B':
      store_->SetByte(record, offset, static_cast<std::uint8_t>(ToStoredByte(x)));
      break;
    case 'F':
      store_->SetFloat(record, offset, std::isfinite(x) ? x : kMissingFloat);
      break;
    case 'D':
    case 'd':
      store_->SetDouble(record, offset, x == kMissingFloat ? kMissingValue : ToStoredDouble(x));
      break;
    default:
      break;
  }
}

void CDataset::SetValueFromByte(std::int64_t r, int i, std::uint8_t raw) {
  const CVariable& v = VariableAt(i);
  const auto record = static_cast<std::uint64_t>(r);
  const auto offset = static_cast<std::uint32_t>(v.GetRecordOffset());
  const auto number = static_cast<std::int8_t>(raw);
  switch (v.GetType()) {
    case 'B':
      store_->SetByte(record, offset, raw);
      break;
    case 'F':
      store_->SetFloat(record, offset, number == kMissingByte ? kMissingFloat : number);
      break;
    case 'D':
    case 'd':
      store_->SetDouble(record, offset, number == kMissingByte ? kMissingValue : number);
      break;
    default:
      break;
  }
}

void CDataset::StoreMissing(std::int64_t r, std::uint32_t offset, char type) {
  const auto record = static_cast<std::uint64_t>(r);
  switch (type) {
    case 'B':
      store_->SetByte(record, offset, static_cast<std::uint8_t>(kMissingByte));
      break;
    case 'F':
      store_->SetFloat(record, offset, kMissingFloat);
      break;
    case 'D':
    case 'd':
      store_->SetDouble(record, offset, kMissingValue);
      break;
    default:
      break;
  }
}

std::int64_t CDataset::FillColumnMissing(char type, int i) {
  const CVariable* v = GetVariable(i);
  if (v == nullptr || !store_) return recordCount_;
  // Only the variable's own type is written: a wider missing value would run over the
  // values that follow it in the record.
  const auto sameStorage = [](char a, char b) {
    const auto norm = [](char c) { return c == 'd' ? 'D' : c; };
    return norm(a) == norm(b);
  };
  if (!sameStorage(type, v->GetType())) return recordCount_;
  const auto offset = static_cast<std::uint32_t>(v->GetRecordOffset());
  for (std::int64_t r = 0; r < recordCount_; ++r) StoreMissing(r, offset, type);
  return recordCount_;
}

std::int64_t CDataset::SetVariablesMissing(std::span<const std::pair<char, int>> list) {
  for (const auto& [type, index] : list) FillColumnMissing(type, index);
  return recordCount_;
}

int CDataset::AddNewVariable(std::string_view name, std::string_view label, char type, int kind,
                             bool fill) {
  const int index = AddVariable(name, label, type, kind);
  if (index >= 0 && fill) FillColumnMissing(type, index);
  return index;
}

VariableStatistics CDataset::GetVariableStatistics(int i) {
  VariableStatistics s;
  // Welford's update: the running mean and the sum of squared deviations from it stay
  // accurate when the values sit far from zero, where sum x² - n mean² cancels.
  double m2 = 0;
  for (std::int64_t r = 0; r < recordCount_; ++r) {
    const double x = GetValue(r, i);
    if (x == kMissingValue) {
      ++s.missing;
      continue;
    }
    ++s.valid;
    s.min = std::min(s.min, x);
    s.max = std::max(s.max, x);
    const double delta = x - s.mean;
    s.mean += delta / static_cast<double>(s.valid);
    m2 += delta * (x - s.mean);
  }
  if (s.valid == 0) {
    s.mean = std::numeric_limits<double>::quiet_NaN();
    s.deviation = std::numeric_limits<double>::quiet_NaN();
  } else {
    s.deviation = std::sqrt(std::max(m2, 0.0) / static_cast<double>(s.valid));
  }
  return s;
}

void CDataset::GetVariableStatistics(int i, double& min, double& max, double& mean,
                                     double& deviation, std::int64_t& valid,
                                     std::int64_t& missing) {
  const VariableStatistics s = GetVariableStatistics(i);
  min = s.min;
  max = s.max;
  mean = s.mean;
  deviation = s.deviation;
  valid = s.valid;
  missing = s.missing;
}

// --- Loading ----------------------------------------------------------------------------

namespace {

// Where one variable's field lies in a raw record and where its value goes.
struct FieldPlan {
  std::size_t start;
  std::size_t end;  // one past the last byte
  std::uint32_t offset;
  char type;
};

// Parses one raw record into its stored form. A field that the record does not hold to
// its last column keeps the missing value that the image starts with.
void ParseRecord(const char* text, std::size_t used, const std::vector<FieldPlan>& plan,
                 std::uint8_t* image) {
  for (const FieldPlan& f : plan) {
    if (f.end > used) continue;
    const std::string_view field(text + f.start, f.end - f.start);
    switch (f.type) {
      case 'B': {
        const std::int8_t b = ByteField(field);
        std::memcpy(image + f.offset, &b, sizeof b);
        break;
      }
      case 'F': {
        const float x = FloatField(field);
        std::memcpy(image + f.offset, &x, sizeof x);
        break;
      }
      case 'D': {
        const double x = DoubleField(field);
        std::memcpy(image + f.offset, &x, sizeof x);
        break;
      }
      case 'd': {
        const double x = IbmTextToDouble(field.data(), field.size());
        std::memcpy(image + f.offset, &x, sizeof x);
        break;
      }
      default:
        break;
    }
  }
}

// A chunk of raw records as read, and the record images parsed from them.
class Chunk {
 public:
  static constexpr std::size_t kRecords = 8192;
  static constexpr std::size_t kTextBytes = 8u << 20;

  // A chunk holds at most `records` records and reads on while less than `textBytes`
  // bytes are used; both are at most kRecords and kTextBytes, and smaller when the
  // whole file is smaller, so that a small load does not make (and, under a sanitizer,
  // clear and quarantine) megabytes it never uses.
  Chunk(std::size_t records, std::size_t textBytes, std::size_t recordCapacity, std::size_t imageLength)
      // Written before they are read; left uninitialised, so that a load does not pay
      // for clearing them. The text has room for one more whole record whenever less
      // than textBytes are used.
      : text_(std::make_unique_for_overwrite<char[]>(textBytes + recordCapacity + 1)),
        images_(std::make_unique_for_overwrite<std::uint8_t[]>(records * std::max<std::size_t>(imageLength, 1))),
        records_(records),
        textBytes_(textBytes),
        imageLength_(imageLength),
        start_(records),
        used_(records) {}

  // Reads at most `limit` records from the reader; false when there was none.
  bool Read(FileStream& reader, std::int64_t length, std::size_t capacity, std::size_t limit) {
    count_ = 0;
    std::size_t pos = 0;
    const bool lines = length < 0;
    while (count_ < records_ && count_ < limit && pos < textBytes_) {
      char* at = text_.get() + pos;
      if (reader.ReadNext(at, length, capacity) != 1) break;
      const std::size_t read = lines ? reader.GetLastReadLength() : static_cast<std::size_t>(length);
      std::size_t used = read;
      if (lines) {
        if (used > 0 && at[used - 1] == '\n') --used;
        if (used > 0 && at[used - 1] == '\r') --used;
      }
      start_[count_] = pos;
      used_[count_] = used;
      pos += read;
      ++count_;
    }
    return count_ > 0;
  }

  // Parses records [first, last) into their images, which start as `missing`.
  void Parse(std::size_t first, std::size_t last, const std::vector<FieldPlan>& plan,
             const std::uint8_t* missing) {
    for (std::size_t k = first; k < last; ++k) {
      std::uint8_t* image = images_.get() + k * imageLength_;
      // A dataset of no variables has an empty image, whose storage may be no pointer.
      if (imageLength_ > 0) std::memcpy(image, missing, imageLength_);
      ParseRecord(text_.get() + start_[k], used_[k], plan, image);
    }
  }

  std::size_t Count() const { return count_; }
  const std::uint8_t* Image(std::size_t k) const { return images_.get() + k * imageLength_; }

 private:
  std::unique_ptr<char[]> text_;
  std::unique_ptr<std::uint8_t[]> images_;
  std::size_t records_;
  std::size_t textBytes_;
  std::size_t imageLength_;
  std::vector<std::size_t> start_;
  std::vector<std::size_t> used_;
  std::size_t count_ = 0;
};

// Parses chunks in fixed slices of records, on helper threads and on the thread that
// owns the dataset: that thread hands a chunk over and goes on reading the next one and
// storing the previous one; when it needs the chunk, it parses the slices that no helper
// has taken yet rather than wait for sleeping helpers to wake. Parsing a record depends
// on nothing but its text, so the images are the same whoever parses which slice; only
// the owning thread reads the file and touches the store.
class ParseCrew {
 public:
  static constexpr std::size_t kSlices = 16;

  ParseCrew(const std::vector<FieldPlan>& plan, std::vector<std::uint8_t> missingImage, unsigned helpers)
      : plan_(plan), missing_(std::move(missingImage)) {
    try {
      for (unsigned h = 0; h < helpers; ++h) helpers_.emplace_back([this] { HelperLoop(); });
    } catch (const std::system_error&) {
      // Fewer threads could be started; those that did share the work as well.
    }
  }

  ~ParseCrew() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    work_.notify_all();
    for (std::thread& t : helpers_) t.join();
  }

  ParseCrew(const ParseCrew&) = delete;
  ParseCrew& operator=(const ParseCrew&) = delete;

  // Hands the chunk over for parsing; it must stay untouched until Finish returns.
  void Begin(Chunk& chunk) {
    {
      std::lock_guard lock(mutex_);
      chunk_ = &chunk;
      nextSlice_ = 0;
      unfinished_ = kSlices;
    }
    // One helper is woken here; each helper that takes a slice wakes the next, so the
    // cost of waking sleeping threads falls on the helpers rather than on this thread.
    if (!helpers_.empty()) work_.notify_one();
  }

  // Returns when every slice of the chunk given to Begin is parsed.
  void Finish() {
    std::unique_lock lock(mutex_);
    if (chunk_ == nullptr) return;
    while (nextSlice_ < kSlices) ParseNextSlice(lock);
    done_.wait(lock, [this] { return unfinished_ == 0; });
    chunk_ = nullptr;
  }

 private:
  // Takes the next slice, parses it without the lock and counts it done.
  void ParseNextSlice(std::unique_lock<std::mutex>& lock) {
    Chunk* chunk = chunk_;
    const std::size_t slice = nextSlice_++;
    lock.unlock();
    const std::size_t n = chunk->Count();
    chunk->Parse(n * slice / kSlices, n * (slice + 1) / kSlices, plan_, missing_.data());
    lock.lock();
    if (--unfinished_ == 0) done_.notify_one();
  }

  void HelperLoop() {
    std::unique_lock lock(mutex_);
    for (;;) {
      work_.wait(lock, [this] { return stop_ || (chunk_ != nullptr && nextSlice_ < kSlices); });
      if (stop_) return;
      if (nextSlice_ + 1 < kSlices) work_.notify_one();
      ParseNextSlice(lock);
    }
  }

  const std::vector<FieldPlan>& plan_;
  const std::vector<std::uint8_t> missing_;
  std::mutex mutex_;
  std::condition_variable work_;  // a chunk has slices to take, or the crew stops
  std::condition_variable done_;  // the last slice of the chunk is parsed
  Chunk* chunk_ = nullptr;
  std::size_t nextSlice_ = kSlices;
  std::size_t unfinished_ = 0;
  bool stop_ = false;
  std::vector<std::thread> helpers_;
};

// Helper threads for a load of `records` records: none for small files, where starting
// them costs more than they save.
unsigned HelperCount(std::int64_t records) {
  if (records < static_cast<std::int64_t>(2 * Chunk::kRecords)) return 0;
  // The thread-count setting every parallel loop obeys; the loading thread is one.
  const unsigned threads = static_cast<unsigned>(std::max(1, DefaultThreadCount()));
  return std::min(threads - 1, 7u);
}

}  // namespace

int CDataset::LoadFixedColumnRecords(FileStream& reader) {
  store_.reset();
  recordCount_ = 0;
  currentRecord_ = 0;
  UnfixRecordLength();
  // d fields have been read as IBM floats by the time this returns, or there are none.
  const auto settleTransportTypes = [this] {
    for (int i = 0; i < GetVariableCount(); ++i) {
      if (CVariable* v = GetVariable(i); v->GetType() == 'd') v->SetType('D');
    }
  };

  const int width = GetRecordWidth();
  const bool lines = width < 0;
  // Text lines: at most kMaxRawRecord - 1 characters. A fixed record is read whole.
  const std::size_t capacity = lines ? kMaxRawRecord : std::max<std::size_t>(width, 1);
  const std::int64_t length = lines ? -1 : width;

  reader.Rewind();
  std::int64_t count = 0;
  // What the chunks must hold: all the text, and the longest line read.
  std::uint64_t textBytes = 0;
  std::size_t longestRead = 0;
  // A fixed-length record that the end of the file cuts short is counted, and stays
  // missing: the file has lost data, which is reported rather than dropped unseen.
  bool lastRecordCut = false;
  {
    const auto buffer = std::make_unique_for_overwrite<char[]>(capacity + 1);
    while (reader.ReadNext(buffer.get(), length, capacity) == 1) {
      ++count;
      const std::size_t read = lines ? reader.GetLastReadLength() : capacity;
      textBytes += read;
      longestRead = std::max(longestRead, read);
      // A zero byte inside a line ends what a C string of the line shows: the rest of
      // the line would be lost or taken for data, so the file is refused.
      if (lines && std::memchr(buffer.get(), '\0', reader.GetLastReadLength()) != nullptr) {
        SetLastError(FillNumbers(msg::kZeroByteInLine, {count}));
        settleTransportTypes();
        return -1;
      }
    }
    lastRecordCut = !lines && reader.GetShortBlockLength() > 0;
  }
  const std::int64_t records = count + (lastRecordCut ? 1 : 0);
  if (records == 0) {
    settleTransportTypes();
    return 1;
  }

  // The types still say 'd' here, so the fields are planned before they are settled.
  std::vector<FieldPlan> plan;
  plan.reserve(static_cast<std::size_t>(GetVariableCount()));
  for (int i = 0; i < GetVariableCount(); ++i) {
    const CVariable& v = VariableAt(i);
    const char type = v.GetType();
    if (type != 'B' && type != 'F' && type != 'D' && type != 'd') continue;
    if (v.GetStartColumn() < 0 || v.GetEndColumn() < v.GetStartColumn()) continue;  // stays missing
    plan.push_back(FieldPlan{static_cast<std::size_t>(v.GetStartColumn()),
                             static_cast<std::size_t>(v.GetEndColumn()) + 1,
                             static_cast<std::uint32_t>(v.GetRecordOffset()), type});
  }

  AllocateRecords(SetNewVariableReserve(reserve_), records);

  // Images cover the bytes the variables use; the reserve after them stays as made.
  const std::size_t imageLength = static_cast<std::size_t>(GetRecordLength());
  // Chunks no larger than the file needs; a large file gets the full sizes, as always.
  // Lines are read into room for the longest line counted (a line as long as the
  // counting buffer allows was cut there, and is cut at the same length again).
  const std::size_t chunkRecords = static_cast<std::size_t>(
      std::min<std::int64_t>(count, static_cast<std::int64_t>(Chunk::kRecords)));
  const std::size_t chunkText =
      static_cast<std::size_t>(std::min<std::uint64_t>(textBytes, Chunk::kTextBytes));
  const std::size_t readCapacity = lines ? std::min(capacity, longestRead + 1) : capacity;
  // A file that one chunk holds whole never reads into the second, which stays empty.
  const bool oneChunk = count <= static_cast<std::int64_t>(Chunk::kRecords) && textBytes <= Chunk::kTextBytes;
  Chunk chunks[2] = {Chunk(chunkRecords, chunkText, readCapacity, imageLength),
                     oneChunk ? Chunk(0, 0, 0, imageLength)
                              : Chunk(chunkRecords, chunkText, readCapacity, imageLength)};
  ParseCrew crew(plan, MissingRecord(static_cast<std::uint32_t>(imageLength)), HelperCount(count));
  // The stored values by width, so that storing a record is three plain loops.
  std::vector<std::uint32_t> byteOffsets, floatOffsets, doubleOffsets;
  for (const FieldPlan& f : plan) {
    (f.type == 'B' ? byteOffsets : f.type == 'F' ? floatOffsets : doubleOffsets).push_back(f.offset);
  }
  const auto store = [&](const Chunk& chunk, std::int64_t first) {
    VirtualRecordArray& records = *store_;
    for (std::size_t k = 0; k < chunk.Count(); ++k) {
      const std::uint8_t* image = chunk.Image(k);
      const auto record = static_cast<std::uint64_t>(first) + k;
      for (const std::uint32_t offset : byteOffsets) records.SetByte(record, offset, image[offset]);
      for (const std::uint32_t offset : floatOffsets) {
        float x;
        std::memcpy(&x, image + offset, sizeof x);
        records.SetFloat(record, offset, x);
      }
      for (const std::uint32_t offset : doubleOffsets) {
        double x;
        std::memcpy(&x, image + offset, sizeof x);
        records.SetDouble(record, offset, x);
      }
    }
  };

  reader.Rewind();
  // A file that shrank since it was counted leaves the rest of the records missing.
  const auto readChunk = [&](Chunk& chunk, std::int64_t first) {
    return first < count && chunk.Read(reader, length, readCapacity, static_cast<std::size_t>(count - first));
  };
  std::int64_t first = 0;  // the first record of the chunk being parsed
  int current = 0;
  if (readChunk(chunks[current], first)) {
    crew.Begin(chunks[current]);
    for (;;) {
      Chunk& parsing = chunks[current];
      Chunk& next = chunks[1 - current];
      const std::int64_t nextFirst = first + static_cast<std::int64_t>(parsing.Count());
      const bool more = readChunk(next, nextFirst);
      crew.Finish();
      if (more) crew.Begin(next);
      store(parsing, first);
      if (!more) break;
      first = nextFirst;
      current = 1 - current;
    }
  }
  settleTransportTypes();
  if (lastRecordCut) {
    SetLastError(FillNumbers(msg::kRecordsMissing, {count, records}));
    return -1;
  }
  return 0;
}

int CDataset::DefineTransportVariables(SasTransportReader& reader) {
  if (!reader.IsOpen()) {
    if (!reader.GetLastError().empty()) SetLastError(reader.GetLastError());
    return 1;
  }
  const auto trimmed = [](std::string_view text, std::size_t limit) {
    text = text.substr(0, std::min(limit, text.size()));
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return std::string();
    const std::size_t last = text.find_last_not_of(' ');
    return std::string(text.substr(first, last - first + 1));
  };
  std::int64_t position = 0;
  for (const SasNamestr* n = reader.GetFirstNamestr(); n != nullptr; n = reader.GetNextNamestr()) {
    const std::int64_t length = std::max<std::int16_t>(n->length, 0);
    if (n->type == SasNamestr::kNumeric) {
      std::string name = trimmed(n->name, 8);
      for (char& c : name) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      }
      std::string label = trimmed(n->label, 40);
      if (label.empty()) label = name;
      auto variable = std::make_unique<CVariable>();
      variable->SetName(name);
      variable->SetLabel(label);
      variable->SetStartColumn(static_cast<int>(position));
      variable->SetEndColumn(static_cast<int>(position + length - 1));
      variable->SetType('d');
      variable->SetPrintFormat("%f");
      if (InsertVariable(variable, true) < 0) {
        ClearLastError();
        variable->SetName(MakeUniqueVariableName(name));
        // A variable that cannot be added even under a name of its own is one more than
        // the dataset holds: the file is refused, as a partial dataset would be wrong.
        if (InsertVariable(variable, true) < 0) return 1;
      }
    }
    position += length;
    // An observation longer than a record length can describe cannot be loaded.
    if (position > std::numeric_limits<int>::max()) return 1;
  }
  SetRecordWidth(static_cast<int>(position));
  return 0;
}

}  // namespace qv
