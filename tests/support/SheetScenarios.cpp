/*
 * Builds a made-up school survey once per process and describes runs on it in two ways: as entries
 * on the specification page and as settings made directly on a ModelSpec. The dictionary and data
 * text pass through the database's own readers and are kept as saved bytes, from which databases
 * and files are made on request. The rows refer to the survey's variables and subtests by name, so
 * renaming one in the dictionary text means changing the rows too. The comparison at the end
 * checks two result tables cell by cell.
 */
#include "tests/support/SheetScenarios.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "app/ProcedureCatalog.h"
#include "app/QvDoc.h"
#include "data/database/DatasetFile.h"
#include "data/database/EADDatabase.h"
#include "data/items/Item.h"
#include "data/items/Subtest.h"
#include "data/language/ParseLog.h"
#include "estimation/spec/ModelSpec.h"
#include "numerics/Random.h"
#include "numerics/Table.h"
#include "procedures/composite/VeskTableModel.h"
#include "procedures/design/GenMantelHaenszelModel.h"
#include "procedures/design/RandomEffectsRegression.h"
#include "procedures/design/RobustFreqsModel.h"
#include "procedures/mml/NpMmlMeansModel.h"
#include "tests/support/ScratchFolder.h"

namespace qv::test {

// ---------------------------------------------------------------------------------------
// The survey.

namespace {

// The sizes give 20 x 2 x 15 = 600 students. The number of strata is also the number of replicate
// weights, so changing it changes the width of a data line and the RW columns of the dictionary
// together.
constexpr int kStrata = 20;
// The replicate weights in Data double one school and drop the other, which only balances with
// exactly two schools in a stratum.
constexpr int kSchoolsPerStratum = 2;
constexpr int kStudentsPerSchool = 15;
constexpr int kRegions = 4;
constexpr int kItemsPerSubtest = 8;
constexpr int kPlausibleValues = 5;
// One fixed seed feeds both the items and the students, so the order of the draws is part of the
// dataset: adding or moving a draw changes what comes after it.
constexpr std::uint64_t kSeed = 20240611;

// Holds one item's parameters until Dictionary writes them out. Fields that a model does not use
// are zero: c for "PCL", spread for "3PL".
struct ItemSpec {
  const char* model;  // "3PL" or "PCL"
  double a, b, c;
  double spread;  // partial credit: the steps are +spread and -spread
};

// Seven three-parameter items and one partial-credit item per subtest.
std::vector<ItemSpec> MakeItems(RandomSource& random) {
  std::vector<ItemSpec> items;
  for (int i = 0; i < 2 * kItemsPerSubtest; ++i) {
    // Slopes fall between 0.8 and 1.5 and locations between -1.5 and 1.5. Both are drawn before
    // the model is chosen, so the two kinds of item share these ranges.
    const double a = 0.8 + 0.7 * random.Unit();
    const double b = -1.5 + 3.0 * random.Unit();
    // True for i = 7 and i = 15, the last item of each subtest, which ItemName calls L08 and I08.
    if (i % kItemsPerSubtest == kItemsPerSubtest - 1) {
      items.push_back({"PCL", a, b, 0.0, 0.3 + 0.4 * random.Unit()});
    } else {
      items.push_back({"3PL", a, b, 0.2 * random.Unit(), 0.0});
    }
  }
  return items;
}

// Numbers restart in the second subtest: 0 gives "L01", 7 gives "L08", 8 gives "I01" and 15 gives
// "I08". The rows and the dictionary use these names.
std::string ItemName(int i) {
  char name[8];
  std::snprintf(name, sizeof name, "%c%02d", i < kItemsPerSubtest ? 'L' : 'I', i % kItemsPerSubtest + 1);
  return name;
}

// Columns: STRATUM 1-3, SCHOOL 4-6, WT 7-14, SEX 15, REGION 16, SES 17-23, BOOKS 24,
// TRACK 25, HOURS 26-31, PASS 32, the sixteen items 33-48, PV1..PV5 49-83 (seven each),
// RW01..RW20 84-243 (eight each).
std::string Dictionary(const std::vector<ItemSpec>& items) {
  // Fixed notation with four decimals keeps exponents out of the text. It also rounds the
  // parameters, which is why the answers are later drawn from the items as read back and not from
  // these specs.
  std::ostringstream out;
  out.setf(std::ios::fixed);
  out.precision(4);
  out << "FILE = \"survey.txt\"\n"
         "TEST \"Reading\" ID = 1 SCALE = 50 LOCATION = 250 CUTSCORES = 200, 250, 300\n"
         "  SUBTEST \"Literacy\" ID = 1 SCALE = 50 LOCATION = 250 WEIGHT = 1\n"
         "  SUBTEST \"Information\" ID = 2 SCALE = 50 LOCATION = 250 WEIGHT = 1\n"
         "FORMAT SEXF 1 = \"Girl\" 2 = \"Boy\"\n"
         "FORMAT REGIONF 1 = \"North\" 2 = \"East\" 3 = \"South\" 4 = \"West\"\n"
         "FORMAT BOOKSF 0 = \"0-10\" 1 = \"11-25\" 2 = \"26-100\" 3 = \"101-200\" 4 = \"More than 200\"\n"
         "FORMAT TRACKF 1 = \"General\" 2 = \"Technical\" 3 = \"Academic\"\n"
         "FORMAT PASSF 0 = \"Failed\" 1 = \"Passed\"\n"
         "VARIABLES\n"
         "STRATUM 1-3 TYPE = D DESIGN = S LABEL = \"Sampling stratum\"\n"
         "SCHOOL 4-6 TYPE = D DESIGN = C LABEL = \"School (primary sampling unit)\"\n"
         "WT 7-14 TYPE = R DESIGN = W LABEL = \"Student weight\" F = \"%8.3f\"\n"
         "SEX 15-15 TYPE = B LABEL = \"Sex of student\" FORMAT = SEXF\n"
         "REGION 16-16 TYPE = B LABEL = \"Region\" FORMAT = REGIONF\n"
         "SES 17-23 TYPE = R LABEL = \"Socio-economic status index\" F = \"%7.3f\"\n"
         "BOOKS 24-24 TYPE = B LABEL = \"Books at home\" FORMAT = BOOKSF\n"
         "TRACK 25-25 TYPE = B LABEL = \"School track\" FORMAT = TRACKF\n"
         "HOURS 26-31 TYPE = R LABEL = \"Hours of homework a week\" F = \"%6.2f\"\n"
         "PASS 32-32 TYPE = B LABEL = \"Passed the examination\" FORMAT = PASSF\n";
  // Continues right after PASS in column 32. The three loops below advance it by 16 x 1, 5 x 7 and
  // 20 x 8, so it runs 33, 49, 84 and ends at 244, one past the last column. Data must write its
  // fields in the same order and widths.
  int column = 33;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const int subtest = static_cast<int>(i) / kItemsPerSubtest + 1;
    out << ItemName(static_cast<int>(i)) << ' ' << column << '-' << column << " TYPE = B ONTEST = 1 ONSUBTEST = "
        << subtest << " IRM = " << items[i].model << " IPA = " << items[i].a << " IPB = " << items[i].b;
    // The string_view makes this a comparison of characters; comparing the two char pointers
    // directly would compare addresses.
    if (std::string_view(items[i].model) == "PCL") {
      out << " SCALE = 1.7 IPD1 = " << items[i].spread << " IPD2 = " << -items[i].spread;
    } else {
      out << " IPC = " << items[i].c << " SCALE = 1.7";
    }
    out << '\n';
    ++column;
  }
  // Seven columns each: PV1 takes 49-55 and PV5 takes 77-83. The width must match the "%7.2f" that
  // Data prints with.
  for (int v = 1; v <= kPlausibleValues; ++v) {
    out << "PV" << v << ' ' << column << '-' << column + 6 << " TYPE = R LABEL = \"Reading plausible value " << v
        << "\" F = \"%7.2f\"\n";
    column += 7;
  }
  // One weight for each stratum, zero-padded so that RW01 to RW20 match the names Replicates looks
  // up.
  for (int r = 1; r <= kStrata; ++r) {
    char name[8];
    std::snprintf(name, sizeof name, "RW%02d", r);
    out << name << ' ' << column << '-' << column + 7 << " TYPE = R DESIGN = R LABEL = \"Replicate weight " << r
        << "\" F = \"%8.3f\"\n";
    column += 8;
  }
  return out.str();
}

// Turns a uniform draw into a category by using up the probabilities in turn. With 0.5, 0.3 and
// 0.2 and u = 0.7, category 0 is passed, u becomes 0.2, and 0.2 < 0.3 gives category 1.
int Draw(const qv::item& item, double theta, double u) {
  for (int k = 0; k + 1 < item.GetCategories(); ++k) {
    const double p = item.Probability(k, static_cast<float>(theta));
    if (u < p) return k;
    u -= p;
  }
  // The last category takes whatever is left, so probabilities that sum to slightly less than 1
  // through rounding still give a valid category.
  return item.GetCategories() - 1;
}

// One line per student. The abilities of the two subtests correlate 0.8 and follow a
// latent regression on sex, SES, region and a school effect; the other variables follow
// the abilities and SES, so that every procedure has something to find.
std::string Data(const std::vector<const qv::item*>& items, RandomSource& random) {
  // Indexed by region - 1, because the region codes start at 1. The list must have as many values
  // as there are regions.
  const double regionEffect[kRegions] = {0.15, -0.10, 0.05, -0.20};
  struct Student {
    // The finished line is kept with the few values the replicate weights need, so that these can
    // be appended in a second pass without parsing the text.
    std::string line;
    int stratum;
    int school;
    double weight;
  };
  std::vector<Student> students;
  for (int h = 1; h <= kStrata; ++h) {
    // Integer division gives each region five strata in a row: h = 5 gives 1 + 16 / 20 = 1, h = 6
    // gives 1 + 20 / 20 = 2, and h = 20 gives 1 + 76 / 20 = 4.
    const int region = 1 + (h - 1) * kRegions / kStrata;
    for (int j = 1; j <= kSchoolsPerStratum; ++j) {
      // Numbers schools 1 to 40 across the whole survey, so a school code is never reused in
      // another stratum: stratum 3 has schools 5 and 6.
      const int school = (h - 1) * kSchoolsPerStratum + j;
      // These three values are drawn once for each school, outside the student loop, so that
      // students of one school resemble each other. This is what gives the cluster design an
      // effect to measure.
      const double schoolWeight = 20.0 + 30.0 * random.Unit();
      const double schoolSes = 0.5 * random.Normal();
      const double schoolEffect = 0.3 * random.Normal();
      for (int s = 0; s < kStudentsPerSchool; ++s) {
        const int sex = random.Unit() < 0.5 ? 1 : 2;
        const double ses = schoolSes + 0.8 * random.Normal();
        // Whole thousandths, so that the replicate weights below are exact multiples.
        const double weight = std::round(1000.0 * schoolWeight * (0.9 + 0.2 * random.Unit())) / 1000.0;
        // The part of ability that both subtests share. The noise added below is separate, so the
        // effects of sex, SES, region and school are the same for literacy and information.
        const double common = 0.12 * (sex == 1 ? 1.0 : 0.0) + 0.35 * ses + regionEffect[region - 1] + schoolEffect;
        const double u = random.Normal();
        const double literacy = common + 0.8 * u;
        // Because 0.64 + 0.36 = 1, the mixed term has the same variance as u and correlates 0.8
        // with it. Other coefficients must keep their squares summing to 1 to leave the spread of
        // the two subtests equal.
        const double information = common + 0.8 * (0.8 * u + 0.6 * random.Normal());
        int books = static_cast<int>(std::floor(2.5 + 1.2 * ses + random.Normal()));
        // Keeps the code to one digit and within the labels of BOOKSF. With ses and the noise both
        // 0, floor(2.5) gives 2; a very low SES would otherwise give a negative number and shift
        // the columns.
        books = std::clamp(books, 0, 4);
        const double trackScore = 0.8 * ses + 0.5 * information + 0.8 * random.Normal();
        // Cuts the score into the three track codes: -0.5 gives 1, 0 gives 2, and exactly 0.5
        // gives 3.
        const int track = trackScore < -0.4 ? 1 : (trackScore < 0.5 ? 2 : 3);
        const double hours =
            std::max(0.0, 6.0 + 1.5 * ses + (sex == 1 ? 1.0 : 0.0) + 1.5 * literacy + 2.0 * random.Normal());
        // The sum is compared with -0.2 as a whole and the result picks 1 or 0. With all terms 0
        // the student passes, so passing is the more common outcome.
        const int pass = 0.8 * literacy + 0.4 * ses + 0.6 * random.Normal() > -0.2 ? 1 : 0;
        char line[64];
        // The widths add up to 3 + 3 + 8 + 1 + 1 + 7 + 1 + 1 + 6 + 1 = 32, the columns STRATUM to
        // PASS in Dictionary. There are no separators, so a field that grew wider would push all
        // later ones out of place.
        std::snprintf(line, sizeof line, "%3d%3d%8.3f%1d%1d%7.3f%1d%1d%6.2f%1d", h, school, weight, sex, region, ses,
                      books, track, hours, pass);
        // Copied out here because the same buffer is used again for the plausible values below.
        std::string text = line;
        for (std::size_t i = 0; i < items.size(); ++i) {
          // The first eight items measure literacy and the rest information, the same split that
          // Dictionary writes as ONSUBTEST.
          const double theta = static_cast<int>(i) < kItemsPerSubtest ? literacy : information;
          // Writes the category as a single digit in the item's one column. Each item uses one
          // uniform draw, in item order.
          text += static_cast<char>('0' + Draw(*items[i], theta, random.Unit()));
        }
        const double composite = 0.5 * (literacy + information);
        for (int v = 0; v < kPlausibleValues; ++v) {
          // Puts the mean of the two abilities on the scale of the test, 250 plus 50 times the
          // value, with fresh noise for each plausible value. A composite of 0.4 with no noise
          // gives " 270.00", seven characters.
          std::snprintf(line, sizeof line, "%7.2f", 250.0 + 50.0 * (composite + 0.3 * random.Normal()));
          text += line;
        }
        // Stores j, the school's place within its stratum (1 or 2), and not the survey-wide number
        // printed in the line. The replicate weights depend on this.
        students.push_back({text, h, j, weight});
      }
    }
  }
  // JK2: replicate r doubles the weight of the first school of stratum r and drops the
  // second; every other stratum keeps its weights.
  std::string data;
  for (const Student& student : students) {
    data += student.line;
    for (int r = 1; r <= kStrata; ++r) {
      double w = student.weight;
      // A student of weight 30 in stratum 3 gets 60.000 in RW03 if in the first school and 0.000
      // if in the second, and 30.000 in the other nineteen.
      if (student.stratum == r) w = student.school == 1 ? 2.0 * w : 0.0;
      char field[16];
      std::snprintf(field, sizeof field, "%8.3f", w);
      data += field;
    }
    // Ends a record of 243 characters: 32 of student data, 16 items, 35 of plausible values and
    // 160 of replicate weights.
    data += '\n';
  }
  return data;
}

// Existing content is replaced, which lets the survey's empty data file be written again in full
// later. Binary mode keeps the line ends as they are in the text on every platform.
void WriteText(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// The survey as the bytes of its ".qv" file: read from a dictionary and a data file as a
// user's data would be, then saved.
std::vector<std::uint8_t> MakeSurveyFile() {
  // Declared first so that it is destroyed last: the folder and its files stay until the database
  // that reads them is gone, also when an exception leaves the function.
  ScratchFolder folder("qv-scenarios");
  // One source serves MakeItems first and Data afterwards, so the students' values depend on how
  // many numbers the items used.
  RandomSource random(kSeed);
  // The dictionary reader wants its data file to exist; the data follow the items read.
  WriteText(folder / "survey.dct", Dictionary(MakeItems(random)));
  WriteText(folder / "survey.txt", "");
  CEADDatabase database(CQvDoc::kInitialReserve, "Survey");
  std::unique_ptr<ParseLog> log;
  // Only a result of 1 counts as success here; anything else stops the scenarios at once, since no
  // row could run without the survey.
  if (database.ReadDictionary(folder / "survey.dct", log) != 1) {
    throw std::runtime_error("the scenarios' dictionary was refused");
  }
  std::vector<const qv::item*> items;
  for (int i = 0; i < database.GetVariableCount(); ++i) {
    // Keeps only the variables that are items, in dictionary order, which is the order of their
    // columns. The pointers refer to objects owned by the database, so they are of use only while
    // it exists.
    if (const auto* it = dynamic_cast<const qv::item*>(database.GetMetadata().GetVariable(i))) items.push_back(it);
  }
  // A missing item would make each data line one column short and shift the plausible values and
  // replicate weights after it.
  if (items.size() != 2u * kItemsPerSubtest) throw std::runtime_error("the scenarios' items were not all read");
  // Replaces the empty file with the real lines before ReadDataFile is called.
  WriteText(folder / "survey.txt", Data(items, random));
  if (!database.ReadDataFile()) throw std::runtime_error("the scenarios' data: " + database.GetLastError());
  // The data file was scaffolding; the dataset names it by its bare name.
  database.GetMetadata().SetDataFilePath("survey.txt");
  database.GetMetadata().SetSource("survey.dct", database.GetMetadata().GetSourceKind());
  std::vector<std::uint8_t> bytes;
  SaveDataset(database, bytes);
  return bytes;
}

// The survey is generated on the first call and kept for the rest of the process; later calls
// return the same bytes. If generating it throws, the static stays unset and the next call tries
// again.
const std::vector<std::uint8_t>& DatasetBytes(ScenarioDataset dataset) {
  switch (dataset) {
    case ScenarioDataset::kSurvey: {
      static const std::vector<std::uint8_t> bytes = MakeSurveyFile();
      return bytes;
    }
  }
  // Reached only by a value outside the enumeration. Leaving out a default case lets compilers
  // that check switches warn when a new dataset has no case.
  throw std::invalid_argument("not a scenario dataset");
}

const char* FileName(ScenarioDataset dataset) {
  switch (dataset) {
    case ScenarioDataset::kSurvey: return "survey.qv";
  }
  return "dataset.qv";
}

}  // namespace

// Opens the saved bytes anew on each call, so a test gets a database of its own that it may change
// without touching other tests.
std::unique_ptr<CEADDatabase> MakeScenarioDatabase(ScenarioDataset dataset) {
  DatasetOpenResult opened = OpenDataset(DatasetBytes(dataset), CQvDoc::kInitialReserve);
  if (opened.database == nullptr) throw std::runtime_error("the scenario dataset does not open: " + opened.message);
  // The move is needed: a member of a local object is not moved implicitly on return, and a
  // unique_ptr cannot be copied.
  return std::move(opened.database);
}

// Hands out one database shared by all callers and kept until the program ends. A change made
// through the reference is seen by later tests; use MakeScenarioDatabase for a test that alters
// the data.
CEADDatabase& ScenarioDatabase(ScenarioDataset dataset) {
  switch (dataset) {
    case ScenarioDataset::kSurvey: {
      static const std::unique_ptr<CEADDatabase> survey = MakeScenarioDatabase(dataset);
      return *survey;
    }
  }
  throw std::invalid_argument("not a scenario dataset");
}

// Writes the cached bytes, so the file holds exactly what MakeScenarioDatabase opens. The folder
// must exist already, because an output stream does not create one; in that case the function
// throws.
std::filesystem::path WriteScenarioDataset(ScenarioDataset dataset, const std::filesystem::path& folder) {
  const std::filesystem::path path = folder / FileName(dataset);
  const std::vector<std::uint8_t>& bytes = DatasetBytes(dataset);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
  return path;
}

// ---------------------------------------------------------------------------------------
// The scenarios.

namespace {

namespace ctl = model_spec_control;
using Radio = ModelSpecPageRules::Replication;

// What the user does on the page: names typed into the edits under the lists (and
// confirmed), or dropped on a list. The design lists and the replicate weights are left
// as the page opens them: with the dataset's strata, cluster and weight variables and its
// replicate weights.
ScenarioEntry TypeDependent(std::string name) { return {ctl::kDependentEdit, std::move(name)}; }
// Differs from the typed form only in the control it names: the list itself and not the edit under
// it. The rows mix both forms so that both ways of entering a name are exercised.
ScenarioEntry DropDependent(std::string name) { return {ctl::kDependentList, std::move(name)}; }
ScenarioEntry TypeIndependent(std::string name) { return {ctl::kIndependentEdit, std::move(name)}; }
ScenarioEntry DropIndependent(std::string name) { return {ctl::kIndependentList, std::move(name)}; }
ScenarioEntry TypeBy(std::string name) { return {ctl::kByEdit, std::move(name)}; }
ScenarioEntry DropBy(std::string name) { return {ctl::kByList, std::move(name)}; }

// --- The direct specifications --------------------------------------------------------

int Var(const ModelSpec& spec, std::string_view name) {
  // Throws on an unknown name, so that a misspelt variable in a row stops the test with its name
  // and does not leave a negative index in the specification.
  const int index = spec.GetDatabase()->FindVariable(name);
  if (index < 0) throw std::invalid_argument("no variable " + std::string(name) + " in the scenario dataset");
  return index;
}

// The dependent variables first, then the independent ones.
void Variables(ModelSpec& spec, std::initializer_list<std::string_view> dependents,
               std::initializer_list<std::string_view> independents) {
  // Replaces the whole list, then marks where the dependents end. {"HOURS", "SES"} with {"REGION"}
  // gives three entries and a DependentCount of 2; the rows that analyse only subtests pass no
  // dependents and get 0.
  spec.ModelVariables.Clear();
  for (std::string_view name : dependents) spec.ModelVariables.Add(Var(spec, name));
  for (std::string_view name : independents) spec.ModelVariables.Add(Var(spec, name));
  spec.DependentCount = static_cast<int>(dependents.size());
}

// Subtests analysed: their settings from the dataset's subtests, then the grids.
void Subtests(ModelSpec& spec, std::initializer_list<std::string_view> names) {
  // Adds to the settings already present and does not clear them, so it is meant to be called once
  // on a fresh specification. The order of the names is the order of the subtests.
  for (std::string_view name : names) {
    const CSubtest* subtest = spec.GetDatabase()->FindSubtestByName(name);
    if (subtest == nullptr) throw std::invalid_argument("no subtest " + std::string(name));
    spec.AddSubtestSettings(*subtest);
  }
  // Comes after the loop because it works on the settings of all the subtests just added.
  spec.BuildQuadrecords();
}

// The "By" variables have a list of their own and do not count among the model variables or the
// dependents.
void By(ModelSpec& spec, std::initializer_list<std::string_view> names) {
  spec.ByVariables.Clear();
  for (std::string_view name : names) spec.ByVariables.Add(Var(spec, name));
}

void Weight(ModelSpec& spec) {
  spec.WeightVariable = Var(spec, "WT");
  // Adds its flag to those already set, so the strata and cluster flags from Design survive.
  spec.DesignFlags |= ModelSpec::kDesignWeight;
}

void Design(ModelSpec& spec) {
  spec.StrataVariable = Var(spec, "STRATUM");
  spec.ClusterVariable = Var(spec, "SCHOOL");
  // Assigns the flags and so wipes earlier ones. That is why Weight is called after this line;
  // called before it, the weight flag would be lost.
  spec.DesignFlags = ModelSpec::kDesignStrata | ModelSpec::kDesignCluster;
  Weight(spec);
}

// Replicate method codes: JK2 0, JK1 0x20, BRR 0x40, Fay 0x80.
void Replicates(ModelSpec& spec, int method, double fayFactor = 0.0) {
  // Fills the list with RW01 to RW20 in stratum order, whatever the method. The strata and cluster
  // variables are left alone, since the rows that replicate call this in place of Design.
  spec.ReplicateWeights.Clear();
  for (int r = 1; r <= kStrata; ++r) {
    char name[8];
    std::snprintf(name, sizeof name, "RW%02d", r);
    spec.ReplicateWeights.Add(Var(spec, name));
  }
  spec.ReplicationMethod = method;
  spec.FayFactor = fayFactor;
  Weight(spec);
}

void Title(ModelSpec& spec, std::string_view title) {
  spec.RunTitle = title;
  // Marks the specification as complete, so the rows call Title last, after the other settings are
  // in place.
  spec.Ready = 1;
}

// The test's cut scores, as the test gives them, or as the user changed them.
void Cuts(ModelSpec& spec, std::initializer_list<double> cuts) { spec.CutPoints.assign(cuts); }

// --- The rows -------------------------------------------------------------------------
//
// Every Statistics command whose procedure the program builds, and the descriptive
// statistics by groups with their stand-alone page. Three procedure commands have no
// scenario: the hidden menu's "Test" (the generalized parametric table), whose procedure
// the factory does not build and which no user reaches from a menu, and the two MML
// correlations, which are withheld: they are parts of the composite procedures and
// cannot run alone. The graphics commands open the graphics sheet, not this one.

const std::vector<SheetScenario>& Rows() {
  // Built once, so pointers and spans handed out to callers stay valid. In each row the entries,
  // options and cut scores describe the page, and the direct function must lead to the same
  // specification: whoever changes one side changes the other. The designated fields have to
  // follow the order in which SheetScenario declares them.
  static const std::vector<SheetScenario> rows = {
      // Frequencies: a crosstab of books at home (columns) by sex (rows), with at most
      // four categories across.
      {.commandId = 32901,
       .entries = {TypeDependent("books"), TypeIndependent("SEX")},
       .title = "Books at home by sex",
       .options = {{0, "4"}},
       .direct =
           [](ModelSpec& s) {
             // The page is given "books" in lower case while the dictionary has BOOKS, so this row
             // also expects the page to find names regardless of case.
             Variables(s, {"BOOKS"}, {"SEX"});
             Design(s);
             // The page takes the option as the text "4"; the specification holds it as a number.
             s.GetOption(0).SetInt(4);
             Title(s, "Books at home by sex");
           }},
      {.commandId = 32780,
       .entries = {TypeDependent("HOURS"), DropDependent("SES"), DropIndependent("REGION")},
       .title = "Homework and SES by region",
       .direct =
           [](ModelSpec& s) {
             // The dependents are listed in the order they were entered, although one is typed and
             // the other dropped.
             Variables(s, {"HOURS", "SES"}, {"REGION"});
             Design(s);
             Title(s, "Homework and SES by region");
           }},
      // Percentiles: three cut scores typed into empty lines out of order; the list keeps
      // them sorted.
      {.commandId = 32906,
       .entries = {TypeDependent("HOURS"), TypeIndependent("SEX")},
       .cutScores = {{0, "0.9"}, {1, "0.25"}, {2, "0.5"}},
       .title = "Percentiles of homework hours",
       .direct =
           [](ModelSpec& s) {
             Variables(s, {"HOURS"}, {"SEX"});
             Design(s);
             // The values typed as 0.9, 0.25 and 0.5 are expected in rising order. They are
             // fractions, not percentages.
             Cuts(s, {0.25, 0.5, 0.9});
             Title(s, "Percentiles of homework hours");
           }},
      {.commandId = 32905,
       .entries = {DropDependent("HOURS"), DropDependent("SES"), DropDependent("PV1")},
       .title = "Homework, SES and reading",
       .direct =
           [](ModelSpec& s) {
             Variables(s, {"HOURS", "SES", "PV1"}, {});
             Design(s);
             Title(s, "Homework, SES and reading");
           }},
      {.commandId = 32820,
       .entries = {TypeDependent("hours"), TypeIndependent("ses"), TypeIndependent("sex"),
                         TypeIndependent("books")},
       .title = "Homework on SES, sex and books",
       .direct =
           [](ModelSpec& s) {
             // SES, SEX and BOOKS must stay in the order of entry.
             Variables(s, {"HOURS"}, {"SES", "SEX", "BOOKS"});
             Design(s);
             Title(s, "Homework on SES, sex and books");
           }},
      // Probit without a constant.
      {.commandId = 32821,
       .entries = {DropDependent("PASS"), DropIndependent("SES"), DropIndependent("BOOKS")},
       .clickUseConstant = true,
       .title = "Passing, no constant",
       .direct =
           [](ModelSpec& s) {
             Variables(s, {"PASS"}, {"SES", "BOOKS"});
             Design(s);
             // One click on the box is expected to switch the constant off, so the page has to
             // start with the constant in use.
             s.NoConstant = 1;
             Title(s, "Passing, no constant");
           }},
      {.commandId = 32822,
       .entries = {TypeDependent("BOOKS"), TypeIndependent("SES"), TypeIndependent("SEX")},
       .title = "Books at home, ordered",
       .direct =
           [](ModelSpec& s) {
             Variables(s, {"BOOKS"}, {"SES", "SEX"});
             Design(s);
             Title(s, "Books at home, ordered");
           }},
      {.commandId = 32902,
       .entries = {TypeDependent("PASS"), TypeIndependent("SES"), TypeIndependent("SEX")},
       .title = "Passing on SES and sex",
       .direct =
           [](ModelSpec& s) {
             Variables(s, {"PASS"}, {"SES", "SEX"});
             Design(s);
             Title(s, "Passing on SES and sex");
           }},
      // The multinomial logit with sex as the variance predictor ("By" list).
      {.commandId = 32914,
       .entries = {TypeDependent("TRACK"), TypeIndependent("SES"), TypeIndependent("HOURS"), TypeBy("SEX")},
       .title = "School track",
       .direct =
           [](ModelSpec& s) {
             Variables(s, {"TRACK"}, {"SES", "HOURS"});
             // SEX goes only to the "By" list; SES and HOURS remain the independents.
             By(s, {"SEX"});
             Design(s);
             Title(s, "School track");
           }},
      // Mantel-Haenszel: item L01 between the sexes, matched on SES in four strata,
      // against the modal group.
      {.commandId = 32934,
       .entries = {TypeDependent("L01"), TypeIndependent("SEX"), TypeBy("SES")},
       .title = "DIF of the first item",
       .options = {{0, "4"}, {1, std::string(mh_dif_texts::kModalGroup)}},
       .direct =
           [](ModelSpec& s) {
             Variables(s, {"L01"}, {"SEX"});
             By(s, {"SES"});
             Design(s);
             s.GetOption(0).SetInt(4);
             // The page's choice is a text, the modal group, which the specification stores as the
             // number 1.
             s.GetOption(1).SetInt(1);
             Title(s, "DIF of the first item");
           }},

      // MML procedures.
      {.commandId = 32873,
       .entries = {TypeDependent("literacy"), TypeIndependent("SEX")},
       .title = "Literacy by sex",
       .direct =
           [](ModelSpec& s) {
             Subtests(s, {"Literacy"});
             // Literacy is a subtest and not a variable, so it enters through Subtests and the
             // list of dependents stays empty. The other MML rows work the same way.
             Variables(s, {}, {"SEX"});
             Design(s);
             Title(s, "Literacy by sex");
           }},
      {.commandId = 32909,
       .entries = {DropDependent("Information"), DropIndependent("REGION")},
       .title = "Information by region",
       .direct =
           [](ModelSpec& s) {
             Subtests(s, {"Information"});
             Variables(s, {}, {"REGION"});
             Design(s);
             Title(s, "Information by region");
           }},
      {.commandId = 32794,
       .entries = {TypeDependent("Literacy"), TypeIndependent("SES"), TypeIndependent("SEX")},
       .title = "Literacy on SES and sex",
       .direct =
           [](ModelSpec& s) {
             Subtests(s, {"Literacy"});
             Variables(s, {}, {"SES", "SEX"});
             Design(s);
             Title(s, "Literacy on SES and sex");
           }},
      {.commandId = 32802,
       .entries = {DropDependent("Literacy"), DropIndependent("BOOKS")},
       .title = "Literacy and books at home",
       .direct =
           [](ModelSpec& s) {
             Subtests(s, {"Literacy"});
             Variables(s, {}, {"BOOKS"});
             Design(s);
             Title(s, "Literacy and books at home");
           }},
      {.commandId = 32803,
       .entries = {DropDependent("Information"), DropIndependent("TRACK")},
       .title = "Information and school track",
       .direct =
           [](ModelSpec& s) {
             Subtests(s, {"Information"});
             Variables(s, {}, {"TRACK"});
             Design(s);
             Title(s, "Information and school track");
           }},
      // The composite of the whole test, entered by the test's name: its subtests come in
      // the test's order of subtests.
      {.commandId = 32874,
       .entries = {TypeDependent("Reading"), TypeIndependent("SEX")},
       .title = "Reading by sex",
       .direct =
           [](ModelSpec& s) {
             // The single entry "Reading" must expand to both subtests, Literacy first as in the
             // dictionary.
             Subtests(s, {"Literacy", "Information"});
             Variables(s, {}, {"SEX"});
             Design(s);
             Title(s, "Reading by sex");
           }},
      {.commandId = 32911,
       .entries = {DropDependent("Literacy"), DropDependent("Information"), DropIndependent("REGION")},
       .title = "Reading by region, separate variances",
       .direct =
           [](ModelSpec& s) {
             // Here the two subtests are entered one by one and have to give the same settings as
             // entering the test by name.
             Subtests(s, {"Literacy", "Information"});
             Variables(s, {}, {"REGION"});
             Design(s);
             Title(s, "Reading by region, separate variances");
           }},
      {.commandId = 32816,
       .entries = {TypeDependent("Literacy"), TypeDependent("Information"), TypeIndependent("SES")},
       .title = "Reading on SES",
       .direct =
           [](ModelSpec& s) {
             Subtests(s, {"Literacy", "Information"});
             Variables(s, {}, {"SES"});
             Design(s);
             Title(s, "Reading on SES");
           }},
      // TIRN: the test's cut scores arrive with the test; the user moves the middle one
      // and asks for the parts of the error variance.
      {.commandId = 32866,
       .entries = {DropDependent("Reading"), DropIndependent("SEX")},
       .cutScores = {{1, "240"}},
       .title = "Reading levels by sex",
       .options = {{vesk_texts::kVariancePartsOption, "Yes"}},
       .direct =
           [](ModelSpec& s) {
             Subtests(s, {"Literacy", "Information"});
             Variables(s, {}, {"SEX"});
             Design(s);
             Cuts(s, {200.0, 240.0, 300.0});
             s.GetOption(vesk_texts::kVariancePartsOption).SetBool(true);
             Title(s, "Reading levels by sex");
           }},
      // VESK: each subtest entered brings the test's cut scores.
      {.commandId = 32817,
       .entries = {TypeDependent("Literacy"), TypeDependent("Information"), TypeIndependent("REGION")},
       .title = "Reading above the cut scores by region",
       .direct =
           [](ModelSpec& s) {
             Subtests(s, {"Literacy", "Information"});
             Variables(s, {}, {"REGION"});
             Design(s);
             // Both subtests belong to the same test, so its three cut scores must appear once and
             // not twice.
             Cuts(s, {200.0, 250.0, 300.0});
             Title(s, "Reading above the cut scores by region");
           }},

      // Plausible values.
      {.commandId = 32887,
       .entries = {DropDependent("PV1"), DropDependent("PV2"), DropDependent("PV3"), DropDependent("PV4"),
                         DropDependent("PV5"), TypeIndependent("SEX")},
       .title = "Reading means by sex",
       .direct =
           [](ModelSpec& s) {
             // The five plausible values count as five dependents, in the order PV1 to PV5.
             Variables(s, {"PV1", "PV2", "PV3", "PV4", "PV5"}, {"SEX"});
             Design(s);
             Title(s, "Reading means by sex");
           }},
      {.commandId = 32888,
       .entries = {TypeDependent("PV1"), TypeDependent("PV2"), TypeDependent("PV3"), TypeDependent("PV4"),
                         TypeDependent("PV5"), TypeIndependent("SES"), TypeIndependent("BOOKS")},
       .title = "Reading on SES and books",
       .direct =
           [](ModelSpec& s) {
             Variables(s, {"PV1", "PV2", "PV3", "PV4", "PV5"}, {"SES", "BOOKS"});
             Design(s);
             Title(s, "Reading on SES and books");
           }},

      // Replication, each method once.
      {.commandId = 32898,
       .entries = {TypeDependent("HOURS"), TypeDependent("SES"), TypeIndependent("SEX")},
       .replication = Radio::kJK2,
       .title = "Homework and SES by sex, JK2",
       .direct =
           [](ModelSpec& s) {
             Variables(s, {"HOURS", "SES"}, {"SEX"});
             // Without a call to Design, only the base weight and its flag are set besides the
             // replicates.
             Replicates(s, 0x00);
             Title(s, "Homework and SES by sex, JK2");
           }},
      {.commandId = 32913,
       .entries = {TypeDependent("BOOKS"), TypeIndependent("SEX")},
       .replication = Radio::kJK1,
       .title = "Books at home by sex, JK1",
       .direct =
           [](ModelSpec& s) {
             Variables(s, {"BOOKS"}, {"SEX"});
             // The weights in the survey are built for JK2, but this row and the Fay and BRR rows
             // use the same twenty columns. That serves a comparison of two routes to one result;
             // the standard errors have no meaning of their own.
             Replicates(s, 0x20);
             Title(s, "Books at home by sex, JK1");
           }},
      {.commandId = 32897,
       .entries = {TypeDependent("HOURS"), TypeIndependent("SES"), TypeIndependent("SEX")},
       .replication = Radio::kFAY,
       .fayFactor = 0.5,
       .title = "Homework on SES and sex, Fay",
       .direct =
           [](ModelSpec& s) {
             Variables(s, {"HOURS"}, {"SES", "SEX"});
             // The factor must equal the one the row enters on the page, 0.5. The other methods
             // leave it at 0.
             Replicates(s, 0x80, 0.5);
             Title(s, "Homework on SES and sex, Fay");
           }},
      {.commandId = 32899,
       .entries = {TypeDependent("PASS"), TypeIndependent("SES")},
       .replication = Radio::kBRR,
       .title = "Passing on SES, BRR",
       .direct =
           [](ModelSpec& s) {
             Variables(s, {"PASS"}, {"SES"});
             Replicates(s, 0x40);
             Title(s, "Passing on SES, BRR");
           }},
      {.commandId = 32936,
       .entries = {TypeDependent("PASS"), TypeIndependent("SES"), TypeIndependent("SEX")},
       .replication = Radio::kJK2,
       .title = "Passing on SES and sex, JK2",
       .direct =
           [](ModelSpec& s) {
             Variables(s, {"PASS"}, {"SES", "SEX"});
             Replicates(s, 0x00);
             Title(s, "Passing on SES and sex, JK2");
           }},
      {.commandId = 32937,
       .entries = {TypeDependent("TRACK"), TypeIndependent("SES"), DropBy("SEX")},
       .replication = Radio::kJK2,
       .title = "School track, JK2",
       .direct =
           [](ModelSpec& s) {
             Variables(s, {"TRACK"}, {"SES"});
             // "By" variables and replicate weights are independent settings, so the order of
             // these two calls does not matter.
             By(s, {"SEX"});
             Replicates(s, 0x00);
             Title(s, "School track, JK2");
           }},

      // Procedures under development.
      {.commandId = 32880,
       .entries = {TypeDependent("HOURS"), TypeIndependent("SES"), TypeBy("SCHOOL")},
       .title = "Homework with school effects",
       .direct =
           [](ModelSpec& s) {
             Variables(s, {"HOURS"}, {"SES"});
             // The school code serves twice in this row: as the "By" variable here and as the
             // cluster variable set by Design.
             By(s, {"SCHOOL"});
             Design(s);
             // The option the page offers, at its default.
             s.SetOptionCount(1);
             s.SetYesNoOption(0, false, random_effects_texts::kHierarchical);
             Title(s, "Homework with school effects");
           }},
      // The latent ability's subtest goes on the "By" list.
      {.commandId = 32952,
       .entries = {TypeDependent("HOURS"), TypeIndependent("SES"), TypeBy("Literacy")},
       .title = "Homework on literacy",
       .direct =
           [](ModelSpec& s) {
             Variables(s, {"HOURS"}, {"SES"});
             // Although the name is entered on the "By" list, a subtest ends up among the subtest
             // settings, and the "By" variables stay empty. HOURS is still an ordinary dependent.
             Subtests(s, {"Literacy"});
             Design(s);
             Title(s, "Homework on literacy");
           }},
      {.commandId = 32953,
       .entries = {TypeDependent("PASS"), TypeIndependent("SEX"), DropBy("Information")},
       .title = "Passing on information",
       .direct =
           [](ModelSpec& s) {
             Variables(s, {"PASS"}, {"SEX"});
             Subtests(s, {"Information"});
             Design(s);
             Title(s, "Passing on information");
           }},
      {.commandId = 32955,
       .entries = {TypeDependent("Literacy"), TypeIndependent("SEX")},
       .title = "Literacy distributions by sex",
       .direct =
           [](ModelSpec& s) {
             namespace texts = npmmlmeans_texts;
             Subtests(s, {"Literacy"});
             Variables(s, {}, {"SEX"});
             Design(s);
             // The settings the page starts from.
             s.SetOptionCount(3);
             // The starting values come from the procedure's own constants, so they follow a
             // change there. The two numbers at the end are written out here and have to be kept
             // in step by hand.
             s.SetRealOption(0, texts::kDefaultMinimumMass, texts::kMinimumMassOption, 0.000000001, 0.01);
             s.SetYesNoOption(1, true, texts::kAutoQuadratureOption);
             s.SetRealOption(2, texts::kDefaultMinimumInformation, texts::kMinimumInformationOption, 0.0, 2.0);
             // The iteration limit and the convergence criterion are fields of the specification
             // and not options, so they are set separately from the three above.
             s.MaxIterations = texts::kPageIterationLimit;
             s.Convergence = texts::kPageConvergence;
             Title(s, "Literacy distributions by sex");
           }},
      // The TIRN summary of homework hours ("By" list) by level and sex.
      {.commandId = 32956,
       .entries = {TypeDependent("Reading"), TypeIndependent("SEX"), TypeBy("HOURS")},
       .title = "Homework by reading level",
       .direct =
           [](ModelSpec& s) {
             Subtests(s, {"Literacy", "Information"});
             Variables(s, {}, {"SEX"});
             By(s, {"HOURS"});
             Design(s);
             // The row enters no cut scores, so the page must take all three from the test
             // unchanged.
             Cuts(s, {200.0, 250.0, 300.0});
             Title(s, "Homework by reading level");
           }},

      // The descriptive statistics by groups, on its stand-alone page.
      {.commandId = 32875,
       .entries = {TypeDependent("HOURS"), TypeDependent("SES"), TypeBy("REGION")},
       .title = "Homework and SES in each region",
       .direct =
           [](ModelSpec& s) {
             // The grouping variable goes to the "By" list, so there are no independents at all.
             Variables(s, {"HOURS", "SES"}, {});
             By(s, {"REGION"});
             Design(s);
             Title(s, "Homework and SES in each region");
           }},
  };
  return rows;
}

// Drops spaces, punctuation and other signs, because test names may hold only letters, digits and
// underscores: "Means (JK2)" becomes "MeansJK2". The cast to unsigned char is needed since isalnum
// is undefined for negative values.
std::string Plain(std::string_view text) {
  std::string plain;
  for (char c : text) {
    if (std::isalnum(static_cast<unsigned char>(c)) != 0) plain += c;
  }
  return plain;
}

}  // namespace

std::span<const SheetScenario> SheetScenarios() { return Rows(); }

// Each command has one row, so the first match is the only one. A command without a scenario gives
// a null pointer, which the caller has to check.
const SheetScenario* FindSheetScenario(int commandId) {
  for (const SheetScenario& s : Rows()) {
    if (s.commandId == commandId) return &s;
  }
  return nullptr;
}

// Uses the procedure's class as the name and adds the last part of the menu path only when another
// command shares that class, so that names stay short but can be told apart.
std::string ScenarioName(const SheetScenario& scenario) {
  const ProcedureCatalogRow* row = FindCatalogRowForCommand(scenario.commandId);
  // A command that the catalog does not know still gets a distinct name, such as "Command32901".
  if (row == nullptr) return "Command" + std::to_string(scenario.commandId);
  std::string name(row->procedureClass);
  // The scenario's own row is skipped by its command number; otherwise each class would count as
  // shared.
  const bool shared = std::any_of(Rows().begin(), Rows().end(), [&](const SheetScenario& other) {
    const ProcedureCatalogRow* o = FindCatalogRowForCommand(other.commandId);
    return other.commandId != scenario.commandId && o != nullptr && o->procedureClass == row->procedureClass;
  });
  if (shared) {
    const std::string_view path = row->menuPath;
    const std::size_t slash = path.rfind('/');
    // For a path such as "A/B/Linear model" this adds "_Linearmodel". A path without a slash is
    // used whole.
    name += "_" + Plain(slash == std::string_view::npos ? path : path.substr(slash + 1));
  }
  return name;
}

// ---------------------------------------------------------------------------------------
// Comparing result tables.

namespace {

// The time of a "Run completed on ..." line differs between two runs.
std::string WithoutCompletionTime(const std::string& text) {
  // Replaces all that follows the lead with a fixed mark, so two such lines compare equal whatever
  // their times. Text before the lead is kept and still compared; text without the lead is
  // returned unchanged.
  const std::string lead = "Run completed on ";
  const std::size_t at = text.find(lead);
  if (at == std::string::npos) return text;
  return text.substr(0, at + lead.size()) + "<time>";
}

}  // namespace

void ExpectSameResultTables(const Table& sheet, const Table& direct) {
  // A failed ASSERT returns from this function, so cells are compared only in tables of the same
  // size. The calling test goes on unless it checks for the failure itself.
  ASSERT_EQ(sheet.GetRowCount(), direct.GetRowCount());
  ASSERT_EQ(sheet.GetColumnCount(), direct.GetColumnCount());
  // Reporting stops at ten differences, since one shifted row could otherwise fill the log with a
  // message for each cell.
  int differences = 0;
  for (int i = 0; i < sheet.GetRowCount() && differences < 10; ++i) {
    const TableRow& a = sheet.GetRowIfExists(i);
    const TableRow& b = direct.GetRowIfExists(i);
    // Rows may hold different numbers of cells. Going to the longer one finds extra cells on
    // either side, and the shorter row gives null pointers there.
    const int cells = std::max(a.GetCellCount(), b.GetCellCount());
    for (int j = 0; j < cells && differences < 10; ++j) {
      const TableCell* x = a.GetCellIfExists(j);
      const TableCell* y = b.GetCellIfExists(j);
      const bool xEmpty = x == nullptr || x->IsEmpty();
      const bool yEmpty = y == nullptr || y->IsEmpty();
      // A missing cell and an empty one count as the same, whatever style or format the empty one
      // has. Past this point and the next test, both pointers are valid.
      if (xEmpty && yEmpty) continue;
      const std::string at = "cell (" + std::to_string(i) + ", " + std::to_string(j) + ")";
      if (xEmpty != yEmpty) {
        // Prints the text of the side that has content, the only one that can be read here.
        ADD_FAILURE() << at << " is empty on one side only: \"" << (xEmpty ? y : x)->GetText() << "\"";
        ++differences;
        continue;
      }
      // Values are compared bit by bit, with no tolerance, because both routes should run the same
      // calculation. Two NaNs with the same bits are equal this way, which == would deny, while
      // 0.0 and -0.0 differ.
      const bool same = x->GetKind() == y->GetKind() &&
                        WithoutCompletionTime(x->GetText()) == WithoutCompletionTime(y->GetText()) &&
                        std::bit_cast<std::uint64_t>(x->GetValue()) == std::bit_cast<std::uint64_t>(y->GetValue()) &&
                        x->GetStyle() == y->GetStyle() && x->GetSpan() == y->GetSpan() &&
                        x->GetFormat() == y->GetFormat();
      if (!same) {
        // The message shows only texts and values. If these look alike, the difference lies in the
        // kind, style, span or format, or in digits that the printed value leaves out.
        ADD_FAILURE() << at << ": sheet \"" << x->GetText() << "\" (" << x->GetValue() << "), direct \""
                      << y->GetText() << "\" (" << y->GetValue() << ")";
        ++differences;
      }
    }
  }
}

}  // namespace qv::test
