// A capture device for tests that answers each control request from a
// script and completes armed reads when the test says so. It stands in for
// the capture driver where a real one cannot be made to fail on demand.
#pragma once

#include "platform/net/capture_device.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace nivlor::test {

struct ScriptedReply {
    // What DeviceIoControl returns; ERROR_IO_PENDING completes the request
    // soon after on a thread of the device, with m_dwFinalStatus.
    DWORD m_dwResult = ERROR_SUCCESS;
    DWORD m_dwFinalStatus = ERROR_SUCCESS;
    // Written to the start of the buffer when the request succeeds.
    std::vector<BYTE> m_abOutput;
    // The transferred-bytes count; the buffer size when not given.
    std::optional<DWORD> m_dwBytes;
};

struct ScriptedRequest {
    DWORD m_dwCode;
    std::vector<BYTE> m_abInput; // the buffer as the request found it
};

class CScriptedCaptureDevice {
public:
    ~CScriptedCaptureDevice() { Close(); }

    // Replies are used in order per request code; a code with none left
    // succeeds, leaves the buffer as it is and returns its size.
    void Script(DWORD dwCode, ScriptedReply reply) {
        std::lock_guard lock(m_mutex);
        m_script[dwCode].push_back(std::move(reply));
    }

    // The open call of the driver: a handle on this device, or, when
    // openError names a failure, no device and that error.
    std::function<std::unique_ptr<ICaptureDevice>(CaptureOpenError&)>
    Opener(CaptureOpenError openError = {}) {
        return [this, openError](CaptureOpenError& error) -> std::unique_ptr<ICaptureDevice> {
            std::lock_guard lock(m_mutex);
            ++m_nOpenCount;
            if (openError.m_nFailure != CaptureFailure::None) {
                error = openError;
                return nullptr;
            }
            m_bClosed = false;
            return std::make_unique<CHandle>(*this);
        };
    }

    // Control requests in the order they came, reads left out.
    std::vector<ScriptedRequest> Requests() const {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }
    size_t ArmedReadCount() const {
        std::lock_guard lock(m_mutex);
        return m_armed.size();
    }
    int ReadsIssued() const {
        std::lock_guard lock(m_mutex);
        return m_nReadsIssued;
    }
    // The number of reads in each ArmReads call, in order.
    std::vector<size_t> ReadBatches() const {
        std::lock_guard lock(m_mutex);
        return m_anReadBatches;
    }
    // Completes the armed read at nIndex in arming order (0 the oldest) with
    // the frame, cut to the read's size. False when there is no such read.
    bool CompleteRead(size_t nIndex, const std::vector<BYTE>& frame) {
        std::lock_guard lock(m_mutex);
        if (nIndex >= m_armed.size())
            return false;
        Armed read = m_armed[nIndex];
        m_armed.erase(m_armed.begin() + static_cast<std::ptrdiff_t>(nIndex));
        DWORD dwCount = std::min<DWORD>(static_cast<DWORD>(frame.size()), read.m_dwSize);
        std::memcpy(read.m_pBuffer, frame.data(), dwCount);
        Complete(*read.m_pOverlapped, ERROR_SUCCESS, dwCount);
        return true;
    }
    bool IsClosed() const {
        std::lock_guard lock(m_mutex);
        return m_bClosed;
    }
    int OpenCount() const {
        std::lock_guard lock(m_mutex);
        return m_nOpenCount;
    }

    // Ends every armed read with ERROR_OPERATION_ABORTED.
    void Close() {
        std::vector<std::thread> threads;
        {
            std::lock_guard lock(m_mutex);
            m_bClosed = true;
            for (Armed& read : m_armed)
                Complete(*read.m_pOverlapped, ERROR_OPERATION_ABORTED, 0);
            m_armed.clear();
            threads.swap(m_completers);
        }
        for (std::thread& thread : threads)
            thread.join();
    }

private:
    struct Armed {
        BYTE* m_pBuffer;
        DWORD m_dwSize;
        CaptureOverlapped* m_pOverlapped;
    };

    class CHandle : public ICaptureDevice {
    public:
        explicit CHandle(CScriptedCaptureDevice& device) : m_device(device) {}
        ~CHandle() override { Close(); }
        DWORD DeviceIoControl(DWORD dwCode, void* pBuffer, DWORD dwSize, DWORD& dwBytesReturned,
                              CaptureOverlapped& overlapped) override {
            if (m_bClosed)
                return ERROR_INVALID_FUNCTION;
            return m_device.Request(dwCode, static_cast<BYTE*>(pBuffer), dwSize, dwBytesReturned,
                                    overlapped);
        }
        void ArmReads(std::span<const CaptureRead> reads) override {
            m_device.NoteReadBatch(reads.size());
            ICaptureDevice::ArmReads(reads);
        }
        void Close() override {
            if (!m_bClosed) {
                m_bClosed = true;
                m_device.Close();
            }
        }

    private:
        CScriptedCaptureDevice& m_device;
        bool m_bClosed = false;
    };

    void NoteReadBatch(size_t nReads) {
        std::lock_guard lock(m_mutex);
        m_anReadBatches.push_back(nReads);
    }

    static void Complete(CaptureOverlapped& overlapped, DWORD dwStatus, DWORD dwBytes) {
        overlapped.m_dwBytesTransferred = dwBytes;
        overlapped.m_dwStatus = dwStatus;
        if (overlapped.m_pEvent)
            overlapped.m_pEvent->Set();
    }

    DWORD Request(DWORD dwCode, BYTE* pBuffer, DWORD dwSize, DWORD& dwBytesReturned,
                  CaptureOverlapped& overlapped) {
        std::lock_guard lock(m_mutex);
        if (overlapped.m_pEvent)
            overlapped.m_pEvent->Reset();
        overlapped.Clear();
        if (dwCode == IOCTL_PROTOCOL_READ) {
            ++m_nReadsIssued;
            overlapped.m_dwStatus = ERROR_IO_PENDING;
            m_armed.push_back({pBuffer, dwSize, &overlapped});
            return ERROR_IO_PENDING;
        }
        m_requests.push_back({dwCode, std::vector<BYTE>(pBuffer, pBuffer + dwSize)});
        ScriptedReply reply;
        auto it = m_script.find(dwCode);
        if (it != m_script.end() && !it->second.empty()) {
            reply = std::move(it->second.front());
            it->second.pop_front();
        }
        DWORD dwBytes = reply.m_dwBytes.value_or(dwSize);
        auto writeOutput = [pBuffer, dwSize, output = reply.m_abOutput] {
            if (!output.empty())
                std::memcpy(pBuffer, output.data(), std::min<size_t>(output.size(), dwSize));
        };
        if (reply.m_dwResult == ERROR_IO_PENDING) {
            overlapped.m_dwStatus = ERROR_IO_PENDING;
            // The caller waits for the completion; it comes from another thread.
            m_completers.emplace_back([&overlapped, reply, dwBytes, writeOutput] {
                if (reply.m_dwFinalStatus == ERROR_SUCCESS)
                    writeOutput();
                Complete(overlapped, reply.m_dwFinalStatus,
                         reply.m_dwFinalStatus == ERROR_SUCCESS ? dwBytes : 0);
            });
            return ERROR_IO_PENDING;
        }
        if (reply.m_dwResult != ERROR_SUCCESS)
            return reply.m_dwResult;
        writeOutput();
        dwBytesReturned = dwBytes;
        Complete(overlapped, ERROR_SUCCESS, dwBytes);
        return ERROR_SUCCESS;
    }

    mutable std::mutex m_mutex;
    std::map<DWORD, std::deque<ScriptedReply>> m_script;
    std::vector<ScriptedRequest> m_requests;
    std::vector<Armed> m_armed;
    std::vector<std::thread> m_completers;
    std::vector<size_t> m_anReadBatches;
    int m_nReadsIssued = 0;
    int m_nOpenCount = 0;
    bool m_bClosed = true;
};

} // namespace nivlor::test
