// The list the Netstat tab shows: rows of four columns ("Protocol", "Local
// Address", "Remote Address", "State"). The tab's walk fills it from a worker
// thread; an implementation that owns a widget runs each call on the
// widget's thread and returns when the call is done.
#pragma once

#include <string>

namespace nivlor {

class INetstatList {
public:
    virtual ~INetstatList() = default;
    virtual void DeleteAllItems() = 0;
    // Inserts a row before row nItem, or at the end when there is no such
    // row, with strText in column 0; returns the new row's index.
    virtual int InsertItem(int nItem, const std::string& strText) = 0;
    // Column nSubItem (1 to 3) of row nItem; nothing for a row that is not there.
    virtual void SetItemText(int nItem, int nSubItem, const std::string& strText) = 0;
};

} // namespace nivlor
