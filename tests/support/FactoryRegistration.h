#pragma once

#include <utility>
#include <vector>

#include "estimation/run/ModelFactory.h"

namespace qv::test {

// Registers a procedure builder for the life of a test and takes it back after.
class FactoryRegistration {
 public:
  explicit FactoryRegistration(ModelFactory::Builder builder) { ModelFactory::Register(std::move(builder)); }
  FactoryRegistration(ModelFactory::Builder builder, std::vector<int> codes) {
    ModelFactory::Register(std::move(builder), std::move(codes));
  }
  FactoryRegistration(const FactoryRegistration&) = delete;
  FactoryRegistration& operator=(const FactoryRegistration&) = delete;
  ~FactoryRegistration() { ModelFactory::Register({}); }
};

}  // namespace qv::test
