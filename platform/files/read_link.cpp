#include "platform/files/read_link.h"

#include <cerrno>
#include <unistd.h>

namespace nivlor {

namespace {

constexpr std::size_t kFirstBufferSize = 256;
// Far beyond what the kernel gives (PATH_MAX, or a page for /proc's links).
constexpr std::size_t kMaxTargetLength = std::size_t{1} << 20;

} // namespace

std::optional<std::string> ReadLink(const std::string& strLink) {
    std::string strTarget(kFirstBufferSize, '\0');
    for (;;) {
        const ssize_t cbTarget = readlink(strLink.c_str(), strTarget.data(), strTarget.size());
        if (cbTarget < 0)
            return std::nullopt;
        // A target that fills the buffer may have been cut.
        if (static_cast<std::size_t>(cbTarget) < strTarget.size()) {
            strTarget.resize(static_cast<std::size_t>(cbTarget));
            return strTarget;
        }
        if (strTarget.size() >= kMaxTargetLength) {
            errno = ENAMETOOLONG;
            return std::nullopt;
        }
        strTarget.resize(strTarget.size() * 2);
    }
}

} // namespace nivlor
