// One Process tab refresh over this machine's processes: the first, which
// also reads the package database, and a later one, which finds it read.
#include "host/prompts.h"
#include "inspect/main_process.h"
#include "tests/support/quiet_host.h"

#include <benchmark/benchmark.h>

namespace {

using namespace nivlor;

// Takes the refresh's calls and keeps only a row number, so no drawing enters the measured time.
class CCountingTree : public IProcessTree {
public:
    void SetWaitCursor(bool) override {}
    void SetRedraw(bool) override {}
    void DeleteAllItems() override {}
    ProcessTreeRow InsertItem(const std::string&, ProcessTreeRow, int) override {
        // Counts from 1 and is not set back by DeleteAllItems, so rows of one tree never share a
        // number: after a refresh of 300 rows the next one starts at 301.
        return ++m_nRows;
    }
    void SetItemText(ProcessTreeRow, int, const std::string&) override {}
    void DeleteItem(ProcessTreeRow) override {}
    void SelectItem(ProcessTreeRow) override {}

    ProcessTreeRow m_nRows = 0;
};

void BM_ProcessFirstRefresh(benchmark::State& state) {
    CCountingTree tree;
    nivlor::test::CRefusingPrompts prompts;
    for (auto _ : state) {
        // Made anew in each iteration, so nothing an earlier object holds can shorten this
        // refresh; making and destroying it is timed too.
        CMainProcess processes(tree, prompts);
        processes.Refresh();
        state.counters["processes"] = static_cast<double>(processes.GetRows().size());
    }
}
BENCHMARK(BM_ProcessFirstRefresh)->Unit(benchmark::kMillisecond);

void BM_ProcessRefresh(benchmark::State& state) {
    CCountingTree tree;
    nivlor::test::CRefusingPrompts prompts;
    CMainProcess processes(tree, prompts);
    // Done before the timed loop, so that the first read is not counted.
    processes.Refresh();
    for (auto _ : state)
        processes.Refresh();
    state.counters["processes"] = static_cast<double>(processes.GetRows().size());
}
BENCHMARK(BM_ProcessRefresh)->Unit(benchmark::kMillisecond);

} // namespace
