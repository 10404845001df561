// A registry database of the test's own in a fresh temporary folder, removed
// at the end; the process's registry calls go to it while it lives.
#pragma once

#include <string>

namespace nivlor::test {

class TempRegistry {
public:
    TempRegistry();
    ~TempRegistry();
    TempRegistry(const TempRegistry&) = delete;
    TempRegistry& operator=(const TempRegistry&) = delete;

    const std::string& Folder() const { return m_strFolder; }
    const std::string& DatabasePath() const { return m_strDatabase; }

private:
    std::string m_strFolder;
    std::string m_strDatabase;
};

} // namespace nivlor::test
