#pragma once

#include <string>
#include <string_view>

namespace qv {

// The key of a part: its name. The hash is the sum of the name's bytes taken as signed
// 8-bit values (so names with bytes from 0x80 hash lower, possibly below zero); names
// compare byte by byte.
class GraphKey {
 public:
  GraphKey() = default;
  explicit GraphKey(std::string_view name) : name_(name) {}

  const std::string& GetName() const { return name_; }
  void SetName(std::string_view name) { name_ = name; }
  int GetHash() const {
    int sum = 0;
    for (const char c : name_) sum += static_cast<signed char>(c);
    return sum;
  }
  bool IsEqual(const GraphKey& other) const { return name_ == other.name_; }
  bool IsLess(const GraphKey& other) const { return name_ < other.name_; }
  bool IsGreater(const GraphKey& other) const { return name_ > other.name_; }

 private:
  std::string name_;
};

}  // namespace qv
