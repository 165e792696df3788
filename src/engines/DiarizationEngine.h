#pragma once
// Tells speakers apart in a recording: reads the whole file as mono 16 kHz floats, runs the
// diarizer over it, refines its clusters by voice (SpeakerClusters.h, `clusterRules()`), cuts its
// turns at the recording's end and numbers the speakers 0, 1, 2 ... by first appearance. The
// models are prepared at setup (or by the first diarize that finds them missing) and released by
// unload() after each meeting.
//
// Blocking steps run on the executor; the two fields are guarded by one mutex that is never held
// across them. There is no in-progress flag: a diarize that arrives while initialize() still
// prepares starts a preparation of its own, and whichever finishes last is kept. Completions are
// posted to the main loop. The engine must outlive the operations it started.

#include <filesystem>
#include <memory>
#include <vector>

#include "core/Executor.h"
#include "core/MainLoop.h"
#include "core/Result.h"
#include "core/ThreadAnnotations.h"
#include "engines/DiarizationError.h"
#include "engines/DiarizationSegment.h"
#include "engines/SpeakerClusters.h"
#include "platform/AudioFileReader.h"
#include "engines/SpeakerDiarizerFactory.h"

namespace vantel {

class DiarizationEngine {
public:
    DiarizationEngine(MainLoop& mainLoop, Executor& executor, SpeakerDiarizerFactory& factory,
                      const AudioFileReader& reader);

    void initialize(OnceCallback<void(Status)> completion);
    void diarize(std::filesystem::path audio, OnceCallback<void(Result<std::vector<DiarizationSegment>>)> completion);
    // Runs on the executor like the other operations; `done` (may be empty) is posted afterwards.
    void unload(OnceCallback<void()> done = {});

    bool isReady() const;

    // The recording as mono 16 kHz floats; empty (with a warning) for a file without frames.
    Result<std::vector<float>> loadAudioSamples(const std::filesystem::path& audio) const;
    // How the diarizer's clusters are refined: never below the two speakers asked of it.
    static ClusterRules clusterRules();
    // Numbers the labels by first appearance; times widen to doubles.
    static std::vector<DiarizationSegment> renumberSpeakers(const std::vector<SpeakerDiarizer::Segment>& segments);

private:
    Status prepare();
    Result<std::vector<DiarizationSegment>> run(const std::filesystem::path& audio);

    MainLoop& mainLoop_;
    Executor& executor_;
    SpeakerDiarizerFactory& factory_;
    const AudioFileReader& reader_;

    mutable Mutex mutex_;
    std::shared_ptr<SpeakerDiarizer> manager_ GUARDED_BY(mutex_);
    bool isReady_ GUARDED_BY(mutex_) = false;
};

}  // namespace vantel
