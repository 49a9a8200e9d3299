// Makes the example assessment dataset from fixed seeds: a two-stage sample of schools
// within strata, background variables, a reading test of dichotomous and partial-credit
// items given in three rotated booklets, and five synthetic plausible values.
//
//   qv_make_example [--strata N] OUTPUT.qv [TEXT-FOLDER]
//
// The shipped example has 50 strata of two schools of 30 students (3,000 records);
// --strata N makes the same design larger or smaller (N from 1 to 99999), for timing the
// program on big data.
//
// The data are written as a dictionary and a fixed-column text file in a private folder,
// read through the database exactly as a user's data would be, and saved as a dataset
// file. The same program always writes the same bytes. With a second argument the
// dictionary and the data text are also left in that folder, for reference scripts that
// read the data with other software.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "data/database/DatasetFile.h"
#include "data/database/EADDatabase.h"
#include "data/items/Item.h"
#include "data/language/ParseLog.h"
#include "numerics/Random.h"

namespace {

// The sample: strata of two schools, students per school.
constexpr int kDefaultStrata = 50;
constexpr int kMaxStrata = 99999;
constexpr int kSchoolsPerStratum = 2;
constexpr int kStudentsPerSchool = 30;
constexpr int kRegions = 4;
constexpr int kBlocks = 3;
constexpr int kItemsPerBlock = 8;
constexpr int kPlausibleValues = 5;
constexpr std::uint64_t kSeed = 20261217;

// One item of the test: its response model and parameters as the dictionary states them.
struct ItemSpec {
  const char* model;  // "3PL" or "PCL"
  double a, b, c;
  std::vector<double> steps;  // partial-credit steps d_1 .. d_m
};

// The category probabilities of an item of the database at ability t.
std::vector<double> CategoryProbabilities(const qv::item& item, double t) {
  std::vector<double> p(static_cast<std::size_t>(item.GetCategories()));
  for (int k = 0; k < item.GetCategories(); ++k) p[static_cast<std::size_t>(k)] = item.Probability(k, static_cast<float>(t));
  return p;
}

int Draw(const std::vector<double>& probabilities, double u) {
  for (std::size_t k = 0; k + 1 < probabilities.size(); ++k) {
    if (u < probabilities[k]) return static_cast<int>(k);
    u -= probabilities[k];
  }
  return static_cast<int>(probabilities.size()) - 1;
}

std::vector<ItemSpec> MakeItems(qv::RandomSource& random) {
  std::vector<ItemSpec> items;
  for (int i = 0; i < kBlocks * kItemsPerBlock; ++i) {
    const double a = 0.7 + 0.8 * random.Unit();
    const double b = -1.6 + 3.2 * random.Unit();
    // The last item of every block is scored in three categories.
    if (i % kItemsPerBlock == kItemsPerBlock - 1) {
      const double spread = 0.4 + 0.4 * random.Unit();
      items.push_back({"PCL", a, b, 0.0, {spread, -spread}});
    } else {
      items.push_back({"3PL", a, b, 0.25 * random.Unit(), {}});
    }
  }
  return items;
}

std::string Dictionary(const std::vector<ItemSpec>& items) {
  std::ostringstream out;
  out.setf(std::ios::fixed);
  out.precision(4);
  out << "FILE = \"example.txt\"\n"
         "TEST \"Reading\" ID = 1 SCALE = 50 LOCATION = 250\n"
         "  SUBTEST \"Literacy\" ID = 1 SCALE = 50 LOCATION = 250\n"
         "FORMAT SEXF 1 = \"Girl\" 2 = \"Boy\"\n"
         "FORMAT REGIONF 1 = \"North\" 2 = \"East\" 3 = \"South\" 4 = \"West\"\n"
         "FORMAT BOOKSF 1 = \"0-10\" 2 = \"11-25\" 3 = \"26-100\" 4 = \"101-200\" 5 = \"More than 200\"\n"
         "VARIABLES\n"
         "STUDENT 1-7 TYPE = D LABEL = \"Student number\"\n"
         "STRATUM 8-12 TYPE = D DESIGN = S LABEL = \"Sampling stratum\"\n"
         "SCHOOL 13-18 TYPE = D DESIGN = C LABEL = \"School (primary sampling unit)\"\n"
         "WT 19-26 TYPE = R DESIGN = W LABEL = \"Student weight\" F = \"%8.3f\"\n"
         "SEX 27-27 TYPE = B LABEL = \"Sex of student\" FORMAT = SEXF\n"
         "REGION 28-28 TYPE = B LABEL = \"Region\" FORMAT = REGIONF\n"
         "SES 29-35 TYPE = R LABEL = \"Socio-economic status index\" F = \"%7.3f\"\n"
         "BOOKS 36-36 TYPE = B LABEL = \"Books at home\" FORMAT = BOOKSF\n"
         "BOOKLET 37-37 TYPE = B LABEL = \"Test booklet\"\n";
  int column = 38;
  for (std::size_t i = 0; i < items.size(); ++i) {
    char name[24];
    std::snprintf(name, sizeof name, "R%02zu", i + 1);
    out << name << ' ' << column << '-' << column << " TYPE = B ONTEST = 1 ONSUBTEST = 1 IRM = " << items[i].model
        << " IPA = " << items[i].a << " IPB = " << items[i].b;
    if (items[i].steps.empty()) {
      out << " IPC = " << items[i].c << " SCALE = 1.7";
    } else {
      out << " SCALE = 1.7";
      for (std::size_t k = 0; k < items[i].steps.size(); ++k) out << " IPD" << k + 1 << " = " << items[i].steps[k];
    }
    out << '\n';
    ++column;
  }
  for (int v = 1; v <= kPlausibleValues; ++v) {
    out << "PV" << v << ' ' << column << '-' << column + 6 << " TYPE = R LABEL = \"Reading plausible value "
        << v << "\" F = \"%7.2f\"\n";
    column += 7;
  }
  return out.str();
}

std::string Data(const std::vector<const qv::item*>& items, int strata, qv::RandomSource& random) {
  const double regionEffect[kRegions] = {0.15, -0.10, 0.05, -0.20};
  std::ostringstream out;
  int student = 0;
  for (int h = 1; h <= strata; ++h) {
    const int region = static_cast<int>(1 + static_cast<long long>(h - 1) * kRegions / strata);
    for (int j = 1; j <= kSchoolsPerStratum; ++j) {
      const int school = (h - 1) * kSchoolsPerStratum + j;
      const double schoolWeight = 30.0 + 40.0 * random.Unit();
      const double schoolSes = 0.5 * random.Normal();
      const double schoolEffect = 0.3 * random.Normal();
      for (int s = 0; s < kStudentsPerSchool; ++s) {
        ++student;
        const int sex = random.Unit() < 0.5 ? 1 : 2;
        const double ses = schoolSes + 0.8 * random.Normal();
        const double weight = schoolWeight * (0.9 + 0.2 * random.Unit());
        int books = 1 + static_cast<int>(std::floor(2.5 + 1.2 * ses + random.Normal()));
        books = books < 1 ? 1 : (books > 5 ? 5 : books);
        const double theta = 0.12 * (sex == 1 ? 1.0 : 0.0) + 0.35 * ses + regionEffect[region - 1] +
                             schoolEffect + 0.8 * random.Normal();
        const int booklet = 1 + student % kBlocks;
        char line[64];
        std::snprintf(line, sizeof line, "%7d%5d%6d%8.3f%1d%1d%7.3f%1d%1d", student, h, school, weight, sex,
                      region, ses, books, booklet);
        out << line;
        // Booklet k holds blocks k and k + 1 (cyclically); the third block is not given.
        for (std::size_t i = 0; i < items.size(); ++i) {
          const int block = static_cast<int>(i) / kItemsPerBlock + 1;
          const bool given = block == booklet || block == booklet % kBlocks + 1;
          const double u = random.Unit();
          if (!given) {
            out << ' ';
          } else {
            // Some wrong answers are left blank (code 8, omitted). The scoring reads an
            // omission as a wrong answer (a multiple-choice item gives it its guessing
            // parameter's share of credit), so omissions come from wrong answers, for
            // the data to follow the models the procedures fit.
            const bool leftBlank = random.Unit() < 0.1;
            const int response = Draw(CategoryProbabilities(*items[i], theta), u);
            if (response == 0 && leftBlank) {
              out << '8';
            } else {
              out << response;
            }
          }
        }
        // Synthetic plausible values: draws around the true ability with the spread of a
        // posterior of this test length, on the reporting scale.
        for (int v = 0; v < kPlausibleValues; ++v) {
          std::snprintf(line, sizeof line, "%7.2f", 250.0 + 50.0 * (theta + 0.35 * random.Normal()));
          out << line;
        }
        out << '\n';
      }
    }
  }
  return out.str();
}

bool WriteText(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  int strata = kDefaultStrata;
  std::vector<std::string> arguments(argv + 1, argv + argc);
  if (arguments.size() >= 2 && arguments[0] == "--strata") {
    const std::string& count = arguments[1];
    const auto [end, fault] = std::from_chars(count.data(), count.data() + count.size(), strata);
    if (fault != std::errc() || end != count.data() + count.size() || strata < 1 || strata > kMaxStrata) {
      std::cerr << "qv_make_example: the number of strata must be a whole number from 1 to " << kMaxStrata
                << '\n';
      return 64;
    }
    arguments.erase(arguments.begin(), arguments.begin() + 2);
  }
  if (arguments.size() != 1 && arguments.size() != 2) {
    std::cerr << "usage: qv_make_example [--strata N] OUTPUT.qv [TEXT-FOLDER]\n";
    return 64;
  }
  const std::filesystem::path output = arguments[0];
  std::error_code error;
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path(error) / ("qv-example-" + std::to_string(::getpid()));
  if (error || !std::filesystem::create_directory(folder, error)) {
    std::cerr << "qv_make_example: cannot make a private folder for the text files\n";
    return 1;
  }
  struct Cleanup {
    std::filesystem::path path;
    ~Cleanup() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  } cleanup{folder};

  qv::RandomSource random(kSeed);
  // The dictionary reader wants its data file to exist; the data are written once the
  // items have been read.
  if (!WriteText(folder / "example.dct", Dictionary(MakeItems(random))) ||
      !WriteText(folder / "example.txt", "")) {
    std::cerr << "qv_make_example: cannot write the dictionary\n";
    return 1;
  }
  qv::CEADDatabase database(qv::CEADDatabase::kDefaultReserve, "Example");
  std::unique_ptr<qv::ParseLog> log;
  if (database.ReadDictionary(folder / "example.dct", log) != 1) {
    std::cerr << "qv_make_example: the dictionary was refused\n";
    if (log != nullptr && !log->GetPath().empty()) {
      log->Close();
      std::ifstream in(log->GetPath());
      std::cerr << in.rdbuf();
    }
    return 1;
  }
  // The responses are drawn from the items as the database holds them, so the data follow
  // exactly the response models the procedures will use.
  std::vector<const qv::item*> items;
  for (int i = 0; i < database.GetVariableCount(); ++i) {
    if (const auto* it = dynamic_cast<const qv::item*>(database.GetMetadata().GetVariable(i))) items.push_back(it);
  }
  if (!WriteText(folder / "example.txt", Data(items, strata, random))) {
    std::cerr << "qv_make_example: cannot write the data\n";
    return 1;
  }
  if (!database.ReadDataFile()) {
    std::cerr << "qv_make_example: " << database.GetLastError() << '\n';
    return 1;
  }
  // The text files were scaffolding in a private folder: the dataset names its data by
  // the bare file name, so that the file is the same wherever and whenever it is made.
  database.GetMetadata().SetDataFilePath("example.txt");
  database.GetMetadata().SetSource("example.dct", database.GetMetadata().GetSourceKind());
  if (!qv::SaveDatasetFile(database, output)) {
    std::cerr << "qv_make_example: " << database.GetLastError() << '\n';
    return 1;
  }
  if (arguments.size() == 2) {
    const std::filesystem::path text = arguments[1];
    std::filesystem::create_directories(text, error);
    for (const char* name : {"example.dct", "example.txt"}) {
      std::filesystem::copy_file(folder / name, text / name, std::filesystem::copy_options::overwrite_existing,
                                 error);
      if (error) {
        std::cerr << "qv_make_example: cannot copy " << name << " to " << text.string() << '\n';
        return 1;
      }
    }
  }
  std::cout << "Wrote " << database.GetRecordCount() << " records of " << database.GetVariableCount()
            << " variables to " << output.string() << '\n';
  return 0;
}
