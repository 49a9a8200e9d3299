#include "bench/support/BenchData.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "data/items/Quadrecord.h"
#include "data/language/ParseLog.h"
#include "numerics/Random.h"
#include "platform/TempFolder.h"

namespace qv::bench {

std::unique_ptr<CEADDatabase> MakeDatabase(const std::vector<VariableShape>& variables,
                                           std::int64_t records) {
  auto db = std::make_unique<CEADDatabase>(0, "Bench");
  for (const VariableShape& shape : variables) {
    auto v = std::make_unique<CVariable>();
    v->SetName(shape.name);
    v->SetType(shape.type);
    db->InsertVariable(v, true);
  }
  db->SetNewVariableReserve(0);
  db->AllocateRecords(db->GetAllocatedRecordLength(), records);
  return db;
}

std::vector<std::string> NumberedNames(char prefix, int count) {
  std::vector<std::string> names;
  for (int j = 1; j <= count; ++j) names.push_back(std::string(1, prefix).append(std::to_string(j)));
  return names;
}

double Predictor(std::int64_t i, int j) {
  return std::sin(0.37 * static_cast<double>(i) * (j + 1) + j);
}

void FillDesign(CEADDatabase& db, int stratumColumn, int psuColumn, int weightColumn) {
  const std::int64_t records = db.GetRecordCount();
  for (std::int64_t i = 0; i < records; ++i) {
    const std::int64_t psu = i / 1000 + 1;
    db.SetValue(i, stratumColumn, static_cast<double>((psu - 1) / 2 + 1));
    db.SetValue(i, psuColumn, static_cast<double>(psu));
    db.SetValue(i, weightColumn, 1.0 + static_cast<double>(i % 7) / 7.0);
  }
}

std::unique_ptr<CEADDatabase> MakeSubtestDatabase(const std::string& name, int records, int subtests, int items,
                                                  double rho, std::uint64_t seed, bool design) {
  const std::filesystem::path folder = PrivateTempFolder();
  const std::filesystem::path dictionary = folder / (name + ".dct");
  const std::filesystem::path data = folder / (name + ".dat");
  RandomSource random(seed);
  std::vector<double> b(static_cast<std::size_t>(items));
  for (double& x : b) x = std::round((4.0 * random.Unit() - 2.0) * 16.0) / 16.0;
  {
    std::ofstream out(dictionary);
    out << "FILE = \"" << name << ".dat\"\nTEST \"Bench\" ID = 1\n";
    for (int s = 1; s <= subtests; ++s) out << "  SUBTEST \"S" << s << "\" ID = " << s << "\n";
    out << "VARIABLES\nG 1-1 TYPE = B\n";
    if (design) out << "STR 2-2 TYPE = B\nPSU 3-5 TYPE = D\nW 6-6 TYPE = B\n";
    int column = design ? 7 : 2;
    for (int s = 1; s <= subtests; ++s)
      for (int j = 0; j < items; ++j, ++column)
        out << "I" << s << "_" << j << " " << column << "-" << column << " TYPE = B ONTEST = 1 ONSUBTEST = " << s
            << " IRM = 3PL SCALE = 1 IPA = 1 IPB = " << b[static_cast<std::size_t>(j)] << " IPC = 0\n";
  }
  {
    std::ofstream out(data);
    std::string line;
    char codes[16];
    for (int r = 0; r < records; ++r) {
      const int group = r % 4;
      const int psu = r / 500;
      if (design) {
        std::snprintf(codes, sizeof codes, "%d%d%03d%d", group, (psu / 20) % 10, psu % 1000, 1 + r % 3);
      } else {
        std::snprintf(codes, sizeof codes, "%d", group);
      }
      line.assign(codes);
      // Equicorrelated abilities: a shared part and a part of each subtest's own.
      const double shared = random.Normal();
      for (int s = 0; s < subtests; ++s) {
        const double theta = 0.1 * group - 0.15 + std::sqrt(rho) * shared + std::sqrt(1.0 - rho) * random.Normal();
        for (int j = 0; j < items; ++j)
          line += random.Unit() < 1.0 / (1.0 + std::exp(-(theta - b[static_cast<std::size_t>(j)]))) ? '1' : '0';
      }
      out << line << '\n';
    }
  }
  auto db = std::make_unique<CEADDatabase>();
  std::unique_ptr<ParseLog> log;
  if (db->ReadDictionary(dictionary.string(), log) != 1 || !db->ReadDataFile()) std::abort();
  std::filesystem::remove(dictionary);
  std::filesystem::remove(data);
  return db;
}

double GoldenUniform(std::int64_t i, double alpha) {
  const double x = (static_cast<double>(i) + 0.5) * alpha;
  return x - std::floor(x);
}

std::vector<double> GoldenPointLikelihoods(std::int64_t i, double theta, int points, double minimum, double range) {
  constexpr int kItems = 20;
  constexpr int kPrimes[kItems] = {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37, 41, 43, 47, 53, 59, 61, 67, 71};
  std::vector<double> p(static_cast<std::size_t>(points), 1.0);
  for (int j = 0; j < kItems; ++j) {
    const double slope = 1.7 * (0.6 + 0.05 * j);
    const double location = -2.0 + 4.0 * j / 19.0;
    const double root = std::sqrt(static_cast<double>(kPrimes[j]));
    const bool right = GoldenUniform(i, root - std::floor(root)) < 1.0 / (1.0 + std::exp(-slope * (theta - location)));
    for (int q = 0; q < points; ++q) {
      const double t = minimum + range / (points - 1) * q;
      const double prob = 1.0 / (1.0 + std::exp(-slope * (t - location)));
      p[static_cast<std::size_t>(q)] *= right ? prob : 1.0 - prob;
    }
  }
  return p;
}

SimulatedItems::SimulatedItems(const CQuadrecord& slot, int items, RandomSource& random)
    : slot_(slot),
      a_(static_cast<std::size_t>(items)),
      b_(static_cast<std::size_t>(items)),
      points_(static_cast<std::size_t>(slot.GetPoints())),
      logP_(points_.size()) {
  for (std::size_t j = 0; j < a_.size(); ++j) {
    a_[j] = 0.6 + random.Unit();
    b_[j] = 4.0 * random.Unit() - 2.0;
  }
  for (std::size_t q = 0; q < points_.size(); ++q) points_[q] = slot.GetPoint(static_cast<int>(q));
}

void SimulatedItems::Answer(CEADDatabase& db, std::int64_t record, double theta, int latent, RandomSource& random) {
  std::fill(logP_.begin(), logP_.end(), 0.0);
  for (std::size_t j = 0; j < a_.size(); ++j) {
    const bool right = random.Unit() < 1.0 / (1.0 + std::exp(-1.7 * a_[j] * (theta - b_[j])));
    for (std::size_t q = 0; q < points_.size(); ++q) {
      const double z = 1.7 * a_[j] * (points_[q] - b_[j]);
      logP_[q] -= std::log1p(std::exp(right ? -z : z));
    }
  }
  double sum = 0.0, moment = 0.0;
  for (std::size_t q = 0; q < points_.size(); ++q) {
    const double p = std::exp(logP_[q]);
    db.SetValue(record, slot_.GetColumns()[static_cast<int>(q)], p);
    sum += p;
    moment += p * points_[q];
  }
  db.SetValue(record, latent, moment / sum);
}

}  // namespace qv::bench
