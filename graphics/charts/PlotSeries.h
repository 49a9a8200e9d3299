#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qv {

// One curve of an ability plot: n ability points with up to three value arrays (the
// model curve, observed points and the points' standard errors), and the titles of the
// two axes. A value of DBL_MAX is missing and is never drawn.
//
// Arrays are present only when chosen in Allocate; a setter on an absent array, or past
// the end, does nothing, and a getter there gives 0.0, so a caller's slip cannot write
// outside the series.
class PlotSeries {
 public:
  static constexpr double kMissing = 1.7976931348623157e308;

  PlotSeries() = default;
  PlotSeries(const PlotSeries&) = default;
  PlotSeries& operator=(const PlotSeries&) = default;
  virtual ~PlotSeries() = default;

  void Assign(const PlotSeries& other) { *this = other; }

  // Sizes the series to n points with the chosen arrays; every earlier array is
  // released. Values start at 0.
  void Allocate(int n, bool curve, bool points, bool standardErrors);
  // Releases the arrays, count 0, every flag off. The labels stay.
  void Clear();

  void SetX(int i, double v);
  void SetCurveValue(int i, double v);
  void SetPointValue(int i, double v);
  void SetPointSE(int i, double v);
  double GetX(int i) const;
  double GetCurveValue(int i) const;
  double GetPointValue(int i) const;
  double GetPointSE(int i) const;

  int GetCount() const { return count_; }
  bool HasCurve() const { return hasCurve_; }
  bool HasPoints() const { return hasPoints_; }
  bool HasStandardErrors() const { return hasStandardErrors_; }

  void SetXLabel(std::string_view text) { xLabel_ = text; }
  void SetYLabel(std::string_view text) { yLabel_ = text; }
  std::string GetXLabel() const { return xLabel_; }
  std::string GetYLabel() const { return yLabel_; }

 private:
  static void Put(std::vector<double>& array, int i, double v);
  static double Get(const std::vector<double>& array, int i);

  std::string yLabel_;
  std::string xLabel_;
  int count_ = 0;
  std::vector<double> x_;
  std::vector<double> curve_;
  std::vector<double> points_;
  std::vector<double> standardErrors_;
  bool hasCurve_ = false;
  bool hasPoints_ = false;
  bool hasStandardErrors_ = false;
};

}  // namespace qv
