#pragma once
// The fall-back capture of one application's audio output, delivered already as mono 32-bit float
// at the configured rate. Blocking; called from workers only.

#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

#include "core/Result.h"
#include "platform/AppStream.h"
#include "platform/AudioFormat.h"

namespace vantel {

struct ShareableApplication {
    pid_t processID = 0;
    std::string applicationName;
    std::vector<std::uint32_t> streams;  // the platform's ids of the application's audio outputs
};

struct ShareableContent {
    std::vector<ShareableApplication> applications;
};

struct AppStreamConfiguration {
    bool capturesAudio = true;
    int sampleRate = static_cast<int>(kSampleRate);
    int channelCount = 1;
    bool excludesCurrentProcessAudio = true;
};

class AppStreamCapture {
public:
    virtual ~AppStreamCapture() = default;
    // What can be captured now; the error gives the readable reason.
    virtual Result<ShareableContent> shareableContent() = 0;
    // A stream capturing exactly that application; nothing runs until startCapture.
    virtual std::unique_ptr<AppStream> createStream(const ShareableApplication& application,
                                                    const AppStreamConfiguration& configuration) = 0;
};

}  // namespace vantel
