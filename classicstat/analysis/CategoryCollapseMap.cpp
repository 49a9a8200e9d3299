#include "classicstat/analysis/CategoryCollapseMap.h"

#include <algorithm>

namespace qv {

void CategoryCollapseMap::Reset(std::vector<int> codes) {
  std::sort(codes.begin(), codes.end());
  codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
  codes_ = std::move(codes);
  group_.resize(codes_.size());
  for (std::size_t i = 0; i < group_.size(); ++i) group_[i] = static_cast<int>(i);
  groupCount_ = static_cast<int>(codes_.size());
}

int CategoryCollapseMap::GetGroup(int code) const {
  const auto at = std::lower_bound(codes_.begin(), codes_.end(), code);
  if (at == codes_.end() || *at != code) return -1;
  return group_[static_cast<std::size_t>(at - codes_.begin())];
}

std::vector<int> CategoryCollapseMap::GetCodesOfGroup(int group) const {
  std::vector<int> out;
  for (std::size_t i = 0; i < codes_.size(); ++i) {
    if (group_[i] == group) out.push_back(codes_[i]);
  }
  return out;
}

void CategoryCollapseMap::Merge(const std::vector<int>& codes) {
  std::vector<int> merged;
  for (const int code : codes) {
    const int g = GetGroup(code);
    if (g >= 0) merged.push_back(g);
  }
  if (merged.size() < 2) return;
  const int target = *std::min_element(merged.begin(), merged.end());
  for (int& g : group_) {
    if (std::find(merged.begin(), merged.end(), g) != merged.end()) g = target;
  }
  Renumber();
}

void CategoryCollapseMap::Renumber() {
  // Codes are ascending, so the first code met of each group is its lowest.
  std::vector<int> renamed(codes_.size() + 1, -1);
  int next = 0;
  for (int& g : group_) {
    int& to = renamed[static_cast<std::size_t>(g)];
    if (to < 0) to = next++;
    g = to;
  }
  groupCount_ = next;
}

}  // namespace qv
