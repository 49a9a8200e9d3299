// Saved-specification files: appending, writing a selection, reading back, and refusing
// files that are not ours or are cut short.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/DatabaseTestSupport.h"
#include "tests/support/ScratchFolder.h"
#include "estimation/spec/SpecificationFile.h"

namespace qv::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A path that cannot be opened gives an empty vector, not an error, so callers that index the
// result check its size first.
Bytes ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Each test gets a fresh fixture, so its own database and folder. Variables are referred to by
// position in the list given to MakeValueDatabase: Y is 0, X is 1, W is 2.
class SpecificationFileTest : public ::testing::Test {
 protected:
  void SetUp() override { db_ = MakeValueDatabase({"Y", "X", "W"}, {}); }

  // Builds a weighted model on Y and X: with DependentCount 1, the first entry, Y, is the
  // dependent variable. The spec is given the raw pointer of db_, so it must not be used after the
  // fixture is gone.
  std::unique_ptr<ModelSpec> MakeSpec(int type, const char* title) {
    auto spec = std::make_unique<ModelSpec>(db_.get());
    spec->TypeCode = static_cast<std::int16_t>(type);
    spec->RunTitle = title;
    spec->ModelVariables.Add(0);
    spec->ModelVariables.Add(1);
    spec->DependentCount = 1;
    spec->WeightVariable = 2;
    spec->DesignFlags = ModelSpec::kDesignWeight;
    // The option count is set first so that slot 0 exists when the text option is stored in it.
    spec->SetOptionCount(1);
    spec->SetTextOption(0, "root", "Root name");
    return spec;
  }

  // scratch_ must stay declared above dir_, because members are initialised in declaration order
  // and dir_ takes its path from scratch_.
  test::ScratchFolder scratch_{"qv-sqv-test"};
  std::filesystem::path dir_ = scratch_.path();
  std::unique_ptr<CEADDatabase> db_;
};

TEST_F(SpecificationFileTest, AppendTwiceThenReadBoth) {
  const auto path = dir_ / "runs.sQV";
  auto first = MakeSpec(12, "first");
  auto second = MakeSpec(21, "second");
  // The file does not exist yet, so this first append also has to create it with its header.
  ASSERT_EQ(AppendSpecification(path, *first), SpecFileStatus::kOk);
  Bytes bytes = ReadBytes(path);
  // The header is a 20-byte tag and a 4-byte count; this check keeps the iterator arithmetic below
  // inside the buffer.
  ASSERT_GE(bytes.size(), 24u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 20), "QVXPRFVersionXX0.001");
  EXPECT_EQ(Bytes(bytes.begin() + 20, bytes.begin() + 24), (Bytes{1, 0, 0, 0}));
  EXPECT_EQ(std::string(bytes.begin() + 24, bytes.begin() + 44), "QVXPRMVersionXX0.002");
  // An append leaves earlier specifications where they are, so the old file size is the offset at
  // which the second one's tag must start.
  const std::size_t oneSize = bytes.size();
  ASSERT_EQ(AppendSpecification(path, *second), SpecFileStatus::kOk);
  bytes = ReadBytes(path);
  // Appending also rewrites the count in place, from 1 to 2.
  EXPECT_EQ(Bytes(bytes.begin() + 20, bytes.begin() + 24), (Bytes{2, 0, 0, 0}));
  EXPECT_EQ(std::string(bytes.begin() + static_cast<std::ptrdiff_t>(oneSize),
                        bytes.begin() + static_cast<std::ptrdiff_t>(oneSize) + 20),
            "QVXPRMVersionXX0.002");

  SpecFileContents read = ReadSpecificationFile(path, db_.get());
  ASSERT_EQ(read.status, SpecFileStatus::kOk);
  ASSERT_EQ(read.specs.size(), 2u);
  EXPECT_FALSE(read.stopped);
  const ModelSpec* expected[2] = {first.get(), second.get()};
  for (std::size_t i = 0; i < 2; ++i) {
    const ModelSpec& s = *read.specs[i];
    EXPECT_EQ(s.TypeCode, expected[i]->TypeCode);
    EXPECT_EQ(s.RunTitle, expected[i]->RunTitle);
    EXPECT_EQ(s.ModelVariables, expected[i]->ModelVariables);
    EXPECT_EQ(s.WeightVariable, 2);
    // LoadState 1 goes with a load in which every variable name was found; a load with names
    // missing gives 2, as a later test shows.
    EXPECT_EQ(s.LoadState, 1);
    EXPECT_EQ(s.GetOption(0).GetText(), "root");
    EXPECT_EQ(s.GetDatabase(), db_.get());
  }
  int length = 0;
  EXPECT_EQ(SpecFileVersionTag(length), "QVXPRFVersionXX0.001");
  EXPECT_EQ(length, 20);
}

TEST_F(SpecificationFileTest, AFileOfAnotherKindIsNeitherReadNorChanged) {
  const auto path = dir_ / "other.sQV";
  {
    std::ofstream out(path, std::ios::binary);
    out << "QV:PreBeta-0.02.2 and then some dataset bytes";
  }
  const Bytes before = ReadBytes(path);
  auto spec = MakeSpec(12, "t");
  EXPECT_EQ(AppendSpecification(path, *spec), SpecFileStatus::kNotSpecFile);
  // A refused append must leave a foreign file byte for byte as it was, since it may be the user's
  // dataset.
  EXPECT_EQ(ReadBytes(path), before);
  SpecFileContents read = ReadSpecificationFile(path, db_.get());
  EXPECT_EQ(read.status, SpecFileStatus::kNotSpecFile);
  EXPECT_EQ(read.message, "Selected file is not a valid parameter specification file.");
  EXPECT_TRUE(read.specs.empty());
}

TEST_F(SpecificationFileTest, TruncatedFilesAreRefusedWhole) {
  const auto path = dir_ / "two.sQV";
  auto a = MakeSpec(12, "a");
  auto b = MakeSpec(13, "b");
  // The array only borrows the specifications; a and b keep ownership.
  ModelSpec* both[] = {a.get(), b.get()};
  ASSERT_EQ(WriteSpecificationFile(path, both), SpecFileStatus::kOk);
  const Bytes bytes = ReadBytes(path);
  ASSERT_EQ(ReadSpecifications(bytes, db_.get()).specs.size(), 2u);
  // Tries every cut from the bare file tag (20 bytes) to one byte short of the whole. In the
  // longer cuts the first specification is still complete, yet it must not be returned either.
  for (std::size_t n = 20; n < bytes.size(); ++n) {
    const Bytes cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    SpecFileContents read = ReadSpecifications(cut, db_.get());
    ASSERT_EQ(read.status, SpecFileStatus::kDamaged) << n;
    EXPECT_TRUE(read.specs.empty());
  }
}

TEST_F(SpecificationFileTest, AnUnknownVersionTagEndsTheList) {
  const auto path = dir_ / "mixed.sQV";
  auto a = MakeSpec(12, "a");
  auto b = MakeSpec(13, "b");
  ModelSpec* both[] = {a.get(), b.get()};
  ASSERT_EQ(WriteSpecificationFile(path, both), SpecFileStatus::kOk);
  Bytes bytes = ReadBytes(path);
  // The first specification's tag starts at offset 24, so a search from offset 30 starts past its
  // six-letter prefix and finds the second one. Offset 19 within a tag is its last digit, so 0.002
  // becomes 0.007.
  const Bytes tag = {'Q', 'V', 'X', 'P', 'R', 'M'};
  // The second specification's tag becomes one no version has.
  auto second = std::search(bytes.begin() + 30, bytes.end(), tag.begin(), tag.end());
  ASSERT_NE(second, bytes.end());
  *(second + 19) = '7';
  // Unlike a cut file, this one still reads as kOk: the specifications before the unknown tag are
  // kept, and stopped tells the caller that the list is incomplete.
  SpecFileContents read = ReadSpecifications(bytes, db_.get());
  EXPECT_EQ(read.status, SpecFileStatus::kOk);
  EXPECT_TRUE(read.stopped);
  ASSERT_EQ(read.specs.size(), 1u);
  EXPECT_EQ(read.specs[0]->TypeCode, 12);
}

TEST_F(SpecificationFileTest, NamesMissingFromTheDatabaseAreReported) {
  const auto path = dir_ / "elsewhere.sQV";
  auto spec = MakeSpec(12, "a");
  ASSERT_EQ(AppendSpecification(path, *spec), SpecFileStatus::kOk);
  // Only X exists here, so Y and W cannot be matched by name.
  auto other = MakeValueDatabase({"X"}, {});
  SpecFileContents read = ReadSpecificationFile(path, other.get());
  ASSERT_EQ(read.specs.size(), 1u);
  EXPECT_EQ(read.specs[0]->LoadState, 2);
  // X survives alone. Y was the one dependent variable, so its loss must also take DependentCount
  // from 1 to 0, or X would be taken as dependent.
  EXPECT_EQ(read.specs[0]->ModelVariables.GetCount(), 1);
  EXPECT_EQ(read.specs[0]->DependentCount, 0);
}

TEST_F(SpecificationFileTest, AppendRefusesAFileThatDoesNotReadWhole) {
  auto a = MakeSpec(12, "a");
  auto b = MakeSpec(13, "b");
  ModelSpec* both[] = {a.get(), b.get()};
  const auto source = dir_ / "two.sQV";
  ASSERT_EQ(WriteSpecificationFile(source, both), SpecFileStatus::kOk);
  const Bytes whole = ReadBytes(source);
  // The two specifications differ only in type code and a one-letter title, so each fills about
  // half of what follows the 24-byte header. Above 200 bytes that is at least 88 each, so cutting
  // 50 off the end lands inside the second.
  ASSERT_GT(whole.size(), 200u);
  // The file with its count (little-endian, after the 20-byte tag) replaced.
  const auto withCount = [&](std::uint32_t count) {
    Bytes bytes(whole.begin(), whole.begin() + 20);
    // Lowest byte first: a count of 3 is stored as 3, 0, 0, 0.
    for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<std::uint8_t>(count >> (8 * k)));
    bytes.insert(bytes.end(), whole.begin() + 24, whole.end());
    return bytes;
  };
  // Each file holds the two specifications, or part of them, under a count that does
  // not fit: appending would write a count the reader then trusts over the contents.
  const struct {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"the tag alone", Bytes(whole.begin(), whole.begin() + 20)},
      {"a count cut short", Bytes(whole.begin(), whole.begin() + 22)},
      {"cut inside the second specification", Bytes(whole.begin(), whole.end() - 50)},
      {"a count above the specifications held", withCount(3)},
      {"a count below the specifications held", withCount(1)},
      {"a count that wraps when one is added", withCount(0xFFFFFFFFu)},
      {"bytes after the last specification", [&] {
         // Works on a copy, because whole is still needed intact by the other cases.
         Bytes bytes = whole;
         bytes.push_back(0);
         return bytes;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto path = dir_ / "damaged.sQV";
    {
      // The inner scope closes the stream, so the bytes are on disk before the append reads them.
      // All cases share one path, hence the truncation.
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(c.bytes.data()), static_cast<std::streamsize>(c.bytes.size()));
    }
    auto spec = MakeSpec(21, "new");
    EXPECT_EQ(AppendSpecification(path, *spec), SpecFileStatus::kDamaged);
    // The status alone is not enough: the damaged file must also keep its exact bytes.
    EXPECT_EQ(ReadBytes(path), c.bytes);
  }

  // The whole file takes the new specification as its third.
  auto spec = MakeSpec(21, "new");
  // The same append succeeds on the undamaged source, which shows that the refusals above come
  // from the damage and not from the specification.
  ASSERT_EQ(AppendSpecification(source, *spec), SpecFileStatus::kOk);
  SpecFileContents read = ReadSpecificationFile(source, db_.get());
  ASSERT_EQ(read.status, SpecFileStatus::kOk);
  ASSERT_EQ(read.specs.size(), 3u);
  EXPECT_EQ(read.specs[0]->RunTitle, "a");
  EXPECT_EQ(read.specs[1]->RunTitle, "b");
  EXPECT_EQ(read.specs[2]->RunTitle, "new");
}

}  // namespace
}  // namespace qv::test
