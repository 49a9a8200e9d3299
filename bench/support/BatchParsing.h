#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>

#include "data/language/BatchParser.h"

namespace qv::bench {

// Times parsing the command file at `path`, once per iteration. The run is skipped with
// an error when the file cannot be opened or does not parse into `steps` steps, so a
// figure never stands for a parse that failed early.
inline void TimeBatchParse(benchmark::State& state, const std::filesystem::path& path, int steps) {
  for (auto _ : state) {
    std::FILE* input = std::fopen(path.c_str(), "r");
    if (input == nullptr) {
      state.SkipWithError("the command file cannot be opened");
      break;
    }
    CBatchFileParser parser;
    parser.SetBaseFolder(path.parent_path());
    const int parsed = parser.Parse(input, nullptr);
    std::fclose(input);
    if (parsed != 1 || parser.GetSequenceList()->GetCount() != steps) {
      state.SkipWithError("the command file did not parse");
      break;
    }
    benchmark::DoNotOptimize(parser.GetSequenceList());
  }
}

}  // namespace qv::bench
