/*
 * Estimates the correlation of two latent abilities with known variances by summing each record's
 * point likelihoods over a two-dimensional grid under a bivariate normal density. A pass begins in
 * BeginIteration, which brings rho back into range and rebuilds the constants and exponential
 * tables that depend on it; rows evaluated before that would use the old rho. EvaluateRecords then
 * takes a range of rows through EvaluateRow and adds up log likelihoods, scores and squared
 * scores. EvaluateRow tries ready-made tables for a shared centre, then a factored form, then
 * logarithms pair by pair. The group models replace each record's centre by its group's means, and
 * the tabulated ones also give each group its own variances.
 */
#include "procedures/mml/MmlCorrelationModel.h"

#include <algorithm>
#include <cfloat>
#include <cstddef>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <utility>

#include "data/database/EADDatabase.h"
#include "data/database/Varcoder.h"
#include "estimation/spec/ParamInputSpec.h"
#include "numerics/Exceptions.h"

namespace qv {

namespace texts = mmlcorrelation_texts;

namespace {

// The cross table is used while its entries stay within e^±kCrossLimit, and a record's
// scaled sum while it stays in [kTinySum, kHugeSum]; outside, the record is summed pair
// by pair in logarithms.
constexpr double kCrossLimit = 300.0;
// Both bounds stay well inside the range of a double, about 1e-308 to 1e308, so the logarithm of
// the sum and the division by it keep full precision.
constexpr double kTinySum = 1e-250;
constexpr double kHugeSum = 1e250;

// Zero is a valid likelihood. Negative values, NaN, infinity and DBL_MAX itself are not. AllPoints
// applies the same rule to whole arrays.
inline bool IsPoint(double p) { return p >= 0.0 && p < DBL_MAX && !std::isnan(p); }

// The three table products of a record, y_k = T w_k (k = 0, 1, 2), are nearly all of a
// pass's arithmetic. They run four rows at once: Quad where the processor has 256-bit
// registers, PairQuad (two 128-bit halves) elsewhere. Every row's sum is still its own
// and still taken in increasing column order, and nothing is fused into a multiply-add,
// so both give the bits the plain loops give.
typedef double Pair __attribute__((vector_size(2 * sizeof(double))));
typedef double Quad __attribute__((vector_size(4 * sizeof(double))));
// Lanes 0 and 1 are in low, lanes 2 and 3 in high, so both vector types present the same four rows
// in the same order.
struct PairQuad {
  Pair low;
  Pair high;
};
// Tables are padded to a multiple of this many rows; the loops below load whole groups of four and
// have no scalar tail.
constexpr std::size_t kLanes = 4;

// Copying through memcpy allows any alignment of the source. The forced inlining matters too:
// these helpers must end up inside the function that carries the avx2 target, so that Quad
// arithmetic is compiled for that instruction set.
[[gnu::always_inline]] inline void Load(Quad& v, const double* a) { std::memcpy(&v, a, sizeof v); }
[[gnu::always_inline]] inline void Load(PairQuad& v, const double* a) {
  std::memcpy(&v.low, a, sizeof v.low);
  std::memcpy(&v.high, a + 2, sizeof v.high);
}
[[gnu::always_inline]] inline void Store(double* a, const Quad& v) { std::memcpy(a, &v, sizeof v); }
[[gnu::always_inline]] inline void Store(double* a, const PairQuad& v) {
  std::memcpy(a, &v.low, sizeof v.low);
  std::memcpy(a + 2, &v.high, sizeof v.high);
}
[[gnu::always_inline]] inline void Zero(Quad& v) { v = Quad{0.0, 0.0, 0.0, 0.0}; }
[[gnu::always_inline]] inline void Zero(PairQuad& v) { v.low = v.high = Pair{0.0, 0.0}; }
// acc += t * w, element by element.
[[gnu::always_inline]] inline void AddProduct(Quad& acc, const Quad& t, double w) { acc += t * w; }
[[gnu::always_inline]] inline void AddProduct(PairQuad& acc, const PairQuad& t, double w) {
  acc.low += t.low * w;
  acc.high += t.high * w;
}

// y_k[i] = Σ_j table[j rows + i] w_k[j] for i < rows (a multiple of kLanes), j < columns.
// Eight rows at a time keep six sums in registers, enough to hide the adder's latency.
template <class V>
[[gnu::always_inline]] inline void TableProductsBody(const double* table, std::size_t rows, std::size_t columns,
                                                     const double* w0, const double* w1, const double* w2,
                                                     double* y0, double* y1, double* y2) {
  // With 12 rows the first loop handles rows 0 to 7 and the second rows 8 to 11. The outputs need
  // room for the padded number of rows, not just for the grid's points.
  std::size_t i = 0;
  for (; i + 2 * kLanes <= rows; i += 2 * kLanes) {
    V a0, a1, a2, b0, b1, b2;
    Zero(a0), Zero(a1), Zero(a2), Zero(b0), Zero(b1), Zero(b2);
    // The table is stored column by column, so stepping by rows moves to the same block of rows in
    // the next column.
    const double* t = table + i;
    for (std::size_t j = 0; j < columns; ++j, t += rows) {
      V ta, tb;
      Load(ta, t);
      Load(tb, t + kLanes);
      AddProduct(a0, ta, w0[j]);
      AddProduct(b0, tb, w0[j]);
      AddProduct(a1, ta, w1[j]);
      AddProduct(b1, tb, w1[j]);
      AddProduct(a2, ta, w2[j]);
      AddProduct(b2, tb, w2[j]);
    }
    Store(y0 + i, a0), Store(y0 + i + kLanes, b0);
    Store(y1 + i, a1), Store(y1 + i + kLanes, b1);
    Store(y2 + i, a2), Store(y2 + i + kLanes, b2);
  }
  // Relies on rows being a multiple of four; otherwise the last load would run into the next
  // column or past the table.
  for (; i < rows; i += kLanes) {
    V a0, a1, a2;
    Zero(a0), Zero(a1), Zero(a2);
    const double* t = table + i;
    for (std::size_t j = 0; j < columns; ++j, t += rows) {
      V ta;
      Load(ta, t);
      AddProduct(a0, ta, w0[j]);
      AddProduct(a1, ta, w1[j]);
      AddProduct(a2, ta, w2[j]);
    }
    Store(y0 + i, a0);
    Store(y1 + i, a1);
    Store(y2 + i, a2);
  }
}

[[gnu::always_inline]] inline double Lane(const Quad& v, int k) { return v[k]; }
// Lane 3, for example, is high[1].
[[gnu::always_inline]] inline double Lane(const PairQuad& v, int k) { return k < 2 ? v.low[k] : v.high[k - 2]; }
[[gnu::always_inline]] inline void AddProduct(Quad& acc, const Quad& a, const Quad& b) { acc += a * b; }
[[gnu::always_inline]] inline void AddProduct(PairQuad& acc, const PairQuad& a, const PairQuad& b) {
  acc.low += a.low * b.low;
  acc.high += a.high * b.high;
}

// s0 = Σ_i l[i] Σ_j t0[j rows + i] w[j] and s1 the same with t1, for i < rows (l holds
// rows entries, zero past the grid). Each row's inner sum is taken in increasing j, as
// above, twelve rows at a time, so that six sums hide the adder's latency. The rows'
// terms go into twelve running sums by their place in a block of twelve (blocks in
// increasing i; a last block of four uses the first four), which are added one after
// another at the end. The order is fixed, so it is the same for both instruction sets
// and every thread count.
template <class V>
[[gnu::always_inline]] inline void TwoTableSumsBody(const double* t0, const double* t1, std::size_t rows,
                                                    std::size_t columns, const double* w, const double* l,
                                                    double& s0, double& s1) {
  V f0, f1, g0, g1, h0, h1;  // the running sums of a block's first, second and third four rows
  Zero(f0), Zero(f1), Zero(g0), Zero(g1), Zero(h0), Zero(h1);
  std::size_t i = 0;
  // With 16 rows, rows 0 to 11 go through this loop and rows 12 to 15 through the one below, where
  // they are added to f0 and f1.
  for (; i + 3 * kLanes <= rows; i += 3 * kLanes) {
    V a0, a1, b0, b1, c0, c1;
    Zero(a0), Zero(a1), Zero(b0), Zero(b1), Zero(c0), Zero(c1);
    const double* p = t0 + i;
    const double* q = t1 + i;
    for (std::size_t j = 0; j < columns; ++j, p += rows, q += rows) {
      V pa, pb, pc, qa, qb, qc;
      Load(pa, p);
      Load(pb, p + kLanes);
      Load(pc, p + 2 * kLanes);
      Load(qa, q);
      Load(qb, q + kLanes);
      Load(qc, q + 2 * kLanes);
      AddProduct(a0, pa, w[j]);
      AddProduct(b0, pb, w[j]);
      AddProduct(c0, pc, w[j]);
      AddProduct(a1, qa, w[j]);
      AddProduct(b1, qb, w[j]);
      AddProduct(c1, qc, w[j]);
    }
    // The row likelihoods are applied once to each finished inner sum, not inside the column loop.
    // Padded rows meet a zero here and add nothing.
    V la, lb, lc;
    Load(la, l + i);
    Load(lb, l + i + kLanes);
    Load(lc, l + i + 2 * kLanes);
    AddProduct(f0, a0, la);
    AddProduct(g0, b0, lb);
    AddProduct(h0, c0, lc);
    AddProduct(f1, a1, la);
    AddProduct(g1, b1, lb);
    AddProduct(h1, c1, lc);
  }
  for (; i < rows; i += kLanes) {
    V a0, a1;
    Zero(a0), Zero(a1);
    const double* p = t0 + i;
    const double* q = t1 + i;
    for (std::size_t j = 0; j < columns; ++j, p += rows, q += rows) {
      V pa, qa;
      Load(pa, p);
      Load(qa, q);
      AddProduct(a0, pa, w[j]);
      AddProduct(a1, qa, w[j]);
    }
    V la;
    Load(la, l + i);
    AddProduct(f0, a0, la);
    AddProduct(f1, a1, la);
  }
  // Floating-point addition depends on its order, so the twelve running sums are always added in
  // the same sequence: f, g, h, and lanes 0 to 3 within each.
  s0 = 0.0;
  s1 = 0.0;
  for (const V* part : {&f0, &g0, &h0})
    for (int k = 0; k < static_cast<int>(kLanes); ++k) s0 += Lane(*part, k);
  for (const V* part : {&f1, &g1, &h1})
    for (int k = 0; k < static_cast<int>(kLanes); ++k) s1 += Lane(*part, k);
}

void TwoTableSumsBaseline(const double* t0, const double* t1, std::size_t rows, std::size_t columns, const double* w,
                          const double* l, double& s0, double& s1) {
  TwoTableSumsBody<PairQuad>(t0, t1, rows, columns, w, l, s0, s1);
}

void TableProductsBaseline(const double* table, std::size_t rows, std::size_t columns, const double* w0,
                           const double* w1, const double* w2, double* y0, double* y1, double* y2) {
  TableProductsBody<PairQuad>(table, rows, columns, w0, w1, w2, y0, y1, y2);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// Only the functions with this attribute are compiled for AVX2. They may be entered only after
// ProcessorHasWideVectors has said yes, because another processor would stop on an illegal
// instruction.
[[gnu::target("avx2")]] void TableProductsWide(const double* table, std::size_t rows, std::size_t columns,
                                               const double* w0, const double* w1, const double* w2, double* y0,
                                               double* y1, double* y2) {
  TableProductsBody<Quad>(table, rows, columns, w0, w1, w2, y0, y1, y2);
}
[[gnu::target("avx2")]] void TwoTableSumsWide(const double* t0, const double* t1, std::size_t rows,
                                              std::size_t columns, const double* w, const double* l, double& s0,
                                              double& s1) {
  TwoTableSumsBody<Quad>(t0, t1, rows, columns, w, l, s0, s1);
}
bool ProcessorHasWideVectors() {
  // Initialising explicitly makes the query valid even when it is made during static
  // initialisation.
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}
#else
// On other platforms the wide versions just forward to the baseline, so the dispatching code can
// be the same everywhere.
void TableProductsWide(const double* table, std::size_t rows, std::size_t columns, const double* w0,
                       const double* w1, const double* w2, double* y0, double* y1, double* y2) {
  TableProductsBaseline(table, rows, columns, w0, w1, w2, y0, y1, y2);
}
void TwoTableSumsWide(const double* t0, const double* t1, std::size_t rows, std::size_t columns, const double* w,
                      const double* l, double& s0, double& s1) {
  TwoTableSumsBaseline(t0, t1, rows, columns, w, l, s0, s1);
}
bool ProcessorHasWideVectors() { return false; }
#endif

void TwoTableSums(const double* t0, const double* t1, std::size_t rows, std::size_t columns, const double* w,
                  const double* l, double& s0, double& s1) {
  // The processor is asked once, on the first call; initialisation of a local static is
  // thread-safe, so concurrent first calls are fine.
  static const bool wide = ProcessorHasWideVectors();
  if (wide)
    TwoTableSumsWide(t0, t1, rows, columns, w, l, s0, s1);
  else
    TwoTableSumsBaseline(t0, t1, rows, columns, w, l, s0, s1);
}

// Whether every point likelihood is usable (IsPoint), without a branch per point.
bool AllPoints(const double* l, std::size_t n) {
  // A vector comparison gives all ones in a lane that passes and zero in one that fails. And-ing
  // the results keeps a lane nonzero only while each of its points has passed.
  typedef long long Mask __attribute__((vector_size(2 * sizeof(long long))));
  const Pair zero = {0.0, 0.0};
  const Pair huge = {DBL_MAX, DBL_MAX};
  Mask usable = {-1, -1};
  std::size_t i = 0;
  for (; i + 2 <= n; i += 2) {
    Pair x;
    std::memcpy(&x, l + i, sizeof x);
    usable &= (x >= zero) & (x < huge);  // false for a NaN
  }
  bool rest = true;
  // Handles the last point of an odd count with the same rule. An empty array counts as usable.
  for (; i < n; ++i) rest &= l[i] >= 0.0 && l[i] < DBL_MAX;
  return rest && usable[0] != 0 && usable[1] != 0;
}

// out[i] = a[i] b[i], two at a time.
void Multiply(const double* a, const double* b, double* out, std::size_t n) {
  std::size_t i = 0;
  for (; i + 2 <= n; i += 2) {
    Pair x, y;
    std::memcpy(&x, a + i, sizeof x);
    std::memcpy(&y, b + i, sizeof y);
    x *= y;
    std::memcpy(out + i, &x, sizeof x);
  }
  for (; i < n; ++i) out[i] = a[i] * b[i];
}

// The four sums of a record over its first points, each in increasing i:
//   s0 = Σ u y0, s12 = Σ u z1 y1, s11 = Σ u z1 z1 y0, s22 = Σ u y2,
// with the products formed two points at a time.
void RecordSums(const double* u, const double* z1, const double* y0, const double* y1, const double* y2,
                std::size_t n, double& s0, double& s11, double& s12, double& s22) {
  // The sums are added to, not set, so the caller must start them at zero.
  std::size_t i = 0;
  for (; i + 2 <= n; i += 2) {
    Pair uu, zz, a0, a1, a2;
    std::memcpy(&uu, u + i, sizeof uu);
    std::memcpy(&zz, z1 + i, sizeof zz);
    std::memcpy(&a0, y0 + i, sizeof a0);
    std::memcpy(&a1, y1 + i, sizeof a1);
    std::memcpy(&a2, y2 + i, sizeof a2);
    const Pair uz = uu * zz;
    const Pair p0 = uu * a0;
    const Pair p12 = uz * a1;
    // Multiplies in the same order as the loop for the last odd point, ((u z1) z1) y0, and the
    // lanes are then added one at a time, so pairing the points does not change the rounding.
    const Pair p11 = uz * zz * a0;
    const Pair p22 = uu * a2;
    for (int k = 0; k < 2; ++k) {
      s0 += p0[k];
      s12 += p12[k];
      s11 += p11[k];
      s22 += p22[k];
    }
  }
  for (; i < n; ++i) {
    s0 += u[i] * y0[i];
    s12 += u[i] * z1[i] * y1[i];
    s11 += u[i] * z1[i] * z1[i] * y0[i];
    s22 += u[i] * y2[i];
  }
}

void TableProducts(const double* table, std::size_t rows, std::size_t columns, const double* w0, const double* w1,
                   const double* w2, double* y0, double* y1, double* y2) {
  static const bool wide = ProcessorHasWideVectors();
  if (wide)
    TableProductsWide(table, rows, columns, w0, w1, w2, y0, y1, y2);
  else
    TableProductsBaseline(table, rows, columns, w0, w1, w2, y0, y1, y2);
}

// The format must take exactly one floating-point value. Text beyond 63 characters is cut off.
std::string FormatRho(const char* format, double rho) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, rho);
  return buffer;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// MmlCorrelationModel

MmlCorrelationModel::MmlCorrelationModel(std::unique_ptr<ModelSpec> spec, double tau1, double tau2,
                                         RunStatusBlock* status)
    : StatModel(std::move(spec), status), tau1_(tau1), tau2_(tau2), statusBlock_(&GetStatusBlock()) {
  if (ModelSpec* s = GetModelSpec(); s != nullptr) {
    s->TypeCode = texts::kTypeCode;
    s->SetLongName(texts::kLongName);
    s->SetShortName(texts::kShortName);
  }
  AddCommand(texts::kPosteriorsCommand, texts::kPosteriors);
}

MmlCorrelationModel::~MmlCorrelationModel() = default;

// This model offers no table of results; callers get the base table emptied and read the estimate
// through GetCorrelation.
Table& MmlCorrelationModel::GetResultTable() {
  Table& table = StatModel::GetResultTable();
  table.Reset();
  return table;
}

// The posteriors command puts its result into a new database variable, so the table it returns
// stays empty.
Table& MmlCorrelationModel::GetCommandResult(int id) {
  Table& table = StatModel::GetResultTable();
  table.Reset();
  if (id == texts::kPosteriorsCommand) {
    WritePosteriorCovariance();
    return table;
  }
  return StatModel::GetCommandResult(id);
}

// Adds a variable holding, for each record, the posterior covariance of the two abilities: E[t1
// t2] - E[t1] E[t2] over the grid, weighted by both point likelihoods and the bivariate normal
// density at the estimated rho. The record's two model variables are its centres. Returns 0 when
// done, -1 when a precondition is missing and 2 after an abort. Records that cannot be evaluated
// are skipped and get no value from this method.
int MmlCorrelationModel::WritePosteriorCovariance() {
  ModelSpec& spec = *GetModelSpec();
  CEADDatabase* db = spec.GetDatabase();
  if (db == nullptr || spec.Quadrecords.size() < 2 || spec.ModelVariables.GetCount() < 2 || !HasResults() ||
      GetTheta().GetRowCount() < 1 || IsFailed())
    return -1;
  const std::string name = db->MakeUniqueVariableName(texts::kPosteriorCovarianceBase);
  if (db->FindVariable(name) >= 0) return -1;
  const int index = db->AddNewVariable(name, texts::kPosteriorCovarianceLabel, 'D', 0, true);
  if (index < 0) return -1;
  // The point likelihoods may have been dropped since the run.
  if (!db->FindMatchingQuadrature(spec)) {
    // The quadrature is rebuilt only when no stored one matches. An error ends the method here
    // only if it leaves an abort code; otherwise the checks on the slots below decide.
    if (db->SetUpQuadrature(spec) != 0 || !db->GetLastError().empty()) {
      if (!db->GetLastError().empty()) {
        SetAbortStatus(db->GetLastError());
        db->ClearLastError();
      }
      if (GetAbortCode() != 0) {
        SetRunState(1);
        return 2;
      }
    }
  }
  // Read after any rebuild, which may change the current slots.
  const CQuadrecord* slots[2] = {db->GetQuadratureSlot(db->GetCurrentSlot(0)),
                                 db->GetQuadratureSlot(db->GetCurrentSlot(1))};
  std::vector<double> t[2];
  for (int d = 0; d < 2; ++d) {
    const CQuadrecord& grid = spec.Quadrecords[static_cast<std::size_t>(d)];
    const int q = grid.GetPoints();
    // At least two points are required because the spacing divides by q - 1. With minimum -4,
    // range 8 and 41 points, point 10 lies at -4 + 8 * 10 / 40 = -2.
    if (slots[d] == nullptr || q < 2 || slots[d]->GetColumns().GetCount() < q) return -1;
    for (int i = 0; i < q; ++i) t[d].push_back(grid.GetMinimum() + grid.GetRange() * i / (q - 1));
  }
  const double rho = GetTheta().At(0, 0);
  const double s1 = std::sqrt(tau1_), s2 = std::sqrt(tau2_);
  // This is the factor of the quadratic form in the normal exponent: rho = 0.6 gives 0.5 / 0.64 =
  // 0.78125. A rho of 1 or more in size makes it infinite or negative, and the next line gives up.
  const double c = 0.5 / (1.0 - rho * rho);
  if (!std::isfinite(c) || !(c > 0.0)) return -1;
  const auto q1 = t[0].size(), q2 = t[1].size();
  std::vector<double> logL1(q1), logL2(q2), z1(q1), z2(q2);
  for (std::int64_t r = 0; r < db->GetRecordCount(); ++r) {
    const auto ur = static_cast<std::size_t>(r);
    // When marks exist, a record beyond the end of the marks counts as not valid.
    if (spec.HasMarks() && (ur >= spec.ValidMarks.GetSize() || !spec.ValidMarks.Test(ur))) continue;
    const double x1 = db->GetValue(r, spec.ModelVariables[0]);
    const double x2 = db->GetValue(r, spec.ModelVariables[1]);
    // Written as a negated comparison so that NaN is rejected along with infinities and DBL_MAX.
    if (!(std::abs(x1) < DBL_MAX) || !(std::abs(x2) < DBL_MAX)) continue;
    bool usable = true;
    for (std::size_t i = 0; i < q1; ++i) {
      const double l = db->GetValue(r, slots[0]->GetColumns()[static_cast<int>(i)]);
      usable = usable && IsPoint(l);
      // A zero likelihood becomes minus infinity, and its weight then comes out as exactly zero in
      // the second pass.
      logL1[i] = l > 0.0 ? std::log(l) : -std::numeric_limits<double>::infinity();
      z1[i] = (t[0][i] - x1) / s1;
    }
    for (std::size_t j = 0; j < q2; ++j) {
      const double l = db->GetValue(r, slots[1]->GetColumns()[static_cast<int>(j)]);
      usable = usable && IsPoint(l);
      logL2[j] = l > 0.0 ? std::log(l) : -std::numeric_limits<double>::infinity();
      z2[j] = (t[1][j] - x2) / s2;
    }
    if (!usable) continue;
    // Weights scaled by the largest, so that no record underflows.
    double largest = -std::numeric_limits<double>::infinity();
    // This first pass only finds the largest exponent. The second subtracts it, so the biggest
    // term is exp(0) = 1 and the divisor w cannot be zero.
    for (std::size_t i = 0; i < q1; ++i)
      for (std::size_t j = 0; j < q2; ++j)
        largest = std::max(largest, logL1[i] + logL2[j] -
                                        c * (z1[i] * z1[i] - 2.0 * rho * z1[i] * z2[j] + z2[j] * z2[j]));
    // Every pair had zero likelihood, so the record has no posterior.
    if (!std::isfinite(largest)) continue;
    double w = 0.0, e1 = 0.0, e2 = 0.0, e12 = 0.0;
    for (std::size_t i = 0; i < q1; ++i)
      for (std::size_t j = 0; j < q2; ++j) {
        const double v = std::exp(logL1[i] + logL2[j] -
                                  c * (z1[i] * z1[i] - 2.0 * rho * z1[i] * z2[j] + z2[j] * z2[j]) - largest);
        w += v;
        e1 += v * t[0][i];
        e2 += v * t[1][j];
        e12 += v * t[0][i] * t[1][j];
      }
    // Dividing by w removes the common scale, which is why the density's normaliser is not needed.
    // With E[t1 t2] = 0.5 and means 0.6 and 0.4, the value is 0.5 - 0.24 = 0.26.
    db->SetValue(r, index, e12 / w - (e1 / w) * (e2 / w));
  }
  return 0;
}

void MmlCorrelationModel::GetParamInputSpec(ParamInputSpec& launch) {
  launch.IndependentList = 0x4D;
  launch.DependentList = 0x95;
  launch.DesignLists = 0x1;
  launch.ConstantOption = 0x0;
  launch.CutScores = 0x0;
  launch.OptimizationSettings = 0x1;
  launch.StartValuesButton = 0x0;
  launch.ByList = 0x0;
  launch.ReplicateList = 0x0;
  launch.TooFewCasesChoice = 0x0;
}

// TermCount is 1 for the single rho. MmlTabCorrelationModel replaces it with the number of groups.
void MmlCorrelationModel::PrepareSpecification() {
  ModelSpec& spec = *GetModelSpec();
  spec.NoConstant = 1;
  spec.ParameterCount = static_cast<std::int16_t>(spec.ModelVariables.GetCount());
  spec.TermCount = 1;
}

// Fixes the layout of a gathered row: the likelihoods of the first grid, those of the second, then
// the model variables. RecordCentre, EvaluateOne and AssignGroups all compute offsets from it.
// With 41 points in each grid, the first model variable is at position 82.
void MmlCorrelationModel::GatherColumns(std::vector<int>& columns) const {
  columns.clear();
  const ModelSpec* spec = GetModelSpec();
  if (spec == nullptr || spec->GetDatabase() == nullptr || spec->Quadrecords.size() < 2) return;
  const CEADDatabase* db = spec->GetDatabase();
  for (int d = 0; d < 2; ++d) {
    const CQuadrecord* slot = db->GetQuadratureSlot(db->GetCurrentSlot(d));
    const int points = spec->Quadrecords[static_cast<std::size_t>(d)].GetPoints();
    for (int q = 0; q < points; ++q)
      columns.push_back(slot != nullptr && q < slot->GetColumns().GetCount() ? slot->GetColumns()[q] : -1);
  }
  for (int k = 0; k < spec->ModelVariables.GetCount(); ++k) columns.push_back(spec->ModelVariables[k]);
}

// Checks everything the row evaluation takes for granted and then lays out the points. Each failed
// check here leaves a message in the status and returns kSetUpFailedCode.
std::int16_t MmlCorrelationModel::InitEstimation() {
  const std::int16_t rc = StatModel::InitEstimation();
  if (rc != 0) return rc;
  const ModelSpec& spec = *GetModelSpec();
  const CEADDatabase* db = spec.GetDatabase();
  bool usable = db != nullptr && spec.Quadrecords.size() >= 2;
  for (int d = 0; usable && d < 2; ++d) {
    const CQuadrecord& grid = spec.Quadrecords[static_cast<std::size_t>(d)];
    const CQuadrecord* slot = db->GetQuadratureSlot(db->GetCurrentSlot(d));
    // Two points and a positive range guarantee a positive spacing, which MakeConstants takes from
    // the first two points.
    usable = grid.GetPoints() >= 2 && grid.GetRange() > 0.0 && slot != nullptr &&
             slot->GetColumns().GetCount() >= grid.GetPoints();
  }
  // RequiresCentres is overridden: this model needs two variables as centres, the group models
  // need a mean for every group.
  if (!usable || !RequiresCentres()) {
    SetStatus(texts::kNeedsTwoGrids, 1);
    return MmlCorrelationModel::kSetUpFailedCode;
  }
  // The negated comparisons also reject NaN. The tabulated models pass 1.0 for both variances to
  // get through here and check their own per group.
  if (!(tau1_ > 0.0) || !(tau2_ > 0.0) || !std::isfinite(tau1_) || !std::isfinite(tau2_)) {
    SetStatus(texts::kBadVariances, 1);
    return MmlCorrelationModel::kSetUpFailedCode;
  }
  const CQuadrecord& g1 = spec.Quadrecords[0];
  const CQuadrecord& g2 = spec.Quadrecords[1];
  q1_ = g1.GetPoints();
  q2_ = g2.GetPoints();
  points1_.resize(static_cast<std::size_t>(q1_));
  points2_.resize(static_cast<std::size_t>(q2_));
  // Equal spacing is more than convenience: the cross table in MakeConstants is valid only because
  // a point is a linear function of its index.
  for (int i = 0; i < q1_; ++i) points1_[static_cast<std::size_t>(i)] = g1.GetMinimum() + g1.GetRange() * i / (q1_ - 1);
  for (int j = 0; j < q2_; ++j) points2_[static_cast<std::size_t>(j)] = g2.GetMinimum() + g2.GetRange() * j / (q2_ - 1);
  previousRho_ = 0.0;
  constants_ = PassConstants{};
  return 0;
}

bool MmlCorrelationModel::RequiresCentres() const { return GetModelSpec()->ModelVariables.GetCount() >= 2; }

void MmlCorrelationModel::FreeEstimation() {
  points1_.clear();
  points2_.clear();
  constants_ = PassConstants{};
  StatModel::FreeEstimation();
}

// Row evaluation is const and cannot call the model's own SetStatus, so it reports through the
// pointer kept at construction.
void MmlCorrelationModel::SetStatusFromConst(std::string_view text) const { statusBlock_->SetStatus(text, 1); }

// Folds a step that overshot the boundary back inside: 1.1 becomes 0.9 and -1.25 becomes -0.75.
// One fold is enough for sizes up to 3; a rho still outside makes EvaluateRow return NaN. Exactly
// 1 or -1 is left as it is.
double MmlCorrelationModel::Reflect(double rho) {
  if (rho > 1.0) return 2.0 - rho;
  if (rho < -1.0) return -2.0 - rho;
  return rho;
}

// Prepares what depends on rho and the variances but on no record. The normal exponent -c (z1² - 2
// rho z1 z2 + z2²) is split into -c z1² - c z2² + k z1 z2, with k = 2 c rho. For rho = 0.6, c is
// 0.78125 and k is 0.9375.
void MmlCorrelationModel::MakeConstants(PassConstants& pc, double rho, double tau1, double tau2) const {
  pc.rho = rho;
  pc.tau1 = tau1;
  pc.tau2 = tau2;
  pc.s1 = std::sqrt(tau1);
  pc.s2 = std::sqrt(tau2);
  const double oneMinus = 1.0 - rho * rho;
  pc.c = 0.5 / oneMinus;
  pc.k = rho / oneMinus;
  // Half the logarithm of the covariance matrix's determinant. The factor 2 pi is not included.
  pc.logNorm = 0.5 * std::log(tau1 * tau2 * oneMinus);
  const double alpha = (points1_[1] - points1_[0]) / pc.s1;
  const double beta = (points2_[1] - points2_[0]) / pc.s2;
  const double m1 = 0.5 * (q1_ - 1);
  const double m2 = 0.5 * (q2_ - 1);
  // With z1 = a + alpha (i - m1) and z2 = b + beta (j - m2), the product k z1 z2 falls into a
  // constant, a term in i, a term in j and kab (i - m1)(j - m2). Only the last mixes the indices,
  // and it does not depend on the record's centre, so its exponentials can be tabulated once.
  const double kab = pc.k * alpha * beta;
  // The largest exponent is at a corner of the grid. For two grids of 41 points spaced 0.2 with
  // unit variances, rho = 0.6 gives 0.0375 * 20 * 20 = 15 and the table is used; rho = 0.99 gives
  // about 796 and rows go pair by pair. At rho = 1 or -1 the first test fails.
  pc.factored = oneMinus > 0.0 && std::isfinite(kab) && std::abs(kab) * m1 * m2 <= kCrossLimit;
  pc.cross.clear();
  pc.rows = 0;
  if (!pc.factored) return;
  // Rounds up to a multiple of four, for example 41 points to 44 rows. The padding rows stay zero
  // and each column j is contiguous, as the vector loops expect.
  pc.rows = (static_cast<std::size_t>(q1_) + kLanes - 1) / kLanes * kLanes;
  pc.cross.assign(pc.rows * static_cast<std::size_t>(q2_), 0.0);
  for (int i = 0; i < q1_; ++i)
    for (int j = 0; j < q2_; ++j)
      pc.cross[static_cast<std::size_t>(j) * pc.rows + static_cast<std::size_t>(i)] =
          std::exp(kab * (i - m1) * (j - m2));
}

// Works out, for one centre, the table of density weights and the table of weights times the
// score's numerator. A row that shares the centre then needs only its own likelihoods. usable
// becomes true at the very end; z1 and z2 are filled even when it stays false, because EvaluateRow
// uses them on its other paths.
void MmlCorrelationModel::MakeCentreTerms(const PassConstants& pc, double x1, double x2, CentreTerms& terms) const {
  const auto u1 = static_cast<std::size_t>(q1_);
  const auto u2 = static_cast<std::size_t>(q2_);
  terms.usable = false;
  terms.z1.resize(u1);
  terms.z2.resize(u2);
  // The same expressions, in the same order, as a row that works them out itself.
  for (std::size_t i = 0; i < u1; ++i) terms.z1[i] = (points1_[i] - x1) / pc.s1;
  for (std::size_t j = 0; j < u2; ++j) terms.z2[j] = (points2_[j] - x2) / pc.s2;
  if (!pc.factored || !std::isfinite(x1) || !std::isfinite(x2)) return;
  const double m1 = 0.5 * (q1_ - 1);
  const double m2 = 0.5 * (q2_ - 1);
  const double alpha = (points1_[1] - points1_[0]) / pc.s1;
  const double beta = (points2_[1] - points2_[0]) / pc.s2;
  const double a = (points1_[0] - x1) / pc.s1 + alpha * m1;
  const double b = (points2_[0] - x2) / pc.s2 + beta * m2;
  std::vector<double> u(u1), v(u2);
  double uMax = -std::numeric_limits<double>::infinity();
  double vMax = uMax;
  for (std::size_t i = 0; i < u1; ++i) {
    // u collects every part of the exponent that depends on i alone: the square and the share of k
    // z1 z2 left out of the cross table. v does the same for j, and the remaining constant k a b
    // goes into logScale.
    u[i] = -pc.c * terms.z1[i] * terms.z1[i] + pc.k * b * alpha * (static_cast<double>(i) - m1);
    uMax = std::max(uMax, u[i]);
  }
  for (std::size_t j = 0; j < u2; ++j) {
    v[j] = -pc.c * terms.z2[j] * terms.z2[j] + pc.k * a * beta * (static_cast<double>(j) - m2);
    vMax = std::max(vMax, v[j]);
  }
  if (!std::isfinite(uMax) || !std::isfinite(vMax)) return;
  // Subtracting the maximum makes the largest factor 1, so nothing overflows. What was subtracted
  // is restored through logScale.
  for (std::size_t i = 0; i < u1; ++i) u[i] = std::exp(u[i] - uMax);
  for (std::size_t j = 0; j < u2; ++j) v[j] = std::exp(v[j] - vMax);
  terms.logScale = uMax + vMax + pc.k * a * b;
  const double rho = pc.rho;
  // The derivative of the log density with respect to rho is (rho (1 - rho²) + (1 + rho²) z1 z2 -
  // rho (z1² + z2²)) / (1 - rho²)². The table holds the numerator and EvaluateRow divides. At rho
  // = 0.5 and z1 = z2 = 1 it is 0.375 + 1.25 - 1 = 0.625, which over 0.5625 gives 1.11.
  const double constant = rho * (1.0 - rho * rho);
  const double cross = 1.0 + rho * rho;
  terms.weight.assign(pc.cross.size(), 0.0);
  terms.scoreWeight.assign(pc.cross.size(), 0.0);
  for (std::size_t j = 0; j < u2; ++j) {
    const double zj = terms.z2[j];
    for (std::size_t i = 0; i < u1; ++i) {
      const std::size_t at = j * pc.rows + i;
      const double zi = terms.z1[i];
      const double w = u[i] * v[j] * pc.cross[at];
      terms.weight[at] = w;
      terms.scoreWeight[at] = w * (constant + cross * zi * zj - rho * (zi * zi + zj * zj));
    }
  }
  terms.usable = true;
}

std::int16_t MmlCorrelationModel::PreparePass() {
  MakeConstants(constants_, GetTheta().At(0, 0), tau1_, tau2_);
  return 0;
}

// Starts a pass: it reports progress, folds rho into range and rebuilds the constants. Status text
// that is still waiting is kept in front of the progress text, cut to 99 characters.
std::int16_t MmlCorrelationModel::BeginIteration() {
  std::string pending;
  TakeStatus(pending);
  if (pending.size() > 99) pending.resize(99);
  // Shows the rho used in the previous pass, or 0 on the first, since previousRho_ is updated only
  // below.
  SetStatus(pending + FormatRho(texts::kRhoStatus, previousRho_), 0);
  Matrix& theta = Theta();
  // The folded value is written back to theta, so the optimiser continues from the rho that was
  // really evaluated.
  theta.At(0, 0) = Reflect(theta.At(0, 0));
  previousRho_ = theta.At(0, 0);
  return PreparePass();
}

void MmlCorrelationModel::SetStartValues() { Theta().At(0, 0) = 0.8; }

std::string MmlCorrelationModel::NewParameterLabel(int i) {
  if (i == 0 && GetParameterCount() == 1) return "rho";
  return StatModel::NewParameterLabel(i);
}

// The two model variables follow the likelihoods in the gathered row. When the composite
// regression runs this model they are the two predicted values, so each record has a centre of its
// own.
void MmlCorrelationModel::RecordCentre(std::int64_t row, double& x1, double& x2) const {
  const double* values = Gathered().Row(row) + q1_ + q2_;
  x1 = values[0];
  x2 = values[1];
}

// One group for all rows makes the ordering step in EvaluateRecords leave the rows as they are.
int MmlCorrelationModel::RowGroup(std::int64_t) const { return 0; }

// Computes one record's log likelihood and its derivative with respect to rho. A record with bad
// likelihoods, a bad centre or no pair of positive points returns kRecordNotUsableCode; a result
// that is not finite returns 0 with logL as NaN. Each faster path is given up when its sum leaves
// the range where it is accurate. work is scratch space that can be reused from row to row.
std::int16_t MmlCorrelationModel::EvaluateRow(const PassConstants& pc, const double* l1, const double* l2, double x1,
                                             double x2, double& logL, double& score, std::vector<double>& work,
                                             const CentreTerms* centre) const {
  const auto u1 = static_cast<std::size_t>(q1_);
  const auto u2 = static_cast<std::size_t>(q2_);
  if (!AllPoints(l1, u1) || !AllPoints(l2, u2)) return MmlCorrelationModel::kRecordNotUsableCode;
  if (!std::isfinite(x1) || !std::isfinite(x2) || std::abs(x1) >= DBL_MAX || std::abs(x2) >= DBL_MAX)
    return MmlCorrelationModel::kRecordNotUsableCode;
  const double rho = pc.rho;
  const double oneMinus = 1.0 - rho * rho;
  if (!(oneMinus > 0.0)) {
    // ρ = ±1: the density has no normaliser; the pass ends as not a number.
    logL = std::numeric_limits<double>::quiet_NaN();
    score = 0.0;
    return 0;
  }
  // Work: z1 (q1), z2 (q2) when the row has no shared centre, then the folded path's l1
  // padded to the table's rows; or the factored path's u (q1), v, v z2, v z2² (3 q2) and
  // the three table products (3 rows); or the logarithm path's ln l1 (q1) and ln l2 (q2).
  const std::size_t rows = std::max(pc.rows, u1);
  // Sized for the largest path before any pointer into it is taken, because a later resize would
  // invalidate them. With q1 = q2 = 41 and 44 padded rows it has 82 + 205 + 132 = 419 entries.
  work.resize(2 * u1 + 5 * u2 + 3 * rows);
  const double* z1 = work.data();
  const double* z2 = z1 + u1;
  if (centre != nullptr) {
    z1 = centre->z1.data();
    z2 = centre->z2.data();
  } else {
    double* own1 = work.data();
    double* own2 = own1 + u1;
    for (std::size_t i = 0; i < u1; ++i) own1[i] = (points1_[i] - x1) / pc.s1;
    for (std::size_t j = 0; j < u2; ++j) own2[j] = (points2_[j] - x2) / pc.s2;
  }
  double s0 = 0.0, s11 = 0.0, s12 = 0.0, s22 = 0.0, logScale = 0.0;
  bool done = false;
  if (pc.factored && centre != nullptr && centre->usable) {
    // The centre's weights hold everything but the row's own likelihoods.
    double* padded = work.data() + u1 + u2;  // l1, zero past the grid
    // The vector loop reads a likelihood for every padded row, so the tail must hold zeros and not
    // leftovers from an earlier row.
    std::memcpy(padded, l1, u1 * sizeof(double));
    std::fill(padded + u1, padded + rows, 0.0);
    double numerator = 0.0;
    TwoTableSums(centre->weight.data(), centre->scoreWeight.data(), pc.rows, u2, l2, padded, s0, numerator);
    // A NaN fails these comparisons as well, so it also leads to the slower paths.
    if (s0 >= kTinySum && s0 <= kHugeSum && std::isfinite(numerator)) {
      logL = std::log(s0) + centre->logScale - pc.logNorm;
      // Both sums carry the same scale factor, so it cancels here and only logL needs logScale.
      score = numerator / (oneMinus * oneMinus * s0);
      if (!std::isfinite(logL) || !std::isfinite(score)) {
        logL = std::numeric_limits<double>::quiet_NaN();
        score = 0.0;
      }
      return 0;
    }
    // Beyond the safe range at the centre's scale: the row's own scale, then logarithms.
    s0 = 0.0;
  }
  if (pc.factored) {
    const double m1 = 0.5 * (q1_ - 1);
    const double m2 = 0.5 * (q2_ - 1);
    const double alpha = (points1_[1] - points1_[0]) / pc.s1;
    const double beta = (points2_[1] - points2_[0]) / pc.s2;
    const double a = (points1_[0] - x1) / pc.s1 + alpha * m1;  // z1 at the middle index
    const double b = (points2_[0] - x2) / pc.s2 + beta * m2;
    double* u = work.data() + u1 + u2;  // q1
    double* v = u + u1;      // 3 x q2: v, v z2, v z2²
    double* y = v + 3 * u2;  // 3 x rows
    double* v1 = v + u2;
    double* v2 = v1 + u2;
    double uMax = -std::numeric_limits<double>::infinity();
    double vMax = uMax;
    for (std::size_t i = 0; i < u1; ++i) {
      u[i] = -pc.c * z1[i] * z1[i] + pc.k * b * alpha * (static_cast<double>(i) - m1);
      // The maximum is taken only over points where the record has likelihood, so the scaling
      // follows the record's own mass. A zero point with a much larger exponent may then give 0
      // times infinity, a NaN that fails the range test and sends the row to the logarithms.
      if (l1[i] > 0.0) uMax = std::max(uMax, u[i]);
    }
    for (std::size_t j = 0; j < u2; ++j) {
      v[j] = -pc.c * z2[j] * z2[j] + pc.k * a * beta * (static_cast<double>(j) - m2);
      if (l2[j] > 0.0) vMax = std::max(vMax, v[j]);
    }
    if (std::isfinite(uMax) && std::isfinite(vMax)) {
      for (std::size_t i = 0; i < u1; ++i) u[i] = l1[i] * std::exp(u[i] - uMax);
      for (std::size_t j = 0; j < u2; ++j) v[j] = l2[j] * std::exp(v[j] - vMax);
      // v1 and v2 are v times z2 and v times z2 squared, so the three table products give the sums
      // over j that the moments of order 0, 1 and 2 in z2 need.
      Multiply(v, z2, v1, u2);
      Multiply(v1, z2, v2, u2);
      double* y0 = y;
      double* y1 = y + rows;
      double* y2 = y1 + rows;
      TableProducts(pc.cross.data(), pc.rows, u2, v, v1, v2, y0, y1, y2);
      // Sums over the grid's own q1 points, so the padded ends of y0, y1 and y2 are not used. The
      // exponentials number q1 + q2 per row instead of one for every pair.
      RecordSums(u, z1, y0, y1, y2, u1, s0, s11, s12, s22);
      logScale = uMax + vMax + pc.k * a * b;
      // Adding the three moments tests them together, since an infinity or NaN in one makes the
      // total not finite.
      done = s0 >= kTinySum && s0 <= kHugeSum && std::isfinite(s11 + s12 + s22);
    }
  }
  if (!done) {
    // Pair by pair in logarithms, scaled by the largest term.
    double* log1 = work.data() + u1 + u2;  // over the factored path's work
    double* log2 = log1 + u1;
    // The 0.0 for a zero likelihood is a placeholder; both loops below skip such points before
    // reading it.
    for (std::size_t i = 0; i < u1; ++i) log1[i] = l1[i] > 0.0 ? std::log(l1[i]) : 0.0;
    for (std::size_t j = 0; j < u2; ++j) log2[j] = l2[j] > 0.0 ? std::log(l2[j]) : 0.0;
    double largest = -std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < u1; ++i) {
      if (!(l1[i] > 0.0)) continue;
      for (std::size_t j = 0; j < u2; ++j) {
        if (!(l2[j] > 0.0)) continue;
        const double q = z1[i] * z1[i] - 2.0 * rho * z1[i] * z2[j] + z2[j] * z2[j];
        largest = std::max(largest, log1[i] + log2[j] - pc.c * q);
      }
    }
    // No pair of points has positive likelihood on both sides, so the record says nothing about
    // rho.
    if (!std::isfinite(largest)) return kRecordNotUsableCode;
    // An abandoned factored attempt may have left values in these sums.
    s0 = s11 = s12 = s22 = 0.0;
    for (std::size_t i = 0; i < u1; ++i) {
      if (!(l1[i] > 0.0)) continue;
      for (std::size_t j = 0; j < u2; ++j) {
        if (!(l2[j] > 0.0)) continue;
        const double q = z1[i] * z1[i] - 2.0 * rho * z1[i] * z2[j] + z2[j] * z2[j];
        // The largest term becomes 1, so s0 is at least 1 however small the likelihoods are.
        const double w = std::exp(log1[i] + log2[j] - pc.c * q - largest);
        s0 += w;
        s11 += w * z1[i] * z1[i];
        s12 += w * z1[i] * z2[j];
        s22 += w * z2[j] * z2[j];
      }
    }
    logScale = largest;
  }
  logL = std::log(s0) + logScale - pc.logNorm;
  // The same score as in MakeCentreTerms, formed from the summed moments. With rho = 0.5, s0 = s11
  // = s22 = 1 and s12 = 0.8 it is (0.375 + 1 - 1) / 0.5625 = 0.67.
  score = (rho * oneMinus * s0 + (1.0 + rho * rho) * s12 - rho * (s11 + s22)) / (oneMinus * oneMinus * s0);
  if (!std::isfinite(logL) || !std::isfinite(score)) {
    // ρ = ±1 (no density) or terms beyond the doubles: the base's not-a-number outcome.
    logL = std::numeric_limits<double>::quiet_NaN();
    score = 0.0;
  }
  return 0;
}

// Splits the gathered row into its two sets of likelihoods and looks up the centre, constants and
// shared tables through methods the group models override, so they can change all three without
// touching the evaluation.
std::int16_t MmlCorrelationModel::EvaluateOne(std::int64_t row, double& logL, double& score,
                                             std::vector<double>& work) const {
  const double* values = Gathered().Row(row);
  double x1 = 0.0, x2 = 0.0;
  RecordCentre(row, x1, x2);
  return EvaluateRow(ConstantsFor(row), values, values + q1_, x1, x2, logL, score, work, CentreTermsFor(row));
}

// Handles the rows from first up to but not including last in three stages: order them by group,
// evaluate them in that order, then add them in row order. Floating-point sums depend on order, so
// grouping changes the speed but not the result.
std::int16_t MmlCorrelationModel::EvaluateRecords(std::int64_t first, std::int64_t last, ChunkSums& sums) const {
  const int n = GetParameterCount();
  const auto un = static_cast<std::size_t>(n);
  std::vector<double> work;
  std::vector<double> g(un, 0.0);
  std::vector<double> h(un * un, 0.0);
  const GatheredRecords& gathered = Gathered();
  // Rows are evaluated group by group, so that a group's tables stay in the cache while
  // its rows use them, and added in row order, so that the sums are those of one row
  // after another.
  const auto count = static_cast<std::size_t>(last - first);
  // A counting sort. Counts are stored one place to the right, so after the running sum starts[g]
  // is the first position of group g, and it moves on as rows are placed. Rows of groups 1, 0, 1
  // give starts 0, 1, 3 and the order 1, 0, 2. Rows of one group keep their sequence.
  std::vector<std::size_t> order(count);
  std::vector<std::size_t> starts;
  for (std::int64_t r = first; r < last; ++r) {
    const auto g = static_cast<std::size_t>(RowGroup(r)) + 1;
    if (starts.size() <= g) starts.resize(g + 1, 0);
    ++starts[g];
  }
  for (std::size_t g = 1; g < starts.size(); ++g) starts[g] += starts[g - 1];
  for (std::int64_t r = first; r < last; ++r)
    order[starts[static_cast<std::size_t>(RowGroup(r))]++] = static_cast<std::size_t>(r - first);
  // Results are stored by the row's place in the chunk, not by the order of evaluation.
  std::vector<double> logLs(count), scores(count);
  std::vector<std::int16_t> codes(count);
  // The rows of a group are scattered over the chunk, so they are fetched a few ahead.
  constexpr std::size_t kAhead = 4;
  const std::size_t rowBytes = static_cast<std::size_t>(gathered.columnCount) * sizeof(double);
  for (std::size_t n = 0; n < count; ++n) {
    if (n + kAhead < count) {
      const char* next =
          reinterpret_cast<const char*>(gathered.Row(first + static_cast<std::int64_t>(order[n + kAhead])));
      // One prefetch for every 64 bytes, the usual size of a cache line. The last four rows have
      // nothing ahead of them to fetch.
      for (std::size_t b = 0; b < rowBytes; b += 64) __builtin_prefetch(next + b);
    }
    const std::size_t k = order[n];
    // The code is only stored here. Checking in row order below means that the first unusable row
    // by position is reported, whatever the grouping.
    codes[k] = EvaluateOne(first + static_cast<std::int64_t>(k), logLs[k], scores[k], work);
  }
  for (std::int64_t r = first; r < last; ++r) {
    const auto k = static_cast<std::size_t>(r - first);
    const double logL = logLs[k], score = scores[k];
    const std::int16_t rc = codes[k];
    if (rc != 0) {
      SetStatusFromConst(texts::kRecordNotUsable);
      return rc;
    }
    // A row informs a single parameter, so its score has one entry and the squared score one
    // diagonal entry: with 5 parameters and index 2 that is h[12].
    const auto index = static_cast<std::size_t>(ScoreIndex(r));
    g[index] = score;
    h[index * un + index] = score * score;
    const std::int16_t added = AccumulateRecordLog(sums, logL, gathered.weight[static_cast<std::size_t>(r)], g.data(),
                                                   h.data());
    // Clears just the entries that were set, before the return code is looked at, so g and h are
    // all zero again for the next row without refilling them.
    g[index] = 0.0;
    h[index * un + index] = 0.0;
    if (added != 0) return added;
  }
  return 0;
}

// Evaluates the current row on its own and keeps its score in lastScore_.
std::int16_t MmlCorrelationModel::RecordLogLikelihood(double& logLikelihood) {
  std::vector<double> work;
  const std::int16_t rc = EvaluateOne(CurrentRow(), logLikelihood, lastScore_, work);
  if (rc != 0) SetStatus(texts::kRecordNotUsable, 1);
  return rc;
}

// Evaluates the row again instead of relying on an earlier RecordLogLikelihood call, so the two
// can be called in any order. Only the row's own parameter gets a nonzero entry.
std::int16_t MmlCorrelationModel::Gradient(Matrix& g) {
  double logL = 0.0;
  std::vector<double> work;
  const std::int64_t row = CurrentRow();
  const std::int16_t rc = EvaluateOne(row, logL, lastScore_, work);
  if (rc != 0) return rc;
  g.SetAll(0.0);
  g.At(ScoreIndex(row), 0) = lastScore_;
  return 0;
}

// Throws instead of returning a doubtful value: there must be results, no failure, and an estimate
// strictly between -1 and 1. The comparison is negated so that NaN throws too. The composite
// regression catches this and turns it into a warning.
double MmlCorrelationModel::GetCorrelation(int) const {
  if (!HasResults() || IsFailed() || GetTheta().GetRowCount() < 1 || !(std::abs(GetTheta().At(0, 0)) < 1.0))
    throw QvException(texts::kNotEstimated);
  return GetTheta().At(0, 0);
}

// Both names are cleared first, so a specification with a single grid leaves the second empty.
// Names longer than the buffer are cut off.
void MmlCorrelationModel::GetSubtestNames(std::string& first, std::string& second) const {
  first.clear();
  second.clear();
  const ModelSpec& spec = *GetModelSpec();
  CEADDatabase* db = spec.GetDatabase();
  if (db == nullptr) return;
  char buffer[600];
  for (std::size_t d = 0; d < 2 && d < spec.Quadrecords.size(); ++d) {
    const CQuadrecord& q = spec.Quadrecords[d];
    const std::string test = db->GetTestName(q.GetTestId());
    const std::string subtest = db->GetSubtestName(q.GetTestId(), q.GetSubtestId());
    std::snprintf(buffer, sizeof buffer, texts::kSubtestName, test.c_str(), subtest.c_str());
    (d == 0 ? first : second) = buffer;
  }
}

// ---------------------------------------------------------------------------------------
// MmlGroupCorrelationModel

MmlGroupCorrelationModel::MmlGroupCorrelationModel(std::unique_ptr<ModelSpec> spec, double tau1, double tau2,
                                                   Varcoder* groups, const Matrix& firstMeans,
                                                   const Matrix& secondMeans, RunStatusBlock* status)
    : MmlCorrelationModel(std::move(spec), tau1, tau2, status), groups_(groups) {
  firstMeans_.Assign(firstMeans);
  secondMeans_.Assign(secondMeans);
  // The posterior covariance centres each record on its two model variables. Here those variables
  // are the keys that select a group, so the command does not apply.
  RemoveCommand(texts::kPosteriorsCommand);
}

Table& MmlGroupCorrelationModel::GetCommandResult(int id) {
  StatModel::GetResultTable().Reset();
  return StatModel::GetCommandResult(id);
}

// There must be a mean in both matrices for every cell of the grouping. More rows than cells are
// accepted, fewer are not.
bool MmlGroupCorrelationModel::RequiresCentres() const {
  return groups_ != nullptr && firstMeans_.GetRowCount() >= 1 &&
         secondMeans_.GetRowCount() == firstMeans_.GetRowCount() &&
         groups_->CellCount() <= firstMeans_.GetRowCount();
}

// An empty rowGroups_ tells AssignGroups to work, so clearing it here makes the first pass assign
// groups afresh for the new run.
std::int16_t MmlGroupCorrelationModel::InitEstimation() {
  const std::int16_t rc = MmlCorrelationModel::InitEstimation();
  if (rc != 0) return rc;
  rowGroups_.clear();
  centreTerms_.clear();
  return 0;
}

void MmlGroupCorrelationModel::FreeEstimation() {
  rowGroups_.clear();
  centreTerms_.clear();
  MmlCorrelationModel::FreeEstimation();
}

// Finds each row's cell once and keeps it for all later passes, since the groups do not depend on
// rho. A row that fits no cell, or a cell without means, stops the set-up with a status message.
std::int16_t MmlGroupCorrelationModel::AssignGroups() {
  if (!rowGroups_.empty() || Gathered().rowCount == 0) return 0;
  const GatheredRecords& gathered = Gathered();
  const int keys = GetModelSpec()->ModelVariables.GetCount();
  rowGroups_.resize(static_cast<std::size_t>(gathered.rowCount));
  for (std::int64_t r = 0; r < gathered.rowCount; ++r) {
    const double* key = gathered.Row(r) + FirstPoints() + SecondPoints();
    // Without grouping variables all rows belong to cell 0 and the grouping object is not asked.
    const int cell = keys == 0 ? 0 : groups_->FindCell(key);
    if (cell < 0 || cell >= firstMeans_.GetRowCount()) {
      // A half-filled list would look finished to the next call, so it is emptied before the
      // failure is returned.
      rowGroups_.clear();
      SetStatus(texts::kNeedsGroups, 1);
      return MmlCorrelationModel::kSetUpFailedCode;
    }
    rowGroups_[static_cast<std::size_t>(r)] = cell;
  }
  return 0;
}

// The order is fixed: row evaluation needs the groups, and the shared tables are built from the
// constants for the current rho.
std::int16_t MmlGroupCorrelationModel::PreparePass() {
  std::int16_t rc = AssignGroups();
  if (rc != 0) return rc;
  rc = MmlCorrelationModel::PreparePass();
  if (rc != 0) return rc;
  PrepareCentreTerms();
  return 0;
}

void MmlGroupCorrelationModel::PrepareCentreTerms() {
  // Every row of a group has the group's centre: its exponentials are taken once a pass,
  // not once a row.
  centreTerms_.resize(static_cast<std::size_t>(GroupCount()));
  for (int g = 0; g < GroupCount(); ++g)
    MakeCentreTerms(GroupConstants(g), firstMeans_.At(g, 0), secondMeans_.At(g, 0),
                    centreTerms_[static_cast<std::size_t>(g)]);
}

const MmlCorrelationModel::CentreTerms* MmlGroupCorrelationModel::CentreTermsFor(std::int64_t row) const {
  const auto g = static_cast<std::size_t>(RowGroup(row));
  // A null result makes EvaluateRow work out the distances from the row's centre itself.
  return g < centreTerms_.size() ? &centreTerms_[g] : nullptr;
}

int MmlGroupCorrelationModel::RowGroup(std::int64_t row) const { return rowGroups_[static_cast<std::size_t>(row)]; }

void MmlGroupCorrelationModel::RecordCentre(std::int64_t row, double& x1, double& x2) const {
  const int g = RowGroup(row);
  x1 = firstMeans_.At(g, 0);
  x2 = secondMeans_.At(g, 0);
}

// ---------------------------------------------------------------------------------------
// MmlTabCorrelationModel and MmlCorrelationSepVarModel

MmlTabCorrelationModel::MmlTabCorrelationModel(std::unique_ptr<ModelSpec> spec, const Matrix& firstSDs,
                                               const Matrix& secondSDs, Varcoder* groups, const Matrix& firstMeans,
                                               const Matrix& secondMeans, RunStatusBlock* status)
    : MmlGroupCorrelationModel(std::move(spec), 1.0, 1.0, groups, firstMeans, secondMeans, status) {
  // The inputs are standard deviations and are stored squared, so 0.9 becomes 0.81. A missing
  // entry in the second set becomes 0, which InitEstimation then rejects as a variance.
  const int g = firstSDs.GetRowCount();
  firstVariances_.Resize(g, 1);
  secondVariances_.Resize(g, 1);
  for (int i = 0; i < g; ++i) {
    firstVariances_.At(i, 0) = firstSDs.At(i, 0) * firstSDs.At(i, 0);
    secondVariances_.At(i, 0) = i < secondSDs.GetRowCount() ? secondSDs.At(i, 0) * secondSDs.At(i, 0) : 0.0;
  }
  if (ModelSpec* s = GetModelSpec(); s != nullptr) {
    s->TypeCode = texts::kTabTypeCode;
    s->SetLongName(texts::kTabLongName);
    s->SetShortName(texts::kTabShortName);
  }
}

void MmlTabCorrelationModel::PrepareSpecification() {
  MmlCorrelationModel::PrepareSpecification();
  // One correlation for each group, and at least one term even when there are no groups.
  GetModelSpec()->TermCount = static_cast<std::int16_t>(std::max(GroupCount(), 1));
}

// Calls the correlation model's version directly, so TermCount stays 1 and not one per group.
void MmlCorrelationSepVarModel::PrepareSpecification() { MmlCorrelationModel::PrepareSpecification(); }

std::int16_t MmlTabCorrelationModel::InitEstimation() {
  const std::int16_t rc = MmlGroupCorrelationModel::InitEstimation();
  if (rc != 0) return rc;
  const int g = GroupCount();
  // Both sets must have exactly one variance for each group, and each must be positive and finite,
  // before any constants are derived from them.
  bool usable = firstVariances_.GetRowCount() == g && secondVariances_.GetRowCount() == g;
  for (int i = 0; usable && i < g; ++i)
    usable = firstVariances_.At(i, 0) > 0.0 && secondVariances_.At(i, 0) > 0.0 &&
             std::isfinite(firstVariances_.At(i, 0)) && std::isfinite(secondVariances_.At(i, 0));
  if (!usable) {
    SetStatus(texts::kBadVariances, 1);
    return MmlCorrelationModel::kSetUpFailedCode;
  }
  // Only sized here. BeginIteration fills one entry for every group before rows are evaluated.
  groupConstants_.assign(static_cast<std::size_t>(g), PassConstants{});
  return 0;
}

// Replaces the base version completely, because each group has its own variances and so its own
// constants. The order is the same as in the group model: fold the estimates, assign the groups,
// make the constants, then the shared tables.
std::int16_t MmlTabCorrelationModel::BeginIteration() {
  std::string pending;
  TakeStatus(pending);
  if (pending.size() > 99) pending.resize(99);
  Matrix& theta = Theta();
  // Listed before folding, so the status shows the values as they arrived from the last step.
  for (int p = 0; p < theta.GetRowCount(); ++p) pending += FormatRho(texts::kEstimateStatus, theta.At(p, 0));
  SetStatus(pending, 0);
  for (int p = 0; p < theta.GetRowCount(); ++p) theta.At(p, 0) = Reflect(theta.At(p, 0));
  const std::int16_t rc = AssignGroups();
  if (rc != 0) return rc;
  for (int g = 0; g < GroupCount(); ++g) {
    // Either each group reads its own row of theta or all groups share row 0. ScoreIndex makes the
    // same choice, so a row's score goes to the parameter that produced it.
    const double rho = theta.At(PerGroupCorrelations() ? g : 0, 0);
    MakeConstants(groupConstants_[static_cast<std::size_t>(g)], rho, firstVariances_.At(g, 0),
                  secondVariances_.At(g, 0));
  }
  PrepareCentreTerms();
  return 0;
}

// At rho = 0 the mixed term vanishes and every entry of the cross table is 1, so the factored path
// is available for all groups on the first pass.
void MmlTabCorrelationModel::SetStartValues() { Theta().SetAll(0.0); }

int MmlTabCorrelationModel::ScoreIndex(std::int64_t row) const {
  return PerGroupCorrelations() ? RowGroup(row) : 0;
}

const MmlCorrelationModel::PassConstants& MmlTabCorrelationModel::ConstantsFor(std::int64_t row) const {
  // Looks the constants up by the row's group, so rows of different groups in one chunk are
  // evaluated with different variances.
  return groupConstants_[static_cast<std::size_t>(RowGroup(row))];
}

const MmlCorrelationModel::PassConstants& MmlTabCorrelationModel::GroupConstants(int g) const {
  return groupConstants_[static_cast<std::size_t>(g)];
}

// Writes one line for each estimate, with its index from 0 and the correlation; there are no lines
// before theta has been sized.
Table& MmlTabCorrelationModel::GetResultTable() {
  Table& table = StatModel::GetResultTable();
  table.Reset();
  table.SetKind(5);
  const Matrix& theta = GetTheta();
  for (int g = 0; g < theta.GetRowCount(); ++g) {
    TableRow& line = table.GetRow(g);
    line.GetCell(0)->SetDouble(static_cast<double>(g));
    line.GetCell(1)->SetDouble(theta.At(g, 0));
  }
  return table;
}

Table& MmlCorrelationSepVarModel::GetResultTable() {
  Table& table = StatModel::GetResultTable();
  table.Reset();
  table.SetKind(5);
  // A single cell with the shared correlation, left out when theta has no rows.
  if (GetTheta().GetRowCount() >= 1) table.GetRow(0).GetCell(0)->SetDouble(GetTheta().At(0, 0));
  return table;
}

}  // namespace qv
