// Any bytes as what a peer sends on the instance channel, in receives of the
// size the first byte sets, gathered as the channel gathers them: only the
// request alone on the first line counts, the answer comes within the bound,
// and a longer stream never changes an answer once given.
#include "platform/files/instance_channel.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pbData, std::size_t cbData) {
    using namespace nivlor;
    if (cbData == 0)
        return 0;
    const std::size_t cbReceive = std::size_t{pbData[0]} % 16 + 1;
    const std::string_view svSent(reinterpret_cast<const char*>(pbData) + 1, cbData - 1);
    const std::string_view svRequest(kComeForwardRequest);

    std::string strReceived;
    ChannelRequest request = ChannelRequest::kIncomplete;
    while (request == ChannelRequest::kIncomplete && strReceived.size() < svSent.size()) {
        const std::size_t cbRoom = kMaxChannelLineBytes - strReceived.size();
        strReceived.append(svSent.substr(strReceived.size(), std::min(cbRoom, cbReceive)));
        request = ReadChannelRequest(strReceived);
    }
    if (strReceived.size() > kMaxChannelLineBytes)
        std::abort();
    const bool bAsks = svSent.substr(0, svRequest.size()) == svRequest;
    if ((request == ChannelRequest::kComeForward) != bAsks)
        std::abort();
    if (request == ChannelRequest::kIncomplete &&
        (strReceived.size() != svSent.size() || svSent.size() >= kMaxChannelLineBytes ||
         svSent.find('\n') != std::string_view::npos))
        std::abort();
    // The whole stream, had it come at once, gets the same answer.
    if (request != ChannelRequest::kIncomplete && ReadChannelRequest(svSent) != request)
        std::abort();
    return 0;
}
