#pragma once

#include <string>

#include "estimation/run/BaseModel.h"

namespace qv::test {

// A procedure that does nothing but keep the warnings it is given.
class WarningSink : public qvBaseModel {
 public:
  std::int16_t Run() override { return 0; }
  bool GetReady() const override { return false; }
  void ClearReady() override {}
  bool HasResults() const override { return false; }
  std::string GetTitle() const override { return "sink"; }
  std::string GetShortName() const override { return "SINK"; }
  RunSpec* GetSpec() override { return nullptr; }
  OutputChannel* GetOutputChannel() override { return nullptr; }
  void SetOutputChannel(OutputChannel*) override {}
  void BeginRun() override {}
};

}  // namespace qv::test
