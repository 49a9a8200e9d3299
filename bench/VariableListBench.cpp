// Costs of the dataset browser's variable list: the browser must stay instant on a
// national assessment file of 5,000 variables, and a keystroke in its search field should
// cost well under a frame (16 ms) even at 50,000 variables.
//
//   BM_FillRules/N          the rules' rows made from N variables (user, design, system
//                           and item variables mixed; user and design shown)
//   BM_SortRules/N          one click on the Description heading (the direction flips
//                           from one click to the next)
//   BM_KeystrokeNames/N     one keystroke's search among the names, for a prefix no name
//                           has, so every row is read
//   BM_KeystrokeDescriptions/N   the same among the descriptions, case ignored
//   BM_FillWindow/N         the fill as the window sees it: the list's table reset and
//                           its rows laid out anew
//   BM_SortWindow/N         a heading click in the window, the selected row kept with its
//                           variable
//   BM_KeystrokeWindow/N    one keystroke in the window: the search, the old selection
//                           cleared, the row found selected and scrolled to the top
//
// The window's cases run the list offscreen without painting: what a keystroke costs
// before the one repaint of the rows in view.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "data/database/EADDatabase.h"
#include "estimation/output/Prompter.h"
#include "ui/browser/VariableListCtrl.h"
#include "ui/rules/browser/VariableListRules.h"

namespace {

class SilentPrompter : public qv::Prompter {
 public:
  void ShowMessage(std::string_view) override {}
  bool AskYesNo(std::string_view) override { return false; }
  int AskOverwrite(std::string_view, std::string_view) override { return kCancel; }
};

// N variables as an assessment file has them: mostly items, some background and design
// variables and a few of the program's own; their labels are words in a scrambled order,
// so that sorting them is real work.
class Variables {
 public:
  explicit Variables(int count) {
    static const char* const kWords[] = {"reading", "score",  "student", "school", "weight", "item",
                                         "booklet", "region", "parent",  "home",   "books",  "age"};
    std::uint64_t state = 88172645463325252ull;
    variables_.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
      auto v = std::make_unique<qv::CVariable>();
      v->SetName("V" + std::to_string(100000 + i));
      std::string label;
      for (int w = 0; w < 4; ++w) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        label += (w > 0 ? " " : "") + std::string(kWords[state % 12]);
      }
      v->SetLabel(label);
      switch (i % 10) {
        case 0:
          v->SetDesignFlags(qv::design_flags::kReplicateWeight);
          break;
        case 1:
          v->SetKind(qv::kKindSystem);
          break;
        case 2:
        case 3:
          break;
        default:
          v->SetKind(qv::kKindItem3pl);
          v->SetType('B');
          break;
      }
      pointers_.push_back(v.get());
      variables_.push_back(std::move(v));
    }
  }
  std::span<const qv::CVariable* const> All() const { return pointers_; }

 private:
  std::vector<std::unique_ptr<qv::CVariable>> variables_;
  std::vector<const qv::CVariable*> pointers_;
};

constexpr int kShown = qv::BrowserItemRecord::kAnyVariable;

qv::VariableListRules::Services Services(SilentPrompter& prompter) { return {prompter}; }

void BM_FillRules(benchmark::State& state) {
  const Variables variables(static_cast<int>(state.range(0)));
  SilentPrompter prompter;
  qv::ListSortState sort;
  qv::VariableListRules rules(Services(prompter), sort);
  for (auto _ : state) {
    rules.FillFromVariables(variables.All(), 3);
    benchmark::DoNotOptimize(rules.RowCount());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FillRules)->Arg(5000)->Arg(50000)->Unit(benchmark::kMicrosecond);

void BM_SortRules(benchmark::State& state) {
  const Variables variables(static_cast<int>(state.range(0)));
  SilentPrompter prompter;
  qv::ListSortState sort;
  qv::VariableListRules rules(Services(prompter), sort);
  rules.FillFromVariables(variables.All(), kShown);
  for (auto _ : state) {
    rules.SortByColumn(qv::VariableListRules::kDescriptionColumn);
    benchmark::DoNotOptimize(rules.Text(0, 0));
  }
  state.SetItemsProcessed(state.iterations() * rules.RowCount());
}
BENCHMARK(BM_SortRules)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond);

void Keystroke(benchmark::State& state, bool byName, std::string_view text) {
  const Variables variables(static_cast<int>(state.range(0)));
  SilentPrompter prompter;
  qv::ListSortState sort;
  qv::VariableListRules rules(Services(prompter), sort);
  rules.FillFromVariables(variables.All(), kShown);
  rules.SetSearchByName(byName);
  for (auto _ : state) benchmark::DoNotOptimize(rules.Search(text, false));
  state.SetItemsProcessed(state.iterations() * rules.RowCount());
}

void BM_KeystrokeNames(benchmark::State& state) { Keystroke(state, true, "v99"); }
BENCHMARK(BM_KeystrokeNames)->Arg(5000)->Arg(50000)->Unit(benchmark::kMicrosecond);

void BM_KeystrokeDescriptions(benchmark::State& state) { Keystroke(state, false, "School WeightZ"); }
BENCHMARK(BM_KeystrokeDescriptions)->Arg(5000)->Arg(50000)->Unit(benchmark::kMicrosecond);

// The list as a window, shown offscreen at the size of the browser's pane.
struct Window {
  SilentPrompter prompter;
  qv::VariableListCtrl list{Services(prompter)};
  explicit Window(const Variables& variables) {
    list.SetLayout(1, kShown);
    list.resize(480, 560);
    list.show();
    list.Rules().FillFromVariables(variables.All(), kShown);
  }
};

void BM_FillWindow(benchmark::State& state) {
  const Variables variables(static_cast<int>(state.range(0)));
  Window w(variables);
  for (auto _ : state) {
    w.list.Rules().FillFromVariables(variables.All(), kShown);
    benchmark::DoNotOptimize(w.list.TopRow());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FillWindow)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond);

void BM_SortWindow(benchmark::State& state) {
  const Variables variables(static_cast<int>(state.range(0)));
  Window w(variables);
  w.list.selectRow(w.list.Rules().RowCount() / 2);
  for (auto _ : state) {
    w.list.Rules().SortByColumn(qv::VariableListRules::kDescriptionColumn);
    benchmark::DoNotOptimize(w.list.SelectedRows());
  }
  state.SetItemsProcessed(state.iterations() * w.list.Rules().RowCount());
}
BENCHMARK(BM_SortWindow)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond);

void BM_KeystrokeWindow(benchmark::State& state) {
  const Variables variables(static_cast<int>(state.range(0)));
  Window w(variables);
  // Two prefixes in turn, found far apart, so that every keystroke moves the selection
  // and the scroll position.
  const int last = 100000 + static_cast<int>(state.range(0)) - 8;
  const std::string far = "V" + std::to_string(last);
  const std::string near = "V100002";
  bool flip = false;
  for (auto _ : state) {
    flip = !flip;
    benchmark::DoNotOptimize(w.list.Search(flip ? far : near, false));
  }
}
BENCHMARK(BM_KeystrokeWindow)->Arg(5000)->Arg(50000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // The windows are measured without a display.
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
