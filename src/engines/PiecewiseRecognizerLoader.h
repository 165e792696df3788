#pragma once
// Loads a Whisper variant through the model loader and gives a recognizer that transcribes
// recordings with it piece by piece (PiecewiseRecognizer). Any thread; load() blocks.

#include <filesystem>
#include <memory>
#include <string>

#include "engines/PieceDecoding.h"
#include "engines/PiecewiseRecognizer.h"
#include "engines/SpeechRecognizerLoader.h"
#include "platform/AudioFileReader.h"
#include "platform/SpeechModelLoader.h"

namespace vantel {

class PiecewiseRecognizerLoader final : public SpeechRecognizerLoader {
public:
    PiecewiseRecognizerLoader(SpeechModelLoader& models, const AudioFileReader& reader,
                              PiecewiseRecognizer::Threads threads, PieceDecoding::SecondDecodes secondDecodes = {});

    ModelRepositoryRequest modelFiles(const std::string& variant) const override;
    Result<std::shared_ptr<SpeechRecognizer>> load(const std::string& variant,
                                                   const std::filesystem::path& folder) override;

private:
    SpeechModelLoader& models_;
    const AudioFileReader& reader_;
    PiecewiseRecognizer::Threads threads_;
    PieceDecoding::SecondDecodes secondDecodes_;
};

}  // namespace vantel
