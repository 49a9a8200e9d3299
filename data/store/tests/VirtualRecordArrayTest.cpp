#include "data/store/VirtualRecordArray.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cfloat>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/TempFolder.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// The test's own temporary folder, so that it can see every file a store leaves there.
class RecordStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = fs::path(::testing::TempDir()) / ("qv-store-test-" + std::to_string(::getpid()));
    fs::create_directories(base_);
    ::setenv("QV_TMPDIR", base_.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("QV_TMPDIR");
    std::error_code ignored;
    fs::remove_all(base_, ignored);
  }
  // The files in the private folder that the stores use.
  std::vector<fs::path> TempFiles() const {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(PrivateTempFolder())) files.push_back(entry.path());
    return files;
  }

  fs::path base_;
};

// The layout of the B, F and D test records: a byte, a float and a double placed back
// to back, so that the float and the double sit at unaligned offsets.
constexpr std::uint32_t kByteAt = 0;
constexpr std::uint32_t kFloatAt = 1;
constexpr std::uint32_t kDoubleAt = 5;
constexpr std::uint32_t kRecordLength = 13;

std::array<std::uint8_t, kRecordLength> MissingRecord() {
  std::array<std::uint8_t, kRecordLength> record{};
  record[kByteAt] = 127;
  const float f = FLT_MAX;
  const double d = DBL_MAX;
  std::memcpy(record.data() + kFloatAt, &f, sizeof f);
  std::memcpy(record.data() + kDoubleAt, &d, sizeof d);
  return record;
}

TEST(RecordStoreLayoutTest, CutsStoresIntoBlocksByBudget) {
  struct Case {
    std::uint32_t length;
    std::uint64_t count;
    std::uint64_t budget;
    std::uint64_t recordsPerBlock;
    std::uint64_t blocks;
  };
  const std::vector<Case> cases = {
      // 2,000,000,000 bytes: one whole budget, and a remainder above half of it.
      {40000, 50000, VirtualRecordArray::kDefaultBlockBudget, 25000, 2},
      // 800,000,000 bytes: below the budget, one block.
      {40000, 20000, VirtualRecordArray::kDefaultBlockBudget, 20000, 1},
      // 1,500,000,000 bytes: a remainder of less than half the budget stays in the block.
      {1000, 1500000, 1000000000, 1500000, 1},
      // 2.6 MB with a 500,000-byte budget: 5 blocks (the remainder is below half).
      {13, 200000, 500000, 40000, 5},
      // More blocks than records would be asked for: one record per block.
      {100, 7, 10, 1, 7},
      // 10 records in 6 blocks would need 2 per block, which fills only 5 blocks.
      {10, 10, 16, 2, 5},
      // More than 4 GB of records: sizes are 64-bit.
      {4000, 2000000, VirtualRecordArray::kDefaultBlockBudget, 250000, 8},
      {8, 0, 100, 0, 0},
  };
  for (const Case& c : cases) {
    const RecordStoreLayout layout = VirtualRecordArray::PlanLayout(c.length, c.count, c.budget);
    EXPECT_EQ(layout.recordsPerBlock, c.recordsPerBlock) << c.length << " x " << c.count;
    EXPECT_EQ(layout.blockCount, c.blocks) << c.length << " x " << c.count;
    if (c.count > 0) {
      EXPECT_GE(layout.recordsPerBlock * layout.blockCount, c.count);
      EXPECT_LT((layout.blockCount - 1) * layout.recordsPerBlock, c.count);
    }
  }
}

TEST_F(RecordStoreTest, OneBlockStaysInMemory) {
  const auto missing = MissingRecord();
  VirtualRecordArray store(kRecordLength, 100, 1, missing);
  EXPECT_TRUE(store.GetTempFilePath().empty());
  EXPECT_TRUE(TempFiles().empty());

  std::uint8_t b = 0;
  float f = 0;
  double d = 0;
  // A record nobody wrote reads as missing in every field.
  store.GetByte(99, kByteAt, b);
  store.GetFloat(99, kFloatAt, f);
  store.GetDouble(99, kDoubleAt, d);
  EXPECT_EQ(b, 127);
  EXPECT_EQ(f, FLT_MAX);
  EXPECT_EQ(d, DBL_MAX);

  store.SetByte(3, kByteAt, static_cast<std::uint8_t>(-5));
  store.SetFloat(3, kFloatAt, -2.5f);
  store.SetDouble(3, kDoubleAt, 1e300);
  store.GetByte(3, kByteAt, b);
  store.GetFloat(3, kFloatAt, f);
  store.GetDouble(3, kDoubleAt, d);
  EXPECT_EQ(static_cast<std::int8_t>(b), -5);
  EXPECT_EQ(f, -2.5f);
  EXPECT_EQ(d, 1e300);
  // The neighbours are untouched.
  store.GetDouble(2, kDoubleAt, d);
  EXPECT_EQ(d, DBL_MAX);
  store.GetByte(4, kByteAt, b);
  EXPECT_EQ(b, 127);
  EXPECT_FALSE(store.HasPagingThread());
}

TEST_F(RecordStoreTest, WithoutInitialRecordBuffersStartAsZeros) {
  VirtualRecordArray store(8, 10, 3);
  for (std::uint64_t r : {0u, 15u, 29u}) {
    double d = -1.0;
    store.GetDouble(r, 0, d);
    EXPECT_EQ(d, 0.0) << r;
  }
}

// Records beyond the last block, including a negative index passed as an int, fail with
// the input/output code, in memory as well as paged.
TEST_F(RecordStoreTest, RecordsBeyondTheStoreFail) {
  VirtualRecordArray oneBlock(8, 10, 1);
  VirtualRecordArray paged(8, 10, 3);
  for (VirtualRecordArray* store : {&oneBlock, &paged}) {
    for (std::int64_t record : {std::int64_t{-1}, static_cast<std::int64_t>(store->GetRecordCapacity()),
                                std::int64_t{1} << 40}) {
      double d;
      try {
        store->GetDouble(static_cast<std::uint64_t>(record), 0, d);
        ADD_FAILURE() << "record " << record << " was read";
      } catch (const RecordStoreError& e) {
        EXPECT_EQ(e.GetCode(), RecordStoreError::kTempFileIo);
      }
    }
    // The store still works afterwards.
    store->SetDouble(store->GetRecordCapacity() - 1, 0, 4.0);
    store->SetDouble(0, 0, 5.0);
    double d = 0.0;
    store->GetDouble(store->GetRecordCapacity() - 1, 0, d);
    EXPECT_EQ(d, 4.0);
  }
  EXPECT_FALSE(oneBlock.HasPagingThread());
}

// 200,000 records of a byte, a float and a double in five blocks, written in order, then
// read and rewritten at random places, then read in order: every value comes back, and
// records never written still read as missing.
TEST_F(RecordStoreTest, PagedStoreKeepsEveryValueThroughRandomBlockVisits) {
  constexpr std::uint64_t kRecords = 200000;
  const RecordStoreLayout layout = VirtualRecordArray::PlanLayout(kRecordLength, kRecords, 500000);
  ASSERT_GE(layout.blockCount, 4u);
  const auto missing = MissingRecord();
  fs::path file;
  {
    VirtualRecordArray store(kRecordLength, layout.recordsPerBlock, layout.blockCount, missing);
    file = store.GetTempFilePath();
    ASSERT_FALSE(file.empty());
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(file.parent_path(), PrivateTempFolder());
    EXPECT_EQ(file.filename().string().rfind("~VArray", 0), 0u) << file;
    EXPECT_EQ(fs::file_size(file), layout.blockCount * layout.recordsPerBlock * kRecordLength);

    std::vector<std::int8_t> bytes(kRecords, 127);
    std::vector<float> floats(kRecords, FLT_MAX);
    std::vector<double> doubles(kRecords, DBL_MAX);
    auto put = [&](std::uint64_t r, std::int8_t b, float f, double d) {
      store.SetByte(r, kByteAt, static_cast<std::uint8_t>(b));
      store.SetFloat(r, kFloatAt, f);
      store.SetDouble(r, kDoubleAt, d);
      bytes[r] = b;
      floats[r] = f;
      doubles[r] = d;
    };
    auto check = [&](std::uint64_t r) {
      std::uint8_t b;
      float f;
      double d;
      store.GetByte(r, kByteAt, b);
      store.GetFloat(r, kFloatAt, f);
      store.GetDouble(r, kDoubleAt, d);
      return static_cast<std::int8_t>(b) == bytes[r] && f == floats[r] && d == doubles[r];
    };

    // Every seventh record is left as it was made.
    for (std::uint64_t r = 0; r < kRecords; ++r) {
      if (r % 7 == 3) continue;
      put(r, static_cast<std::int8_t>(static_cast<int>(r % 253) - 126), static_cast<float>(r) * 0.25f,
          static_cast<double>(r) * 1.0000001 - 5e4);
    }
    std::mt19937_64 random(20240611);
    std::uniform_int_distribution<std::uint64_t> pick(0, kRecords - 1);
    std::size_t wrong = 0;
    for (int visit = 0; visit < 5000; ++visit) {
      const std::uint64_t r = pick(random);
      if (!check(r)) ++wrong;
      if (visit % 3 == 0) {
        put(r, static_cast<std::int8_t>(visit % 100), static_cast<float>(visit), -static_cast<double>(visit) / 7.0);
      }
    }
    EXPECT_EQ(wrong, 0u);
    for (std::uint64_t r = 0; r < kRecords; ++r) {
      if (!check(r)) ++wrong;
    }
    EXPECT_EQ(wrong, 0u);
    EXPECT_TRUE(store.HasPagingThread());
  }
  EXPECT_FALSE(fs::exists(file));
  EXPECT_TRUE(TempFiles().empty());
}

// With two blocks the spare always holds the other block once it has been written back,
// so going back and forth needs no read of the file at all: here there is no file left
// to read from after the first change.
TEST_F(RecordStoreTest, TwoBlocksSwapWithoutReadingTheFile) {
  VirtualRecordArray store(8, 50, 2);
  store.SetDouble(0, 0, 1.0);
  store.SetDouble(50, 0, 2.0);  // block 1 read; block 0 written back and kept as the spare
  ASSERT_EQ(::truncate(store.GetTempFilePath().c_str(), 0), 0);
  for (int round = 0; round < 5; ++round) {
    double d = 0.0;
    store.GetDouble(0, 0, d);
    EXPECT_EQ(d, 1.0 + round);
    store.SetDouble(0, 0, d + 1.0);
    store.GetDouble(50, 0, d);
    EXPECT_EQ(d, 2.0 + round);
    store.SetDouble(50, 0, d + 1.0);
  }
}

// The descriptor the store writes its file through, found among the process's open files.
int DescriptorOf(const fs::path& file) {
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const fs::path target = fs::read_symlink(entry.path(), error);
    if (!error && target == file) return std::stoi(entry.path().filename().string());
  }
  return -1;
}

// A write-back that fails on the paging thread is reported at the next block change on
// the using thread, and the changed block is kept: once the file can be written again,
// nothing is lost.
TEST_F(RecordStoreTest, FailedWriteBackIsReportedAndLosesNothing) {
  VirtualRecordArray store(8, 100, 4);
  store.SetDouble(5, 0, 42.0);  // block 0 is current and now changed
  const int fd = DescriptorOf(store.GetTempFilePath());
  ASSERT_GE(fd, 0);
  // Put a read-only descriptor of the same file in the store's place.
  const int writable = ::dup(fd);
  const int readOnly = ::open(store.GetTempFilePath().c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(writable, 0);
  ASSERT_GE(readOnly, 0);
  ASSERT_EQ(::dup2(readOnly, fd), fd);
  ::close(readOnly);

  double d = 0.0;
  store.GetDouble(250, 0, d);  // block 2 is read; block 0 goes to the paging thread, whose write fails
  try {
    store.GetDouble(150, 0, d);
    ADD_FAILURE() << "the failed write-back was not reported";
  } catch (const RecordStoreError& e) {
    EXPECT_EQ(e.GetCode(), RecordStoreError::kTempFileIo);
    EXPECT_STREQ(e.what(), "No Space Available or No Valid File Handle");
  }

  ASSERT_EQ(::dup2(writable, fd), fd);
  ::close(writable);
  store.GetDouble(150, 0, d);  // now block 0 is written before its buffer is reused
  EXPECT_EQ(d, 0.0);
  store.GetDouble(350, 0, d);
  store.GetDouble(5, 0, d);
  EXPECT_EQ(d, 42.0);
}

// A read-ahead that fails is reported at the next block change too; blocks that can be
// read are served afterwards.
TEST_F(RecordStoreTest, FailedReadAheadIsReportedAtTheNextBlockChange) {
  VirtualRecordArray store(8, 100, 4);
  store.SetDouble(210, 0, 7.0);
  store.SetDouble(110, 0, 3.0);  // block 1 current; block 2 written back and kept as the spare
  // Cut the file after block 2: reading ahead block 3 now fails.
  ASSERT_EQ(::truncate(store.GetTempFilePath().c_str(), 3 * 100 * 8), 0);
  double d = 0.0;
  store.GetDouble(210, 0, d);  // block 2 comes from the spare; the read-ahead of block 3 fails
  EXPECT_EQ(d, 7.0);
  try {
    store.GetDouble(10, 0, d);
    ADD_FAILURE() << "the failed read-ahead was not reported";
  } catch (const RecordStoreError& e) {
    EXPECT_EQ(e.GetCode(), RecordStoreError::kTempFileIo);
  }
  // Blocks still in the file are read; block 3 is not there any more.
  store.GetDouble(110, 0, d);
  EXPECT_EQ(d, 3.0);
  EXPECT_THROW(store.GetDouble(310, 0, d), RecordStoreError);
  store.GetDouble(210, 0, d);
  EXPECT_EQ(d, 7.0);
}

TEST_F(RecordStoreTest, CreationFailuresCarryTheirCodes) {
  try {
    VirtualRecordArray tooLarge(1000, std::uint64_t{1} << 62, 2);
    ADD_FAILURE() << "a store beyond the file offset range was made";
  } catch (const RecordStoreError& e) {
    EXPECT_EQ(e.GetCode(), RecordStoreError::kNoMemory);
  }
  // The temporary folder cannot be made below a plain file.
  const fs::path plainFile = base_ / "plain";
  { std::FILE* f = std::fopen(plainFile.c_str(), "w"); ASSERT_NE(f, nullptr); std::fclose(f); }
  ::setenv("QV_TMPDIR", plainFile.c_str(), 1);
  try {
    VirtualRecordArray noFolder(8, 10, 2);
    ADD_FAILURE() << "a paged store was made without a temporary folder";
  } catch (const RecordStoreError& e) {
    EXPECT_EQ(e.GetCode(), RecordStoreError::kNoTempFile);
  }
  // One block needs no file, so it is made all the same.
  VirtualRecordArray inMemory(8, 10, 1);
  inMemory.SetDouble(9, 0, 1.5);
}

}  // namespace
}  // namespace qv
