#pragma once

#include <memory>

#include "data/items/Test.h"

namespace qv {

class CMetadata;

// What the dictionary actions need of the database that receives a dictionary: its
// variable dictionary (data file, record width, formats, variables) and its tests. The
// analysis database implements it; tests of the actions use a small stand-in.
class DictionaryTarget {
 public:
  virtual ~DictionaryTarget() = default;

  virtual CMetadata& GetMetadata() = 0;
  // The test with that id, or null.
  virtual CTest* FindTest(int id) = 0;
  // Stores the test under its id and returns the id; the target takes the test. When
  // the id is taken: with replace the old test is deleted first; without, 0 is returned
  // and the caller keeps the test.
  virtual int AddTest(std::unique_ptr<CTest>& test, bool replace) = 0;

  // The subtest of that test, or null when the test or the subtest is absent.
  CSubtest* FindSubtest(int testId, int subtestId) {
    CTest* test = FindTest(testId);
    return test == nullptr ? nullptr : test->FindSubtest(subtestId);
  }
};

}  // namespace qv
