#include "analysis/counter_replies.h"

namespace nivlor {

void SendCounterReplies(std::uint32_t, int, int, ILogWindow&) {}

} // namespace nivlor
