#pragma once

#include <vector>

namespace qv {

// Maps each valid code of an item to a category group. Codes are held in ascending
// order; groups are numbered 0, 1, 2, ... in the order of their lowest code, so a map
// with one group per code gives code i group i.
class CategoryCollapseMap {
 public:
  CategoryCollapseMap() = default;

  // One group per code; `codes` ascending.
  void Reset(std::vector<int> codes);
  // The group of a code, -1 for a code the map does not hold.
  int GetGroup(int code) const;
  // The codes of a group, ascending.
  std::vector<int> GetCodesOfGroup(int group) const;
  // Puts every group that holds one of the codes into one group, then renumbers the
  // groups by their lowest code. Codes the map does not hold are ignored.
  void Merge(const std::vector<int>& codes);
  int GetGroupCount() const { return groupCount_; }
  const std::vector<int>& GetCodes() const { return codes_; }

 private:
  void Renumber();

  std::vector<int> codes_;
  std::vector<int> group_;
  int groupCount_ = 0;
};

}  // namespace qv
