#include "platform/capture_device.h"

#include <chrono>
#include <thread>

namespace nivlor {

bool GetOverlappedResult(const CaptureOverlapped& overlapped, DWORD& dwBytes, bool bWait,
                         DWORD& dwError) {
    if (bWait) {
        while (overlapped.m_dwStatus == ERROR_IO_PENDING) {
            if (overlapped.m_pEvent)
                overlapped.m_pEvent->Wait(std::chrono::milliseconds(100));
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    DWORD dwStatus = overlapped.m_dwStatus;
    if (dwStatus == ERROR_IO_PENDING) {
        dwError = ERROR_IO_INCOMPLETE;
        return false;
    }
    dwBytes = overlapped.m_dwBytesTransferred;
    dwError = dwStatus;
    return dwStatus == ERROR_SUCCESS;
}

struct CPcapCaptureDevice::Impl {};

std::unique_ptr<CPcapCaptureDevice> CPcapCaptureDevice::OpenLive(BindKeyResolver,
                                                                 CaptureOpenError& error) {
    error.m_dwError = ERROR_NOT_SUPPORTED;
    return nullptr;
}

std::unique_ptr<CPcapCaptureDevice> CPcapCaptureDevice::OpenFile(const std::string&,
                                                                 const std::array<BYTE, 6>&,
                                                                 CaptureOpenError& error) {
    error.m_dwError = ERROR_NOT_SUPPORTED;
    return nullptr;
}

CPcapCaptureDevice::CPcapCaptureDevice(std::unique_ptr<Impl> pImpl) : m_pImpl(std::move(pImpl)) {}
CPcapCaptureDevice::~CPcapCaptureDevice() = default;

DWORD CPcapCaptureDevice::DeviceIoControl(DWORD, void*, DWORD, DWORD&, CaptureOverlapped&) {
    return ERROR_INVALID_FUNCTION;
}
void CPcapCaptureDevice::Close() {}
void CPcapCaptureDevice::SetEndOfInputCallback(std::function<void()>) {}
bool CPcapCaptureDevice::IsEndOfInput() const {
    return false;
}
CaptureStatistics CPcapCaptureDevice::GetStatistics() const {
    return {};
}

} // namespace nivlor
