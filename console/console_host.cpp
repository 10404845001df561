#include "console/console_host.h"

#include <utility>

namespace nivlor {

CConsoleHost::CConsoleHost(IPrompts& prompts, std::string strAdapterName, std::FILE* pOutput)
    : m_prompts(prompts), m_strAdapterName(std::move(strAdapterName)), m_logWindow(pOutput) {}

} // namespace nivlor
