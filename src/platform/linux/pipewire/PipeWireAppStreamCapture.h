#pragma once
// The fall-back capture on native PipeWire: the shareable content is the audio output nodes of
// the graph, listed under the process that owns each node and under every ancestor of that
// process (a browser plays from a helper child); a stream captures the application's first
// output node (by its object serial, never reconnected elsewhere) as mono 16 kHz float. On a
// system without PipeWire every call fails with a readable reason. Blocking; workers only.

#include <string>

#include "platform/AppStreamCapture.h"

namespace vantel {

class PipeWireAppStreamCapture final : public AppStreamCapture {
public:
    // `procRoot` is where process parentage is read.
    explicit PipeWireAppStreamCapture(std::string procRoot = "/proc");

    Result<ShareableContent> shareableContent() override;
    std::unique_ptr<AppStream> createStream(const ShareableApplication& application,
                                            const AppStreamConfiguration& configuration) override;

private:
    const std::string procRoot_;
};

}  // namespace vantel
