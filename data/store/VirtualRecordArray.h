#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <thread>

#include "platform/Events.h"
#include "platform/Exception.h"

namespace qv {

// A failure of the record store. The code tells the shell which message to show.
class RecordStoreError : public Exception {
 public:
  static constexpr std::uint32_t kNoMemory = 0xE0000001;    // no memory for the block buffers
  static constexpr std::uint32_t kNoTempFile = 0xE0000002;  // the temporary file cannot be made
  static constexpr std::uint32_t kTempFileIo = 0xE0000003;  // the temporary file cannot be written, positioned or read

  RecordStoreError(std::uint32_t code, std::string_view message)
      : Exception(message), code_(code) {}
  std::uint32_t GetCode() const noexcept { return code_; }

 private:
  std::uint32_t code_;
};

// How a store of a given size is cut into blocks.
struct RecordStoreLayout {
  std::uint64_t recordsPerBlock = 0;
  std::uint64_t blockCount = 0;
};

// The records of a dataset: a fixed number of fixed-length records, cut into blocks of
// equal size. A store of one block lives in memory. A larger one lives in a temporary
// file, with two blocks in memory: the current block, which every read and write goes
// to, and a spare block, which a paging thread writes back when it was changed and then
// refills with the block after the current one, so that a pass over the records in
// order finds its next block already read.
//
// Values are addressed by (record index, byte offset inside the record); the caller
// passes offsets that lie inside the record. One thread at a time reads and writes
// values; the paging thread is the only other one. The exception: a store of one block
// never pages, so while nobody writes, any number of threads may read it at once.
class VirtualRecordArray {
 public:
  // Records are split into blocks once the store would be larger than this many bytes.
  static constexpr std::uint64_t kDefaultBlockBudget = 1'048'576'000;

  // The blocks for recordCount records of recordLength bytes with the given budget:
  // blocks = total / budget, rounded up when the remainder exceeds half the budget (or
  // when the total is below it), never more blocks than records; then records per block
  // = ceil(count / blocks), and the block count is trimmed to the blocks that hold
  // records. A count of 0 gives an empty layout.
  static RecordStoreLayout PlanLayout(std::uint32_t recordLength, std::uint64_t recordCount,
                                      std::uint64_t blockBudget = kDefaultBlockBudget);

  // A store of blockCount blocks of recordsPerBlock records. Every record starts as a
  // copy of initialRecord (recordLength bytes: the dataset passes a record holding each
  // variable's missing value), or as zero bytes when none is given. With more than one
  // block the temporary file is made in the private temporary folder and written to its
  // full length. Throws RecordStoreError with kNoMemory, kNoTempFile or kTempFileIo.
  VirtualRecordArray(std::uint32_t recordLength, std::uint64_t recordsPerBlock,
                     std::uint64_t blockCount, std::span<const std::uint8_t> initialRecord = {});
  // Stops the paging thread, then frees the buffers and deletes the temporary file.
  // Data in the buffers is not written back: the file lives only as long as the store.
  ~VirtualRecordArray();

  VirtualRecordArray(const VirtualRecordArray&) = delete;
  VirtualRecordArray& operator=(const VirtualRecordArray&) = delete;

  // Reads and writes of the 1, 4 or 8 bytes at (record, offset). A record outside the
  // current block changes block first, which throws RecordStoreError (kTempFileIo) when
  // the record lies beyond the store, when the file cannot be read or written, or when
  // the paging thread met such a failure since the last block change.
  void GetByte(std::uint64_t record, std::uint32_t offset, std::uint8_t& out) { Read(record, offset, out); }
  void GetFloat(std::uint64_t record, std::uint32_t offset, float& out) { Read(record, offset, out); }
  void GetDouble(std::uint64_t record, std::uint32_t offset, double& out) { Read(record, offset, out); }
  void SetByte(std::uint64_t record, std::uint32_t offset, std::uint8_t value) { Write(record, offset, value); }
  void SetFloat(std::uint64_t record, std::uint32_t offset, float value) { Write(record, offset, value); }
  void SetDouble(std::uint64_t record, std::uint32_t offset, double value) { Write(record, offset, value); }

  std::uint32_t GetRecordLength() const noexcept { return recordLength_; }
  std::uint64_t GetRecordsPerBlock() const noexcept { return recordsPerBlock_; }
  std::uint64_t GetBlockCount() const noexcept { return blockCount_; }
  // Records the store can address: records per block × block count.
  std::uint64_t GetRecordCapacity() const noexcept { return recordsPerBlock_ * blockCount_; }
  // The temporary file; empty for a store of one block.
  const std::filesystem::path& GetTempFilePath() const noexcept { return path_; }
  // Whether the paging thread has been started (at the first block change).
  bool HasPagingThread() const noexcept { return worker_.joinable(); }
  // True for a store of one block in memory, with no file and no paging thread: its
  // block never changes under a reader, so while nobody writes, several threads may read
  // records below GetRecordCapacity() at once. Callers check it before reading in
  // parallel and read on one thread otherwise.
  bool AllowsParallelReads() const noexcept { return blockCount_ == 1 && descriptor_ < 0 && !worker_.joinable(); }

 private:
  static constexpr std::uint64_t kNoBlock = ~std::uint64_t{0};

  std::uint8_t* Locate(std::uint64_t record, std::uint32_t offset) {
    std::uint64_t inBlock = record - currentFirst_;  // wraps to a huge value below the block
    if (inBlock >= recordsPerBlock_) [[unlikely]] {
      PageIn(record);
      inBlock = record - currentFirst_;
    }
    return current_ + inBlock * recordLength_ + offset;
  }
  template <class V>
  void Read(std::uint64_t record, std::uint32_t offset, V& out) {
    std::memcpy(&out, Locate(record, offset), sizeof out);
  }
  template <class V>
  void Write(std::uint64_t record, std::uint32_t offset, V value) {
    std::memcpy(Locate(record, offset), &value, sizeof value);
    currentDirty_ = true;
  }

  void PageIn(std::uint64_t record);
  void SwapBuffers();
  void ReadBlock(std::uint64_t record);
  void WriteBackSpare();
  void WorkerThread();
  void PrefetchNextBlock();
  bool ReadBlockInto(std::uint8_t* buffer, std::uint64_t block) noexcept;
  bool WriteBlockFrom(const std::uint8_t* buffer, std::uint64_t block) noexcept;
  void CloseFile() noexcept;

  // Layout.
  std::uint32_t recordLength_;
  std::uint64_t recordsPerBlock_;
  std::uint64_t blockCount_;
  std::uint64_t blockBytes_ = 0;

  // The current block: touched only by the thread that uses the store; its fields
  // change only under the mutex (in PageIn), where the paging thread reads them.
  std::uint8_t* current_ = nullptr;
  std::uint64_t currentFirst_ = 0;
  std::uint64_t currentBlock_ = 0;
  bool currentDirty_ = false;

  // The temporary file (none for one block).
  std::filesystem::path path_;
  int descriptor_ = -1;

  // The spare block and the hand-off, guarded by the mutex.
  std::mutex mutex_;
  std::uint8_t* spare_ = nullptr;
  std::uint64_t spareFirst_ = 0;
  std::uint64_t spareBlock_ = kNoBlock;
  bool spareDirty_ = false;
  bool stop_ = false;
  // A failure of the paging thread, raised on the using thread at its next block change.
  std::optional<RecordStoreError> pendingError_;

  std::unique_ptr<std::uint8_t[]> bufferA_;
  std::unique_ptr<std::uint8_t[]> bufferB_;

  // The paging thread takes a block change through `work`; it signals `ready` once it
  // holds the mutex, so the next block change waits for the previous write-back and
  // read-ahead to finish.
  AutoResetEvent work_;
  AutoResetEvent ready_;
  std::thread worker_;
};

}  // namespace qv
