#pragma once

// The program's state a test may change (the directory's globals, the
// window services in use, the libcurl layer's test settings), saved when
// the scope begins and put back when it ends. The test starts with a fresh
// PageRegex of its own.

#include <memory>

#include "directory/directory.h"
#include "tests/support/internet_settings.h"
#include "services/window_services.h"

namespace rivano::test {

class ScopedProgramState {
public:
    explicit ScopedProgramState(WindowServices* services = nullptr,
                                const InternetLimits& limits = {})
        : internet_(limits),
          siteRoot_(SiteRoot),
          demoSiteRoot_(DemoSiteRoot),
          pageText_(PageText),
          playerUrl_(PlayerUrl),
          matchIndex_(MatchIndex),
          regex_(std::exchange(PageRegex, std::make_unique<RegexObject>())),
          services_(SetServices(services)) {}
    ~ScopedProgramState() {
        // Nothing of the test's loads outlives its services.
        CutLoads();
        SiteRoot = siteRoot_;
        DemoSiteRoot = demoSiteRoot_;
        PageText = pageText_;
        PlayerUrl = playerUrl_;
        MatchIndex = matchIndex_;
        PageRegex = std::move(regex_);
        SetServices(services_);
    }
    ScopedProgramState(const ScopedProgramState&) = delete;
    ScopedProgramState& operator=(const ScopedProgramState&) = delete;

private:
    ScopedInternetSettings internet_;
    TextValue siteRoot_, demoSiteRoot_, pageText_, playerUrl_;
    int matchIndex_;
    std::unique_ptr<RegexObject> regex_;
    WindowServices* services_;
};

}  // namespace rivano::test
