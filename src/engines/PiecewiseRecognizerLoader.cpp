#include "engines/PiecewiseRecognizerLoader.h"

#include <utility>

namespace vantel {

PiecewiseRecognizerLoader::PiecewiseRecognizerLoader(SpeechModelLoader& models, const AudioFileReader& reader,
                                                     PiecewiseRecognizer::Threads threads,
                                                     PieceDecoding::SecondDecodes secondDecodes)
    : models_(models), reader_(reader), threads_(threads), secondDecodes_(std::move(secondDecodes)) {}

ModelRepositoryRequest PiecewiseRecognizerLoader::modelFiles(const std::string& variant) const {
    return models_.modelFiles(variant);
}

Result<std::shared_ptr<SpeechRecognizer>> PiecewiseRecognizerLoader::load(const std::string& variant,
                                                                          const std::filesystem::path& folder) {
    auto model = models_.load(variant, folder, threads_.piece);
    if (!model) return model.error();
    return std::shared_ptr<SpeechRecognizer>(std::make_shared<PiecewiseRecognizer>(
        std::move(model.value()), reader_, threads_, PieceDecoding(models_.form(), secondDecodes_)));
}

}  // namespace vantel
