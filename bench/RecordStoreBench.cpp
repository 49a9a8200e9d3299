// Costs of the record store itself, below the dataset: every value a procedure reads
// passes through it, and a paged store must keep a pass over the records close to the
// speed of one sequential read of its temporary file. Also the line reading of the file
// stream, the floor under loading fixed-column text.
//
//   BM_StoreReadTenOfHundred/0  10 of 100 fields (1-byte, float and double in turn) of
//                               10^6 records of 430 bytes, record by record, field by
//                               field, turned into doubles with the missing test; one
//                               block in memory
//   BM_StoreReadTenOfHundred/1  the same with a block budget of 48 MB: 9 blocks in a
//                               temporary file, the next one read ahead while the
//                               current one is read
//   BM_FileStreamLines          10^6 text lines of 230 characters (50 fields) read
//
// items_per_second is values per second for the first two, lines per second for the
// third, all against wall-clock time (the paging thread works beside the reader).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cfloat>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "data/formats/FileStream.h"
#include "data/store/VirtualRecordArray.h"

namespace {

constexpr std::uint64_t kRecords = 1'000'000;
constexpr int kFields = 100;
constexpr std::uint64_t kPagingBudget = 48ull << 20;

struct Layout {
  char type[kFields];
  std::uint32_t offset[kFields];
  std::uint32_t length = 0;
  Layout() {
    for (int i = 0; i < kFields; ++i) {
      type[i] = "BFD"[i % 3];
      offset[i] = length;
      length += type[i] == 'B' ? 1 : type[i] == 'F' ? 4 : 8;
    }
  }
};
const Layout kLayout;

std::unique_ptr<qv::VirtualRecordArray> MakeStore(bool paged) {
  const qv::RecordStoreLayout blocks = qv::VirtualRecordArray::PlanLayout(
      kLayout.length, kRecords, paged ? kPagingBudget : qv::VirtualRecordArray::kDefaultBlockBudget);
  auto store = std::make_unique<qv::VirtualRecordArray>(kLayout.length, blocks.recordsPerBlock, blocks.blockCount);
  for (std::uint64_t r = 0; r < kRecords; ++r) {
    for (int i = 0; i < kFields; ++i) {
      const int value = static_cast<int>((r + static_cast<std::uint64_t>(i)) % 97) - 40;
      switch (kLayout.type[i]) {
        case 'B': store->SetByte(r, kLayout.offset[i], static_cast<std::uint8_t>(value)); break;
        case 'F': store->SetFloat(r, kLayout.offset[i], static_cast<float>(value)); break;
        default: store->SetDouble(r, kLayout.offset[i], value); break;
      }
    }
  }
  return store;
}

qv::VirtualRecordArray& Store(bool paged) {
  static std::unique_ptr<qv::VirtualRecordArray> stores[2];
  std::unique_ptr<qv::VirtualRecordArray>& slot = stores[paged ? 1 : 0];
  if (!slot) slot = MakeStore(paged);
  return *slot;
}

// The value as the dataset hands it out: a double, DBL_MAX for each type's missing code.
inline double ValueOf(qv::VirtualRecordArray& store, std::uint64_t r, int i) {
  switch (kLayout.type[i]) {
    case 'B': {
      std::uint8_t b;
      store.GetByte(r, kLayout.offset[i], b);
      return b == 127 ? DBL_MAX : static_cast<std::int8_t>(b);
    }
    case 'F': {
      float f;
      store.GetFloat(r, kLayout.offset[i], f);
      return f == FLT_MAX ? DBL_MAX : f;
    }
    default: {
      double d;
      store.GetDouble(r, kLayout.offset[i], d);
      return d;
    }
  }
}

void BM_StoreReadTenOfHundred(benchmark::State& state) {
  qv::VirtualRecordArray& store = Store(state.range(0) != 0);
  const int columns[10] = {3, 11, 22, 34, 45, 50, 61, 77, 88, 98};
  for (auto _ : state) {
    double sum = 0;
    for (std::uint64_t r = 0; r < kRecords; ++r) {
      for (int c : columns) {
        const double x = ValueOf(store, r, c);
        if (x != DBL_MAX) sum += x;
      }
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kRecords * 10));
  state.counters["blocks"] = static_cast<double>(store.GetBlockCount());
}
BENCHMARK(BM_StoreReadTenOfHundred)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

struct LineFile {
  std::filesystem::path path;
  LineFile() {
    path = std::filesystem::temp_directory_path() / ("qv-bench-lines-" + std::to_string(::getpid()) + ".txt");
    std::FILE* out = std::fopen(path.c_str(), "w");
    for (std::uint64_t r = 0; r < kRecords; ++r) {
      for (int f = 0; f < 30; ++f) std::fprintf(out, "%2d", static_cast<int>((r + f) % 99) - 9);
      for (int f = 0; f < 10; ++f) std::fprintf(out, "%7.2f", static_cast<double>((r * 7 + f) % 10000) / 4.0);
      for (int f = 0; f < 10; ++f) std::fprintf(out, "%10.4f", static_cast<double>((r * 13 + f) % 100000) / 8.0);
      std::fputc('\n', out);
    }
    std::fclose(out);
  }
  ~LineFile() { std::filesystem::remove(path); }
};

void BM_FileStreamLines(benchmark::State& state) {
  static const LineFile file;
  std::vector<char> buffer(1'024'000);
  for (auto _ : state) {
    qv::FileStream stream(file.path, "r");
    std::uint64_t lines = 0;
    std::size_t characters = 0;
    while (stream.ReadNext(buffer.data(), -1, buffer.size()) == 1) {
      ++lines;
      characters += stream.GetLastReadLength();
    }
    if (lines != kRecords) {
      state.SkipWithError("wrong line count");
      break;
    }
    benchmark::DoNotOptimize(characters);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kRecords));
}
BENCHMARK(BM_FileStreamLines)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
