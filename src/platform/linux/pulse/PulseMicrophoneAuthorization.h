#pragma once
// The microphone may be used when the audio server (PulseAudio or pipewire-pulse) answers and
// has a default source that is an input device. A sink's monitor is none: a server whose only
// sources are monitors (speakers, no microphone) has no microphone, though it names a monitor its
// default; a monitor chosen as the default while a real source exists is the user's choice and
// counts. Desktop audio servers ask no permission of their own, so a request connects and checks
// again, on the executor. Keeps its connection for the next query.

#include <memory>
#include <optional>
#include <string>

#include "core/Executor.h"
#include "core/ThreadAnnotations.h"
#include "platform/MicrophoneAuthorization.h"

namespace vantel {

class PulseContext;

class PulseMicrophoneAuthorization final : public MicrophoneAuthorization {
public:
    // `server` is the server to ask, the default one when empty. The executor must outlive the
    // requests.
    explicit PulseMicrophoneAuthorization(Executor& executor, std::optional<std::string> server = std::nullopt);
    ~PulseMicrophoneAuthorization() override;

    bool isAuthorized() override;
    void requestAccess(std::function<void(bool)> completion) override;
    // The desktop's sound settings (DesktopSoundSettings).
    bool canOpenSettings() override;
    void openSettings() override;

private:
    Executor& executor_;
    std::optional<std::string> server_;
    Mutex mutex_;
    std::shared_ptr<PulseContext> pulse_ GUARDED_BY(mutex_);
};

}  // namespace vantel
