#pragma once
// A speaker diarizer factory put together as the application puts it: the library's models and
// the rules for recordings in parts, with the threads a test names.

#include <filesystem>
#include <functional>
#include <utility>

#include "engines/PartwiseDiarizer.h"
#include "engines/PartwiseDiarizerFactory.h"
#include "platform/ModelRepository.h"
#include "platform/linux/sherpa/SherpaDiarizationModelFactory.h"

namespace vantel {

struct SherpaDiarizers {
    SherpaDiarizers(ModelRepository& repository, std::function<std::filesystem::path()> downloadBase,
                    PartwiseDiarizer::Threads threads)
        : models(repository, std::move(downloadBase)), factory(models, threads) {}
    // `threads` for the whole recording, never in parts.
    SherpaDiarizers(ModelRepository& repository, std::function<std::filesystem::path()> downloadBase, int threads = 2)
        : SherpaDiarizers(repository, std::move(downloadBase), PartwiseDiarizer::Threads{threads, 1}) {}
    SherpaDiarizers(const SherpaDiarizers&) = delete;
    SherpaDiarizers& operator=(const SherpaDiarizers&) = delete;

    SherpaDiarizationModelFactory models;
    PartwiseDiarizerFactory factory;
};

}  // namespace vantel
