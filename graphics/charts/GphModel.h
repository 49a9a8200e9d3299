#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "estimation/run/BaseModel.h"
#include "graphics/charts/GraphFigure.h"
#include "graphics/charts/GraphModelSpec.h"
#include "numerics/Table.h"

namespace qv {

namespace gphmodel_texts {
inline constexpr std::string_view kShortName = "GphModel";
inline constexpr std::string_view kTitle = "Base Graph Model";
}  // namespace gphmodel_texts

// The base of the graphics procedures: a procedure like the statistical ones, built on
// its own specification, run, and kept; what it leaves is a figure (an array of one
// GraphFigure) rather than a result table. The figure is handed out with TakeFigure,
// after which the procedure holds none until it draws again (RebuildFigure).
class GphModel : public qvBaseModel {
 public:
  // Takes ownership of the specification; with a null block the graph has its own.
  GphModel(std::unique_ptr<GraphModelSpec> spec, RunStatusBlock* status = nullptr);
  ~GphModel() override;

  bool GetReady() const override { return spec_ != nullptr && spec_->GetReady() != 0; }
  void ClearReady() override {
    if (spec_ != nullptr) spec_->ClearReady();
  }
  bool HasResults() const override { return false; }
  std::string GetTitle() const override { return spec_ != nullptr ? spec_->RunTitle : std::string(); }
  std::string GetShortName() const override { return spec_ != nullptr ? spec_->GetShortName() : std::string(); }
  RunSpec* GetSpec() override { return spec_.get(); }
  Table& GetResultTable() override { return resultTable_; }
  void WriteEstimates(std::ostream&) override {}
  void WriteMissingEstimates(std::ostream&) override {}
  OutputChannel* GetOutputChannel() override { return channel_; }
  void SetOutputChannel(OutputChannel* channel) override { channel_ = channel; }
  void BeginRun() override {}

  // The figure array; the caller owns it. Null when already taken.
  std::unique_ptr<GraphFigure[]> TakeFigure() { return std::move(figure_); }
  // The figure without giving it away (null when taken).
  GraphFigure* GetFigure() { return figure_.get(); }
  std::unique_ptr<GraphModelSpec> TakeSpec() { return std::move(spec_); }
  GraphModelSpec* GetGraphSpec() { return spec_.get(); }
  // Draws a fresh figure from the data the procedure kept and hands it out.
  std::unique_ptr<GraphFigure[]> RebuildFigure();
  // Draws the procedure's chart into the figure; 0 on success.
  virtual std::int16_t DrawFigure() = 0;

 private:
  std::unique_ptr<GraphModelSpec> spec_;
  std::unique_ptr<GraphFigure[]> figure_;
  Table resultTable_{50, 10};
  OutputChannel* channel_ = nullptr;
};

}  // namespace qv
