#pragma once
// Publishes the state of the five model sets. Each property notifies only its own observers and
// only on a change. Main thread only; the engines never see it.

#include "core/Observable.h"
#include "engines/ModelStatus.h"

namespace vantel {

class ModelManager {
public:
    Observable<ModelStatus> whisperStatus;        // "openai_whisper-small"
    Observable<ModelStatus> whisperMediumStatus;  // "openai_whisper-medium"
    Observable<ModelStatus> diarizationStatus;
    Observable<ModelStatus> llmStatus;            // the summary model
    Observable<ModelStatus> pttLlmStatus;         // the dictation-rewrite model

    bool anyDownloading() const {
        for (const auto* status : {&whisperStatus, &whisperMediumStatus, &diarizationStatus, &llmStatus, &pttLlmStatus})
            if (status->get().is(ModelStatus::Case::downloading)) return true;
        return false;
    }
};

}  // namespace vantel
