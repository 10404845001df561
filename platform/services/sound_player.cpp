#include "platform/services/sound_player.h"

#include <algorithm>
#include <atomic>
#include <canberra.h>
#include <dlfcn.h>
#include <mutex>

namespace nivlor {

namespace {

// libcanberra, loaded at the first sound: a program that never plays one
// (most runs) does not hold the library and its decoders in memory.
struct CanberraFunctions {
    decltype(&ca_context_create) m_pCreate = nullptr;
    decltype(&ca_context_open) m_pOpen = nullptr;
    decltype(&ca_context_destroy) m_pDestroy = nullptr;
    decltype(&ca_context_play) m_pPlay = nullptr;
};

// The library by its soname, from the system's library folders only; false
// when it or one of its functions is missing.
bool LoadCanberra(CanberraFunctions& functions) {
    void* pLibrary = dlopen("libcanberra.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!pLibrary)
        return false;
    functions.m_pCreate = reinterpret_cast<decltype(&ca_context_create)>(dlsym(pLibrary, "ca_context_create"));
    functions.m_pOpen = reinterpret_cast<decltype(&ca_context_open)>(dlsym(pLibrary, "ca_context_open"));
    functions.m_pDestroy =
        reinterpret_cast<decltype(&ca_context_destroy)>(dlsym(pLibrary, "ca_context_destroy"));
    functions.m_pPlay = reinterpret_cast<decltype(&ca_context_play)>(dlsym(pLibrary, "ca_context_play"));
    // Never closed: its threads may still play when the process ends.
    return functions.m_pCreate && functions.m_pOpen && functions.m_pDestroy && functions.m_pPlay;
}

// libcanberra plays on its own threads, so ca_context_play returns at once.
class CCanberraPlayer : public ISoundPlayer {
public:
    void PlayWaveFile(const std::string& strPath) override {
        if (strPath.empty())
            return;
        // Settings written on Windows may separate folders with "\".
        std::string strFile = strPath;
        std::replace(strFile.begin(), strFile.end(), '\\', '/');
        std::lock_guard lock(m_mutex);
        if (!m_pContext && !m_bFailed) {
            m_bFailed = !LoadCanberra(m_functions) || m_functions.m_pCreate(&m_pContext) != CA_SUCCESS;
            if (!m_bFailed && m_functions.m_pOpen(m_pContext) != CA_SUCCESS) {
                m_functions.m_pDestroy(m_pContext);
                m_pContext = nullptr;
                m_bFailed = true;
            }
        }
        if (!m_pContext)
            return;
        // Every sound gets the same id, so a new alert need not wait for the last one.
        m_functions.m_pPlay(m_pContext, 0, CA_PROP_MEDIA_FILENAME, strFile.c_str(), nullptr);
    }

private:
    std::mutex m_mutex;
    CanberraFunctions m_functions;
    ca_context* m_pContext = nullptr;
    bool m_bFailed = false; // no sound output: stay silent from now on
};

CCanberraPlayer& GetSystemPlayer() {
    // Never destroyed: a sound may still be playing while the process ends.
    static CCanberraPlayer* pPlayer = new CCanberraPlayer;
    return *pPlayer;
}

std::atomic<ISoundPlayer*> g_pReplacement{nullptr};

} // namespace

ISoundPlayer& GetSoundPlayer() {
    ISoundPlayer* pPlayer = g_pReplacement.load();
    return pPlayer ? *pPlayer : GetSystemPlayer();
}

ISoundPlayer* SetSoundPlayer(ISoundPlayer* pPlayer) {
    return g_pReplacement.exchange(pPlayer);
}

void PlayAlertSound(const std::string& strFileName) {
    GetSoundPlayer().PlayWaveFile(strFileName);
}

} // namespace nivlor
