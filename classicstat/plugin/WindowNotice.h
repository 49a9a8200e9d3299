#pragma once

#include <cstdint>
#include <string>

#include "estimation/run/BaseModel.h"
#include "estimation/spec/ModelSpec.h"

namespace qv {

// What a menu command of the plug-in gives while the window it opens is not part of the
// program yet: a run that is ready at once and whose result says so, in place of a
// window that would specify a run.
class WindowNotice : public qvBaseModel {
 public:
  WindowNotice(std::string title, std::string message);

  std::int16_t Run() override;
  bool GetReady() const override { return spec_.GetReady() != 0; }
  void ClearReady() override { spec_.ClearReady(); }
  bool HasResults() const override { return true; }
  std::string GetTitle() const override { return title_; }
  std::string GetShortName() const override { return title_; }
  RunSpec* GetSpec() override { return &spec_; }
  OutputChannel* GetOutputChannel() override { return channel_; }
  void SetOutputChannel(OutputChannel* channel) override { channel_ = channel; }
  void BeginRun() override {}
  // One note row: the message.
  Table& GetResultTable() override;
  const std::string& GetMessage() const { return message_; }

 private:
  std::string title_;
  std::string message_;
  RunSpec spec_;
  OutputChannel* channel_ = nullptr;
};

}  // namespace qv
