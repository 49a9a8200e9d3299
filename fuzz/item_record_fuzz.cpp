// Loads arbitrary bytes as the saved form of an item of each class, a quadrature record,
// a subtest or a subtest's settings; the first byte chooses which. A record is either
// refused with ArchiveError or loaded into an object that stays usable: its table fills
// and answers for every response, its grid points lie inside its column list. No input
// may read or write outside its buffers, allocate beyond what it can hold, or crash.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>

#include "data/items/Item.h"
#include "data/items/PolytomousItems.h"
#include "data/items/Quadrecord.h"
#include "data/items/Subtest.h"
#include "platform/Archive.h"

namespace {

std::unique_ptr<qv::item> MakeItem(int which) {
  switch (which) {
    case 0: return std::make_unique<qv::item3pl>();
    case 1: return std::make_unique<qv::item3pn>();
    case 2: return std::make_unique<qv::itempcl>();
    case 3: return std::make_unique<qv::itemgrn>();
    case 4: return std::make_unique<qv::itemgrl>();
    case 5: return std::make_unique<qv::itemgr>();
    default: return std::make_unique<qv::item>();
  }
}

void LoadItem(int which, std::span<const std::uint8_t> bytes) {
  auto it = MakeItem(which);
  qv::ArchiveReader in(bytes);
  try {
    it->Serialize(in);
  } catch (const qv::ArchiveError&) {
    return;
  }
  if (it->GetCategories() < 1 || it->GetCategories() > 11) std::abort();
  it->FillProbabilityTable(34, -4.0f, 8.0f);
  for (int r = -2; r <= 12; ++r) {
    for (int i = 0; i < 34; ++i) (void)it->TableLikelihood(r, i);
    (void)it->DLogP(r, 0.5);
    (void)it->D2LogP(r, -0.5);
  }
  (void)it->ExpectedSecondDerivative(0.25);
  (void)it->Describe();
  (void)it->CheckText();
}

void LoadQuadrecord(std::span<const std::uint8_t> bytes) {
  qv::CQuadrecord q;
  qv::ArchiveReader in(bytes);
  try {
    q.Serialize(in);
  } catch (const qv::ArchiveError&) {
    return;
  }
  if (q.GetPoints() < 2 || q.GetPoints() > 1000 || q.GetColumns().GetCount() != q.GetPoints()) {
    std::abort();
  }
  for (const double x : {-1e300, -4.0, 0.0, 3.5, 1e300}) {
    const int i = q.GetPointIndex(x);
    if (i < 0 || i >= q.GetPoints()) std::abort();
  }
}

void LoadSubtest(std::span<const std::uint8_t> bytes) {
  qv::CSubtest s;
  qv::ArchiveReader in(bytes);
  try {
    s.Serialize(in);
  } catch (const qv::ArchiveError&) {
    return;
  }
  (void)s.CheckLines();
  (void)s.GetDescription();
}

void LoadSettings(std::span<const std::uint8_t> bytes) {
  qv::CSubtestSettings settings;
  qv::ArchiveReader in(bytes);
  try {
    settings.Load(in);
  } catch (const qv::ArchiveError&) {
    return;
  }
  if (settings.points < 2 || settings.points > 1000) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::span<const std::uint8_t> bytes(data + 1, size - 1);
  const int which = data[0] % 10;
  if (which < 7) LoadItem(which, bytes);
  else if (which == 7) LoadQuadrecord(bytes);
  else if (which == 8) LoadSubtest(bytes);
  else LoadSettings(bytes);
  return 0;
}
