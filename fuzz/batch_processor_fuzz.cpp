// Runs arbitrary bytes as a batch command file through the whole processor: parsing,
// the data steps, merges, preparation of every PROC, the runs (a small stand-in
// procedure answers every PROC name) and the output and log files. No input may crash,
// hang or read out of bounds; every run ends with 0 or -1 and leaves its log.
//
// The command file lies in a private folder with the dataset "data.qv" and the merge
// dictionary "more.dct". Inputs holding a '/' are passed over, so that every name the
// input can give stays inside that folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "app/BatchProcessor.h"
#include "app/tests/BatchFixtures.h"
#include "estimation/run/ModelFactory.h"

namespace {

namespace fs = std::filesystem;

const fs::path& Folder() {
  static const fs::path folder = [] {
    std::string pattern = (fs::temp_directory_path() / "qv-batch-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    qv::test::TestProcedureTable table;
    table.codes = {{7, qv::test::TestBehaviour::kMean},      {1, qv::test::TestBehaviour::kMean},
                   {10, qv::test::TestBehaviour::kMean},     {6, qv::test::TestBehaviour::kNoResults},
                   {20, qv::test::TestBehaviour::kCancel},   {18, qv::test::TestBehaviour::kFail},
                   {23, qv::test::TestBehaviour::kMean}};
    qv::ModelFactory::Register(table.Builder());
    return fs::path(pattern);
  }();
  return folder;
}

void Write(const fs::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// Every run starts from the same files: an earlier input may have replaced any of them.
void ResetFolder(const fs::path& folder) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) fs::remove_all(entry.path(), ec);
  if (!qv::test::WriteBatchDataset(folder / "data.qv")) std::abort();
  Write(folder / "more.dct", "FILE = \"more.dat\"\nVARIABLES Z 1-1 TYPE = B\n");
  Write(folder / "more.dat", "5\n6\n7\n8\n");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (text.find('/') != std::string_view::npos) return 0;
  const fs::path& folder = Folder();
  ResetFolder(folder);
  const fs::path commands = folder / "commands.txt";
  Write(commands, text);

  qv::BatchProcessor processor;
  const int result = processor.Run(commands);
  if (result != 0 && result != -1) std::abort();
  if (!fs::is_regular_file(qv::BatchProcessor::GetLogPath(commands))) std::abort();
  return 0;
}
