// Reads arbitrary bytes as an SPSS .sav file through the SPSS I/O layer and the reader:
// dictionary, value labels, missing values and every case. No input may crash, read
// outside its buffers or make records for cases the file does not hold, and reading the
// file a second time (through a reopened handle that takes over the decoded cases) must
// give the same dataset.
//
// The bytes are put in an anonymous memory file and opened by its descriptor's name, so
// they reach the parser through the very I/O handlers the layer installs for files on
// disk, and no run writes a file.
//
// Seeds: testdata/spss/fuzz-seeds (written by testdata/spss/make_fuzz_seeds.cpp), e.g.
//   build-fuzz/fuzz/fuzz_spss -max_total_time=300 corpus/ testdata/spss/fuzz-seeds
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "data/store/Dataset.h"
#include "data/store/SpssSavReader.h"
#include "fuzz/support/FuzzSupport.h"

namespace {


bool SameValues(qv::CDataset& a, qv::CDataset& b) {
  if (a.GetRecordCount() != b.GetRecordCount() || a.GetVariableCount() != b.GetVariableCount()) return false;
  for (int i = 0; i < a.GetVariableCount(); ++i) {
    if (a.GetVariableName(i) != b.GetVariableName(i)) return false;
    if (a.GetVariable(i)->GetType() != b.GetVariable(i)->GetType()) return false;
  }
  for (std::int64_t r = 0; r < a.GetRecordCount(); ++r) {
    for (int i = 0; i < a.GetVariableCount(); ++i) {
      const double x = a.GetValue(r, i);
      const double y = b.GetValue(r, i);
      if (!(x == y || (x != x && y != y))) return false;
    }
  }
  return true;
}

// Closes the memory file on every way out.
struct MemoryFile {
  int fd = ::memfd_create("qv-spss-fuzz", MFD_CLOEXEC);
  ~MemoryFile() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  MemoryFile file;
  if (file.fd < 0) return 0;
  if (size > 0 && ::write(file.fd, data, size) != static_cast<ssize_t>(size)) return 0;
  const std::string path = "/proc/self/fd/" + std::to_string(file.fd);

  qv::SpssSavReader reader;
  if (reader.Open(path, 0) != 0 || !reader.IsOpen()) return 0;
  qv::CDataset first;
  const int read = reader.Read(first);
  if (read != 0) return 0;
  if (reader.Reopen() != 0) return 0;
  qv::CDataset second;
  CHECK(reader.Read(second) == 0);
  CHECK(SameValues(first, second));
  return 0;
}
