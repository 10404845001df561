// This process's memory as the kernel counts it in /proc/self/status, for
// tests that hold a part to what it may cost.
#pragma once

#include <fstream>
#include <string>

namespace nivlor::test {

namespace detail {
// The value of a "Name: N kB" line of /proc/self/status, 0 when it is missing.
inline long StatusKilobytes(const std::string& strField) {
    std::ifstream status("/proc/self/status");
    std::string strWord;
    while (status >> strWord)
        if (strWord == strField) {
            long nKilobytes = 0;
            status >> nKilobytes;
            return nKilobytes;
        }
    return 0;
}
} // namespace detail

// Whether the address sanitizer's shadow memory, redzones and quarantine
// come on top of what the program's own allocations take.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kUnderAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kUnderAddressSanitizer = true;
#else
inline constexpr bool kUnderAddressSanitizer = false;
#endif
#else
inline constexpr bool kUnderAddressSanitizer = false;
#endif

// Pages backed by memory now.
inline long ResidentKilobytes() {
    return detail::StatusKilobytes("VmRSS:");
}
// Everything mapped, backed or not.
inline long MappedKilobytes() {
    return detail::StatusKilobytes("VmSize:");
}

} // namespace nivlor::test
