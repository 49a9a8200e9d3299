#include "platform/FileFaults.h"

#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

namespace qv::file_faults {
namespace {

struct Armed {
  Step step;
  int countdown;
  int error;
  std::function<void()> action;
  std::string fileName;
};

std::mutex& Mutex() {
  static std::mutex mutex;
  return mutex;
}

std::vector<Armed>& ArmedFaults() {
  static std::vector<Armed> armed;
  return armed;
}

// Lets Check skip the lock on every write when nothing is armed, which is always outside
// the tests.
std::atomic<bool> anyArmed{false};

void Arm(Armed fault) {
  std::lock_guard lock(Mutex());
  ArmedFaults().push_back(std::move(fault));
  anyArmed.store(true, std::memory_order_release);
}

}  // namespace

void FailNth(Step step, int n, int error, std::string fileName) {
  Arm(Armed{step, n < 1 ? 1 : n, error, {}, std::move(fileName)});
}

void ActAtNth(Step step, int n, std::function<void()> action, std::string fileName) {
  Arm(Armed{step, n < 1 ? 1 : n, 0, std::move(action), std::move(fileName)});
}

void Clear() {
  std::lock_guard lock(Mutex());
  ArmedFaults().clear();
  anyArmed.store(false, std::memory_order_release);
}

int Check(Step step, const std::filesystem::path& target) {
  if (!anyArmed.load(std::memory_order_acquire)) return 0;
  int error = 0;
  std::vector<std::function<void()>> actions;
  {
    std::lock_guard lock(Mutex());
    std::vector<Armed>& armed = ArmedFaults();
    for (auto it = armed.begin(); it != armed.end();) {
      const bool counts = it->step == step && (it->fileName.empty() || it->fileName == target.filename().native());
      if (!counts || --it->countdown > 0) {
        ++it;
        continue;
      }
      if (it->action) actions.push_back(std::move(it->action));
      if (error == 0) error = it->error;
      it = armed.erase(it);
    }
    if (armed.empty()) anyArmed.store(false, std::memory_order_release);
  }
  // Outside the lock: an action may write files itself.
  for (const auto& action : actions) action();
  return error;
}

}  // namespace qv::file_faults
