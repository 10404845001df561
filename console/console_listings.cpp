/*
 * Gives the netstat and process code in-memory lists to fill in place of on-screen controls, then
 * prints the result once as tab-separated text. The netstat list is filled by a worker thread and
 * guards its rows with a mutex; the process tree has no lock and is printed straight after Refresh
 * returns. Stored text stays as it was received, and cells are escaped only on their way out.
 */
#include "console/console_listings.h"

#include "console/console_prompts.h"
#include "inspect/main_netstat.h"
#include "inspect/main_process.h"
#include "platform/text/control_characters.h"

#include <array>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace nivlor {

namespace {

constexpr int kNetstatColumns = 4;

// A cell as printed: a line break or tab in a name (a program's path, a host
// name) would start a row or column of its own, and other control bytes
// would reach the terminal, so every control character is spelled out.
std::string Cell(const std::string& strText) {
    return EscapeControlCharacters(strText);
}
constexpr int kProcessColumns = 5;

// The Netstat list kept as lines, filled by the walk's worker.
class CConsoleNetstatList : public INetstatList {
public:
    void DeleteAllItems() override {
        std::lock_guard lock(m_mutex);
        m_aRows.clear();
    }
    int InsertItem(int nItem, const std::string& strText) override {
        std::lock_guard lock(m_mutex);
        // The position is clamped to the list: with 3 rows, -1 inserts at 0 and 10 appends at 3.
        // The position actually used is returned, so it is a valid nItem for SetItemText.
        const std::size_t nAt =
            std::min(static_cast<std::size_t>(std::max(nItem, 0)), m_aRows.size());
        m_aRows.insert(m_aRows.begin() + static_cast<std::ptrdiff_t>(nAt), Row{strText});
        return static_cast<int>(nAt);
    }
    void SetItemText(int nItem, int nSubItem, const std::string& strText) override {
        std::lock_guard lock(m_mutex);
        // Column 0 is set by InsertItem alone. Here only columns 1 to 3 of an existing row are
        // written, and a call outside that range is ignored.
        if (nItem >= 0 && static_cast<std::size_t>(nItem) < m_aRows.size() && nSubItem > 0 &&
            nSubItem < kNetstatColumns)
            m_aRows[static_cast<std::size_t>(nItem)][static_cast<std::size_t>(nSubItem)] = strText;
    }
    void Print(std::FILE* pOutput) const {
        std::lock_guard lock(m_mutex);
        for (const Row& row : m_aRows)
            std::fprintf(pOutput, "%s\t%s\t%s\t%s\n", Cell(row[0]).c_str(),
                         Cell(row[1]).c_str(), Cell(row[2]).c_str(), Cell(row[3]).c_str());
    }

private:
    using Row = std::array<std::string, kNetstatColumns>;
    // Mutable so that the const Print can lock it.
    mutable std::mutex m_mutex;
    std::vector<Row> m_aRows;
};

// The process tree kept as rows under their parents, in insertion order.
class CConsoleProcessTree : public IProcessTree {
public:
    void SetWaitCursor(bool) override {}
    void SetRedraw(bool) override {}
    void DeleteAllItems() override {
        m_mapNodes.clear();
        m_aTopLevel.clear();
    }
    ProcessTreeRow InsertItem(const std::string& strText, ProcessTreeRow parent, int) override {
        // Numbering starts one above kNoTreeRow, and DeleteAllItems leaves the counter alone, so a
        // handle from before a clear does not come to name a new row.
        const ProcessTreeRow row = ++m_nLastRow;
        m_mapNodes[row].m_astrTexts[0] = strText;
        if (parent == kNoTreeRow)
            m_aTopLevel.push_back(row);
        else if (auto it = m_mapNodes.find(parent); it != m_mapNodes.end())
            it->second.m_aChildren.push_back(row);
        return row;
    }
    void SetItemText(ProcessTreeRow row, int nColumn, const std::string& strText) override {
        auto it = m_mapNodes.find(row);
        if (it != m_mapNodes.end() && nColumn >= 0 && nColumn < kProcessColumns)
            it->second.m_astrTexts[static_cast<std::size_t>(nColumn)] = strText;
    }
    void DeleteItem(ProcessTreeRow row) override {
        auto it = m_mapNodes.find(row);
        if (it == m_mapNodes.end())
            return;
        // The children go first, because their handles are listed inside the node that the next
        // erase destroys.
        for (ProcessTreeRow child : it->second.m_aChildren)
            m_mapNodes.erase(child);
        m_mapNodes.erase(it);
        std::erase(m_aTopLevel, row);
    }
    void SelectItem(ProcessTreeRow) override {}

    void Print(std::FILE* pOutput) const {
        for (ProcessTreeRow row : m_aTopLevel) {
            const Node& node = m_mapNodes.at(row);
            const auto& astr = node.m_astrTexts;
            std::fprintf(pOutput, "%s\t%s\t%s\t%s\t%s\n", Cell(astr[0]).c_str(),
                         Cell(astr[1]).c_str(), Cell(astr[2]).c_str(), Cell(astr[3]).c_str(),
                         Cell(astr[4]).c_str());
            // Just one level of children is printed; a row inserted under a detail row would be
            // kept but not shown.
            for (ProcessTreeRow child : node.m_aChildren) {
                const Node& detail = m_mapNodes.at(child);
                std::fprintf(pOutput, "\t%s\t%s\n", Cell(detail.m_astrTexts[0]).c_str(),
                             Cell(detail.m_astrTexts[1]).c_str());
            }
        }
    }

private:
    struct Node {
        std::array<std::string, kProcessColumns> m_astrTexts;
        std::vector<ProcessTreeRow> m_aChildren;
    };
    std::map<ProcessTreeRow, Node> m_mapNodes;
    std::vector<ProcessTreeRow> m_aTopLevel;
    ProcessTreeRow m_nLastRow = kNoTreeRow;
};

} // namespace

int PrintNetstatListing(bool bResolve, bool bEstablishedOnly, std::FILE* pOutput) {
    // Declared before netstat and so destroyed after it, because the walk's worker writes into
    // this list.
    CConsoleNetstatList list;
    NetstatCommandStates commandStates;
    CMainNetstat netstat(list, commandStates);
    if (!netstat.IsAvailable()) {
        const std::string& strError = netstat.GetLoadError();
        std::fprintf(stderr, "nivlor: %s\n",
                     strError.empty() ? "the MIB-II agent cannot be used" : strError.c_str());
        return 1;
    }
    netstat.InitPage(bResolve, bEstablishedOnly);
    // InitPage alone does not mean the rows are there: printing before this wait returns could
    // show an empty or partial list.
    netstat.WaitForWalks();
    list.Print(pOutput);
    std::fflush(pOutput);
    return 0;
}

int PrintProcessListing(std::FILE* pOutput) {
    CConsoleProcessTree tree;
    CConsolePrompts prompts;
    CMainProcess processes(tree, prompts);
    processes.Refresh();
    tree.Print(pOutput);
    std::fflush(pOutput);
    return 0;
}

} // namespace nivlor
