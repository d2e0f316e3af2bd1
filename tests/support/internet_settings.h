#pragma once

// Test-only settings of the libcurl layer: the scope starts with the given
// limits and the system's trust store, and puts back what was there before
// when it ends, whatever the test did in between.

#include <string>

#include "web/internet.h"

namespace rivano::test {

class ScopedInternetSettings {
public:
    explicit ScopedInternetSettings(const InternetLimits& limits = {})
        : limits_(SetInternetLimitsForTesting(limits)), trust_(SetInternetTrustForTesting("")) {}
    ~ScopedInternetSettings() {
        SetInternetLimitsForTesting(limits_);
        SetInternetTrustForTesting(trust_);
    }
    ScopedInternetSettings(const ScopedInternetSettings&) = delete;
    ScopedInternetSettings& operator=(const ScopedInternetSettings&) = delete;

private:
    InternetLimits limits_;
    std::string trust_;
};

}  // namespace rivano::test
