#pragma once
// What a benchmark of the real application needs around it: a private X display, a private audio
// server with a silent microphone, and the model hub stand-in serving the tiny models. The hub
// serves them to a first, unmeasured run and stays up, as the hub would, for the measured ones,
// which only list the repositories and find every file complete. `problem` says what did not start.

#include <memory>
#include <string>
#include <vector>

#include "../tests/engines/FixtureServer.h"
#include "TempDir.h"
#include "TestProcesses.h"
#include "ModelHubLayout.h"
#include "VantelProcess.h"
#include "XvfbDisplay.h"

namespace vantel {

struct TinyAppRig {
    TempDir temp;
    std::unique_ptr<XvfbDisplay> display;
    std::unique_ptr<test::PrivatePulseServer> pulse;
    std::unique_ptr<FixtureServer> server;
    std::vector<std::string> environment;
    std::string problem;

    TinyAppRig() {
        display = std::make_unique<XvfbDisplay>(temp.path() / "xvfb.log");
        if (!display->started()) {
            problem = "Xvfb did not start";
            return;
        }
        pulse = std::make_unique<test::PrivatePulseServer>(temp.path() / "pulse");
        if (!pulse->answers() || pulse->pactl("load-module module-null-source source_name=silence") != 0) {
            problem = "no private PulseAudio server";
            return;
        }
        const auto hub = temp.path() / "hub";
        if (!ModelHubLayout::layOutTinyModelHub(hub, VANTEL_SPEECH_FIXTURES, VANTEL_BUILD_FIXTURES_DIR "/llm",
                                                SherpaWhisperModelLoader::chosenForm())) {
            problem = "the tiny model fixtures are missing";
            return;
        }
        server = std::make_unique<FixtureServer>(hub);
        environment = {display->environment(), "PULSE_SERVER=" + pulse->address(), "QT_QPA_PLATFORM=xcb",
                       "HF_ENDPOINT=" + server->url()};
        VantelProcess first(VANTEL_EXECUTABLE, home(), environment);
        if (!first.waitForLog("Meeting subsystem initialized", 120)) problem = "the first start did not finish: " + first.output();
    }
    std::filesystem::path home() const { return temp.path() / "home"; }
};

}  // namespace vantel
