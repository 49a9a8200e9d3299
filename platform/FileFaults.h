#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace qv::file_faults {

// The fault seam of the file writer: tests make a chosen step of writing a file fail the
// way a full disk or a broken device makes it fail, without a full disk. Every file the
// program writes goes through FileWriter, which asks here before each step. Nothing is
// armed unless a test arms it, and then only in that test's process.
enum class Step {
  kWrite,   // one write() of bytes to a file (the copies an append makes included)
  kFlush,   // the flush of a finished file to the disk (fsync), before it is put in place
  kRename,  // putting the finished file in place of the target
};

// The n-th call of the step from now (1 = the next one) fails with the error number,
// once. With a file name, only the steps of writing a file of that name (the target's
// last component, as given to the writer) count.
void FailNth(Step step, int n, int error, std::string fileName = {});
// The n-th call of the step from now runs the action, then goes on as usual: for a test
// that must act at a known point of a write, such as sending itself a signal.
void ActAtNth(Step step, int n, std::function<void()> action, std::string fileName = {});
// Disarms everything armed.
void Clear();

// For the writer, writing `target`: 0 when the step goes ahead, else the error number it
// must fail with. Runs an action armed for this call first.
int Check(Step step, const std::filesystem::path& target);

// Disarms everything when it goes: one per test that arms the seam.
class Scope {
 public:
  Scope() = default;
  ~Scope() { Clear(); }
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;
};

}  // namespace qv::file_faults
