#pragma once

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "estimation/run/MmlKernel.h"
#include "procedures/mml/tests/MmlMeansFixture.h"

namespace qv::test {

// The fixture of tests/reference/mml_shape_reference.R (testdata/procedures/mml-shape):
// the MML means fixture's point likelihoods, grouped by A for the masses; the
// logistic-family table is fitted to the records with B = 2 (the others get a missing
// B, so that they are not valid records of that run).
inline std::string ShapePath(const std::string& name) { return "procedures/mml-shape/" + name + ".txt"; }

inline std::vector<std::vector<double>> LoadShapeReference(const std::string& name) {
  return ReadReferenceTable(TestDataPath(ShapePath(name)));
}

// Leaves B as it is for the records whose B is listed and makes it missing elsewhere.
inline void KeepCategoriesOfB(CEADDatabase& db, std::initializer_list<double> kept) {
  for (std::int64_t r = 0; r < db.GetRecordCount(); ++r)
    if (std::find(kept.begin(), kept.end(), db.GetValue(r, kBCol)) == kept.end())
      db.SetValue(r, kBCol, MmlKernel::kMissing);
}

}  // namespace qv::test
