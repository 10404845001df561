// A file descriptor closed when it goes.
#pragma once

#include <cerrno>
#include <unistd.h>

namespace nivlor {

class CFileDescriptor {
public:
    explicit CFileDescriptor(int fd = -1) : m_fd(fd) {}
    ~CFileDescriptor() {
        if (m_fd >= 0)
            close(m_fd);
    }
    CFileDescriptor(const CFileDescriptor&) = delete;
    CFileDescriptor& operator=(const CFileDescriptor&) = delete;
    CFileDescriptor(CFileDescriptor&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    CFileDescriptor& operator=(CFileDescriptor&& other) noexcept {
        if (this != &other) {
            Reset(other.m_fd);
            other.m_fd = -1;
        }
        return *this;
    }

    int Get() const { return m_fd; }
    bool IsOpen() const { return m_fd >= 0; }
    // Closes the descriptor held and takes fd.
    void Reset(int fd) {
        if (m_fd >= 0)
            close(m_fd);
        m_fd = fd;
    }
    // Closes it now: 0, or the errno of a failed close, which can be the
    // first report of a failed write.
    int Close() {
        const int nResult = close(m_fd);
        m_fd = -1;
        return nResult == 0 ? 0 : errno;
    }

private:
    int m_fd;
};

} // namespace nivlor
