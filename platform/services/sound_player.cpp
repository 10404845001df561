#include "platform/services/sound_player.h"

#include <algorithm>
#include <atomic>
#include <canberra.h>
#include <mutex>

namespace nivlor {

namespace {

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
            m_bFailed = ca_context_create(&m_pContext) != CA_SUCCESS;
            if (!m_bFailed && ca_context_open(m_pContext) != CA_SUCCESS) {
                ca_context_destroy(m_pContext);
                m_pContext = nullptr;
                m_bFailed = true;
            }
        }
        if (!m_pContext)
            return;
        // Every sound gets the same id, so a new alert need not wait for the last one.
        ca_context_play(m_pContext, 0, CA_PROP_MEDIA_FILENAME, strFile.c_str(), nullptr);
    }

private:
    std::mutex m_mutex;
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
