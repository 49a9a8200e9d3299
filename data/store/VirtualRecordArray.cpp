#include "data/store/VirtualRecordArray.h"

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <new>
#include <string>
#include <system_error>
#include <utility>

#include "numerics/Exceptions.h"
#include "platform/TempFolder.h"

namespace qv {
namespace {

static_assert(sizeof(off_t) == 8, "the temporary file needs 64-bit offsets");

// The text shown when a changed block cannot be written back.
constexpr std::string_view kWriteBackFailedText = "No Space Available or No Valid File Handle";

std::string ErrnoText(int error) { return std::error_code(error, std::generic_category()).message(); }

bool ReadFully(int fd, std::uint8_t* buffer, std::uint64_t length, std::uint64_t offset, int& error) {
  while (length > 0) {
    const auto chunk = static_cast<std::size_t>(std::min<std::uint64_t>(length, 1u << 30));
    const ssize_t n = ::pread(fd, buffer, chunk, static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      return false;
    }
    if (n == 0) {  // the file is shorter than the store
      error = EIO;
      return false;
    }
    buffer += n;
    length -= static_cast<std::uint64_t>(n);
    offset += static_cast<std::uint64_t>(n);
  }
  return true;
}

bool WriteFully(int fd, const std::uint8_t* buffer, std::uint64_t length, std::uint64_t offset, int& error) {
  while (length > 0) {
    const auto chunk = static_cast<std::size_t>(std::min<std::uint64_t>(length, 1u << 30));
    const ssize_t n = ::pwrite(fd, buffer, chunk, static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      return false;
    }
    if (n == 0) {
      error = ENOSPC;
      return false;
    }
    buffer += n;
    length -= static_cast<std::uint64_t>(n);
    offset += static_cast<std::uint64_t>(n);
  }
  return true;
}

RecordStoreError IoError(std::string_view what, std::uint64_t block, int error) {
  return RecordStoreError(RecordStoreError::kTempFileIo,
                          std::string(what) + " block " + std::to_string(block) +
                              " of the temporary record file: " + ErrnoText(error));
}

}  // namespace

RecordStoreLayout VirtualRecordArray::PlanLayout(std::uint32_t recordLength, std::uint64_t recordCount,
                                                 std::uint64_t blockBudget) {
  if (recordCount == 0) return {};
  if (blockBudget == 0) blockBudget = 1;
  // 128-bit product: a length of up to 2^32 bytes times any count stays exact.
  __extension__ using Wide = unsigned __int128;
  const Wide total = static_cast<Wide>(recordLength) * recordCount;
  const Wide whole = total / blockBudget;
  const Wide remainder = total % blockBudget;
  std::uint64_t blocks;
  if (whole >= recordCount) {
    blocks = recordCount;
  } else {
    blocks = static_cast<std::uint64_t>(whole);
    if (remainder > blockBudget / 2 || blocks == 0) ++blocks;
  }
  RecordStoreLayout layout;
  layout.recordsPerBlock = (recordCount + blocks - 1) / blocks;
  // Rounding the records per block up can leave trailing blocks without records.
  layout.blockCount = (recordCount + layout.recordsPerBlock - 1) / layout.recordsPerBlock;
  return layout;
}

VirtualRecordArray::VirtualRecordArray(std::uint32_t recordLength, std::uint64_t recordsPerBlock,
                                       std::uint64_t blockCount,
                                       std::span<const std::uint8_t> initialRecord)
    : recordLength_(recordLength), recordsPerBlock_(recordsPerBlock), blockCount_(blockCount) {
  if (recordLength == 0 || recordsPerBlock == 0 || blockCount == 0) {
    FatalError("A record store needs records of at least one byte and at least one block");
  }
  if (!initialRecord.empty() && initialRecord.size() != recordLength) {
    FatalError("The initial record of a record store must be one record long");
  }
  constexpr std::uint64_t kMax = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
  if (recordsPerBlock > kMax / recordLength || recordsPerBlock * recordLength > kMax / blockCount ||
      recordsPerBlock * recordLength > std::numeric_limits<std::size_t>::max()) {
    throw RecordStoreError(RecordStoreError::kNoMemory, "The record store is too large");
  }
  blockBytes_ = recordsPerBlock * recordLength;

  const auto blockSize = static_cast<std::size_t>(blockBytes_);
  bufferA_.reset(new (std::nothrow) std::uint8_t[blockSize]);
  // One block never changes place, so it needs no spare.
  if (blockCount > 1) bufferB_.reset(new (std::nothrow) std::uint8_t[blockSize]);
  if (!bufferA_ || (blockCount > 1 && !bufferB_)) {
    bufferA_.reset();
    bufferB_.reset();
    throw RecordStoreError(RecordStoreError::kNoMemory,
                           "Not enough memory for the record store's blocks of " +
                               std::to_string(blockBytes_) + " bytes");
  }
  current_ = bufferA_.get();
  spare_ = bufferB_.get();

  if (initialRecord.empty()) {
    std::memset(current_, 0, blockSize);
  } else {
    for (std::uint64_t r = 0; r < recordsPerBlock; ++r) {
      std::memcpy(current_ + r * recordLength, initialRecord.data(), recordLength);
    }
  }
  if (blockCount == 1) return;

  std::memcpy(spare_, current_, blockSize);
  try {
    TempFile file = CreateTempFile("~VArray");
    path_ = std::move(file.path);
    descriptor_ = file.descriptor;
  } catch (const TempFileError& e) {
    throw RecordStoreError(RecordStoreError::kNoTempFile, e.Message());
  }
  // Every block starts as the fresh one in memory, so the whole file is written now: a
  // disk too small for the store is found here rather than in the middle of a run.
  for (std::uint64_t b = 0; b < blockCount; ++b) {
    int error = 0;
    if (!WriteFully(descriptor_, current_, blockBytes_, b * blockBytes_, error)) {
      CloseFile();
      throw IoError("Cannot write", b, error);
    }
  }
}

VirtualRecordArray::~VirtualRecordArray() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  work_.Set();
  if (worker_.joinable()) worker_.join();
  CloseFile();
}

void VirtualRecordArray::CloseFile() noexcept {
  if (descriptor_ >= 0) {
    ::close(descriptor_);
    descriptor_ = -1;
  }
  if (!path_.empty()) {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
    path_.clear();
  }
}

void VirtualRecordArray::PageIn(std::uint64_t record) {
  if (record >= GetRecordCapacity()) {
    throw RecordStoreError(RecordStoreError::kTempFileIo,
                           "Record " + std::to_string(record) + " lies beyond the record store of " +
                               std::to_string(GetRecordCapacity()) + " records");
  }
  if (!worker_.joinable()) {
    try {
      worker_ = std::thread(&VirtualRecordArray::WorkerThread, this);
    } catch (const std::system_error& e) {
      throw RecordStoreError(RecordStoreError::kNoMemory,
                             std::string("Cannot start the record store's paging thread: ") + e.what());
    }
  }
  ready_.Wait();
  std::unique_lock lock(mutex_);
  // The paging thread is idle from here until the work signal below. When this block
  // change fails, the ready signal it consumed is put back, so the next one can go on.
  try {
    if (pendingError_) {
      RecordStoreError error = std::move(*pendingError_);
      pendingError_.reset();
      throw error;
    }
    if (record < spareFirst_ || record - spareFirst_ >= recordsPerBlock_ || spareBlock_ == kNoBlock) {
      // The spare holds another block; when it was changed and its write-back failed
      // earlier, it is written now, so that no change is ever dropped.
      if (spareDirty_) WriteBackSpare();
      ReadBlock(record);
    }
  } catch (...) {
    lock.unlock();
    ready_.Set();
    throw;
  }
  SwapBuffers();
  lock.unlock();
  work_.Set();
}

void VirtualRecordArray::SwapBuffers() {
  std::swap(current_, spare_);
  std::swap(currentFirst_, spareFirst_);
  std::swap(currentBlock_, spareBlock_);
  // The incoming block is normally clean (written back or freshly read); after a failed
  // write-back it is not, and it must stay marked so that it is written when it leaves.
  std::swap(currentDirty_, spareDirty_);
}

void VirtualRecordArray::ReadBlock(std::uint64_t record) {
  const std::uint64_t block = record / recordsPerBlock_;
  if (block >= blockCount_) {
    throw RecordStoreError(RecordStoreError::kTempFileIo,
                           "Record " + std::to_string(record) + " lies beyond the record store");
  }
  int error = 0;
  if (!ReadBlockInto(spare_, block)) {
    error = errno;
    spareBlock_ = kNoBlock;
    spareDirty_ = false;
    throw IoError("Cannot read", block, error);
  }
  spareBlock_ = block;
  spareFirst_ = block * recordsPerBlock_;
  spareDirty_ = false;
}

void VirtualRecordArray::WriteBackSpare() {
  if (spareBlock_ >= blockCount_) {
    throw RecordStoreError(RecordStoreError::kTempFileIo, "The spare block of the record store has no place");
  }
  if (!WriteBlockFrom(spare_, spareBlock_)) {
    throw RecordStoreError(RecordStoreError::kTempFileIo, kWriteBackFailedText);
  }
  spareDirty_ = false;
}

bool VirtualRecordArray::ReadBlockInto(std::uint8_t* buffer, std::uint64_t block) noexcept {
  int error = 0;
  if (ReadFully(descriptor_, buffer, blockBytes_, block * blockBytes_, error)) return true;
  errno = error;
  return false;
}

bool VirtualRecordArray::WriteBlockFrom(const std::uint8_t* buffer, std::uint64_t block) noexcept {
  int error = 0;
  if (WriteFully(descriptor_, buffer, blockBytes_, block * blockBytes_, error)) return true;
  errno = error;
  return false;
}

void VirtualRecordArray::WorkerThread() {
  ready_.Set();
  for (;;) {
    work_.Wait();
    std::lock_guard lock(mutex_);
    ready_.Set();
    if (stop_) break;
    try {
      PrefetchNextBlock();
    } catch (...) {
      // Only the text of a failure can fail to be made (no memory); the short text
      // below needs no allocation. The spare is not trusted any more.
      spareBlock_ = spareDirty_ ? spareBlock_ : kNoBlock;
      pendingError_.emplace(RecordStoreError::kTempFileIo, "Paging failed");
    }
  }
}

void VirtualRecordArray::PrefetchNextBlock() {
  std::uint64_t next = currentBlock_ + 1;
  if (next >= blockCount_) next = 0;
  if (spareDirty_) {
    // A failed write-back keeps the changed block in the spare buffer; the next block
    // change reports the failure and tries the write again before reusing the buffer.
    if (spareBlock_ >= blockCount_ || !WriteBlockFrom(spare_, spareBlock_)) {
      pendingError_.emplace(RecordStoreError::kTempFileIo, kWriteBackFailedText);
      return;
    }
    spareDirty_ = false;
  }
  if (spareBlock_ == next) return;  // the spare already holds it, written back or never changed
  if (!ReadBlockInto(spare_, next)) {
    const int error = errno;
    spareBlock_ = kNoBlock;
    pendingError_.emplace(IoError("Cannot read ahead", next, error));
    return;
  }
  spareBlock_ = next;
  spareFirst_ = next * recordsPerBlock_;
}

}  // namespace qv
