#pragma once

// Simulated data files for the simulation loop's tests and benchmark: each a dictionary
// with its fixed-column data, drawn from one known population.
//
//   Y = 1 + 2 X + e        X, e standard normal
//   G = 1, 2, 1, 2, ...    by record
//   θ ~ N(μ_G, 1)          μ_1 = 0, μ_2 = 0.5
//   W                      uniform on [1, 2), independent of everything
//   I01..I10               Rasch items of test "Reading", subtest "Rasch", difficulties
//                          -1.5 to 1.5 in steps of 1/3 (P = 1 / (1 + exp(-(θ - b))))
//
// So a weighted regression of Y on X estimates 1 and 2, and MML means of "Rasch" by G
// estimate 0 and 0.5 with σ = 1.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "numerics/Random.h"

namespace qv::test {

inline constexpr double kSimIntercept = 1.0;
inline constexpr double kSimSlope = 2.0;
inline constexpr double kSimMean1 = 0.0;
inline constexpr double kSimMean2 = 0.5;
inline constexpr double kSimSigma = 1.0;
inline constexpr int kSimItems = 10;

// How one file departs from the plain shape.
struct SimFileShape {
  bool reordered = false;        // W first: the variables' indexes differ
  bool withoutX = false;         // the dictionary does not define X
  bool constantX = false;        // every X is 0: no regression can be fitted
  bool missingDataFile = false;  // the dictionary names a data file that is not there
};

inline void WriteSimText(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// Writes <stem>.dct and <stem>.dat into the folder; the dictionary's path.
inline std::filesystem::path WriteSimulationFile(const std::filesystem::path& folder, const std::string& stem,
                                                 int records, std::uint64_t seed, const SimFileShape& shape = {}) {
  RandomSource random(seed);
  std::string data;
  char field[32];
  for (int r = 0; r < records; ++r) {
    const int g = r % 2 + 1;
    const double x = shape.constantX ? 0.0 : random.Normal();
    const double y = kSimIntercept + kSimSlope * x + random.Normal();
    const double w = 1.0 + random.Unit();
    const double theta = (g == 1 ? kSimMean1 : kSimMean2) + kSimSigma * random.Normal();
    std::string yxg;
    std::snprintf(field, sizeof field, "%10.5f%10.5f%1d", y, x, g);
    yxg = field;
    std::snprintf(field, sizeof field, "%8.5f", w);
    const std::string wText = field;
    std::string line = shape.reordered ? wText + yxg : yxg + wText;
    for (int i = 0; i < kSimItems; ++i) {
      const double b = -1.5 + i / 3.0;
      const double p = 1.0 / (1.0 + std::exp(-(theta - b)));
      line += random.Unit() < p ? '1' : '0';
    }
    data += line + '\n';
  }
  const std::string dataName = stem + ".dat";
  if (!shape.missingDataFile) WriteSimText(folder / dataName, data);

  std::string dct = "FILE = \"" + dataName + "\"\nTEST \"Reading\" ID = 1\n  SUBTEST \"Rasch\" ID = 1\nVARIABLES\n";
  const int first = shape.reordered ? 9 : 1;  // where Y starts
  const int wAt = shape.reordered ? 1 : 22;
  const std::string w = "W " + std::to_string(wAt) + "-" + std::to_string(wAt + 7) + " TYPE = D\n";
  if (shape.reordered) dct += w;
  dct += "Y " + std::to_string(first) + "-" + std::to_string(first + 9) + " TYPE = D\n";
  if (!shape.withoutX) dct += "X " + std::to_string(first + 10) + "-" + std::to_string(first + 19) + " TYPE = D\n";
  dct += "G " + std::to_string(first + 20) + "-" + std::to_string(first + 20) + " TYPE = B\n";
  if (!shape.reordered) dct += w;
  for (int i = 0; i < kSimItems; ++i) {
    const int column = 30 + i;
    std::snprintf(field, sizeof field, "%.6f", -1.5 + i / 3.0);
    char name[8];
    std::snprintf(name, sizeof name, "I%02d", i + 1);
    dct += std::string(name) + " " + std::to_string(column) + "-" + std::to_string(column) +
           " TYPE = B ONTEST = 1 ONSUBTEST = 1 IRM = 3PL SCALE = 1 IPA = 1 IPB = " + field + " IPC = 0\n";
  }
  const std::filesystem::path path = folder / (stem + ".dct");
  WriteSimText(path, dct);
  return path;
}

// A file list of the paths, each entry with WEIGHT = W when asked.
inline std::filesystem::path WriteSimulationList(const std::filesystem::path& path,
                                                 const std::vector<std::filesystem::path>& files, bool weighted) {
  std::string text;
  for (const auto& file : files) {
    text += "FILE \"" + file.string() + "\"";
    if (weighted) text += " WEIGHT = W";
    text += '\n';
  }
  WriteSimText(path, text);
  return path;
}

}  // namespace qv::test
