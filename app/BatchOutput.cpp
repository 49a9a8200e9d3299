/*
 * Writes one finished model's table to disk through a chain of streams: the table writer feeds a
 * CR LF stream, that one a plain ostream, and its buffer hands the bytes straight to a POSIX
 * descriptor. OpenOutput settles how the file may be opened; the buffer then owns the descriptor
 * and closes it. Success needs a good state in each layer after its flush.
 */
#include "app/BatchOutput.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ostream>
#include <streambuf>

#include "estimation/run/BaseModel.h"
#include "numerics/Table.h"
#include "numerics/TableWriter.h"
#include "platform/TextModeStream.h"

namespace qv {
namespace {

// A stream buffer over a file descriptor that remembers whether every byte went out.
class DescriptorBuffer : public std::streambuf {
 public:
  explicit DescriptorBuffer(int fd) : fd_(fd) {}
  ~DescriptorBuffer() override { ::close(fd_); }
  DescriptorBuffer(const DescriptorBuffer&) = delete;
  DescriptorBuffer& operator=(const DescriptorBuffer&) = delete;
  bool Good() const { return good_; }

 protected:
  // No put area is set, so a single character arrives here and goes out as its own write call;
  // blocks take the shorter way through xsputn.
  int_type overflow(int_type ch) override {
    if (ch == traits_type::eof()) return traits_type::not_eof(ch);
    const char c = static_cast<char>(ch);
    return WriteAll(&c, 1) ? ch : traits_type::eof();
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    return WriteAll(s, static_cast<std::size_t>(n)) ? n : 0;
  }

 private:
  bool WriteAll(const char* data, std::size_t n) {
    // write may take fewer bytes than asked: of 10 bytes with 4 taken, the loop goes on with the
    // last 6. After a real error good_ stays false and later calls write nothing.
    while (n > 0 && good_) {
      const ssize_t written = ::write(fd_, data, n);
      if (written < 0) {
        if (errno == EINTR) continue;
        good_ = false;
        break;
      }
      data += written;
      n -= static_cast<std::size_t>(written);
    }
    return good_;
  }

  int fd_;
  bool good_ = true;
};

int OpenOutput(const std::filesystem::path& path, BatchOutputMode mode) {
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK;
  switch (mode) {
    case BatchOutputMode::kNewFile: flags |= O_EXCL; break;
    case BatchOutputMode::kAppend: flags |= O_APPEND; break;
    case BatchOutputMode::kReplace: break;  // emptied once known to be a regular file
  }
  const int fd = ::open(path.c_str(), flags, 0666);
  if (fd < 0) return -1;
  struct stat info {};
  // Setting the flags to O_APPEND or to nothing takes O_NONBLOCK off again. Replace empties the
  // file here, after the regular-file test, instead of through O_TRUNC in the open.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
      ::fcntl(fd, F_SETFL, flags & O_APPEND) != 0 ||
      (mode == BatchOutputMode::kReplace && ::ftruncate(fd, 0) != 0)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

bool WriteBatchOutput(qvBaseModel& model, int format, const std::filesystem::path& path, BatchOutputMode mode,
                      std::string_view note) {
  const int fd = OpenOutput(path, mode);
  if (fd < 0) return false;
  DescriptorBuffer buffer(fd);
  std::ostream raw(&buffer);
  {
    CrLfOStream out(raw);
    Table noteTable(1, 1);
    if (!note.empty()) noteTable.GetRow(0).GetCell(0)->SetText(note);
    // Any format value but the delimited one takes the HTML branch.
    if (format == kBatchDelimitedFormat) {
      Table& table = model.HasResults() ? model.GetOutput() : model.GetResultTable();
      TableWriter writer(4096);
      writer.SetDelimiter(',');
      writer.Write(out, table, 0, 0, TableWriter::kToEnd, TableWriter::kToEnd);
      if (!note.empty()) writer.Write(out, noteTable, 0, 0, TableWriter::kToEnd, TableWriter::kToEnd);
    } else {
      Table& table = model.HasResults() ? model.GetResultTable() : model.GetSummaryTable();
      table.ComputeWidths();
      HtmlTableWriter writer(4096);
      writer.Write(out, table, 0, 0, TableWriter::kToEnd, TableWriter::kToEnd);
      if (!note.empty()) {
        noteTable.ComputeWidths();
        writer.Write(out, noteTable, 0, 0, TableWriter::kToEnd, TableWriter::kToEnd);
      }
    }
    out.flush();
    if (!out) return false;
  }
  raw.flush();
  return buffer.Good() && static_cast<bool>(raw);
}

}  // namespace qv
