#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

class CEADDatabase;
class Prompter;

// The "Set Replicate Weights" window apart from its widgets: which variables of the
// dataset are its replicate weights and by which method they were made (JK2, JK1, BRR or
// FAY). Both live in the variables' design flags: every replicate weight carries 0x10
// and its method's bit (none for JK2, 0x20 JK1, 0x40 BRR, 0x80 FAY).
class ReplicateWeightsRules {
 public:
  enum Method : int { kJk2 = 0, kJk1 = 1, kBrr = 2, kFay = 3 };

  struct Entry {
    std::string name;
    int variable = -1;
    bool operator==(const Entry&) const = default;
  };

  // Starts from the dataset's replicate weights in dataset order and the method the
  // first of them carries (JK2 when there is none). `runActive` says whether a procedure
  // is running; none: never.
  ReplicateWeightsRules(CEADDatabase& database, Prompter& prompter, std::function<bool()> runActive = {});

  // The method a variable's design flags name: 0x80 FAY, else 0x40 BRR, else 0x20 JK1,
  // else JK2.
  static Method MethodOfFlags(std::uint8_t flags);
  // The design flags of a replicate weight of the method.
  static std::uint8_t FlagsOfMethod(int method);

  const std::vector<Entry>& Entries() const { return entries_; }
  int GetMethod() const { return method_; }
  void SetMethod(int method);
  // "%d Replicate weights selected." with the number of entries.
  std::string CountText() const;

  // A variable dropped on the list, by name: "Variable not found" when the dataset has
  // none of that name; a variable already listed is not listed twice. True when listed.
  bool Drop(std::string_view name);
  // The Delete key took the entry at the row out of the list.
  void Remove(int row);

  // OK: every replicate weight loses its whole design-flag byte, then every listed
  // variable becomes a replicate weight of the method. Refused (false, after saying
  // so) while a procedure is running, whose design the change would pull from under it.
  bool Apply();

 private:
  CEADDatabase& database_;
  Prompter& prompter_;
  std::function<bool()> runActive_;
  std::vector<Entry> entries_;
  int method_ = kJk2;
};

}  // namespace qv
