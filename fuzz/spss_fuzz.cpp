// Reads arbitrary bytes as an SPSS .sav file through the SPSS I/O layer and the reader:
// dictionary, value labels, missing values and every case. No input may crash, read
// outside its buffers or make records for cases the file does not hold.
//
// Seeds: testdata/spss/fuzz-seeds (written by testdata/spss/make_fuzz_seeds.cpp), e.g.
//   build-fuzz/fuzz/fuzz_spss -max_total_time=300 corpus/ testdata/spss/fuzz-seeds
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "data/store/Dataset.h"
#include "data/store/SpssReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = "/tmp/qv-spss-fuzz-" + std::to_string(::getpid()) + ".sav";
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return 0;
  if (size > 0) std::fwrite(data, 1, size, out);
  std::fclose(out);

  qv::SpssSavReader reader;
  if (reader.Open(path, 0) != 0 || !reader.IsOpen()) return 0;
  qv::CDataset dataset;
  if (reader.Read(dataset) == 0) {
    double sum = 0;
    for (std::int64_t r = 0; r < dataset.GetRecordCount(); ++r) {
      for (int i = 0; i < dataset.GetVariableCount(); ++i) sum += dataset.GetValue(r, i);
    }
    volatile double sink = sum;
    (void)sink;
  }
  return 0;
}
