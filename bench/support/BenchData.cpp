#include "bench/support/BenchData.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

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

}  // namespace qv::bench
