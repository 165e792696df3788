#pragma once
// Finds, downloads and loads one local language model for an engine. The download base is the
// recordings root + "models", read afresh at each call. Every call blocks: run it on a worker.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/AppLog.h"
#include "core/Result.h"
#include "core/Settings.h"
#include "engines/LanguageModelConfiguration.h"
#include "engines/LanguageModelContainer.h"
#include "platform/LanguageModelRuntime.h"
#include "platform/ModelRepository.h"

namespace vantel {

class LocalModelLoader {
public:
    LocalModelLoader(const Settings& settings, ModelRepository& repository, LanguageModelRuntime& runtime,
                     LanguageModelConfiguration configuration)
        : settings_(settings), repository_(repository), runtime_(runtime), configuration_(std::move(configuration)) {}

    const LanguageModelConfiguration& configuration() const { return configuration_; }
    std::filesystem::path downloadBase() const { return settings_.meetingsDirectoryURL() / "models"; }
    std::filesystem::path localFolder() const { return repository_.localFolder(downloadBase(), configuration_.repository); }
    std::filesystem::path weightsPath() const { return localFolder() / configuration_.weightsFile; }
    bool weightsPresent() const {
        std::error_code ignored;
        return std::filesystem::is_regular_file(weightsPath(), ignored);
    }

    // Fetches the model's files; `progress` gets every fraction the repository reports.
    Status download(const std::function<void(double)>& progress) {
        auto fetched = repository_.download(downloadBase(), configuration_.request(), progress);
        if (!fetched) return fetched.error();
        return {};
    }

    // Fetches the model unless its weights are present, logging each step under `name`.
    Status preDownload(const std::function<void(double)>& progress, const std::string& name) {
        constexpr Logger log{LogCategory::ml};
        if (weightsPresent()) {
            log.info(name + " already downloaded, skipping");
            return {};
        }
        log.info("Pre-downloading " + name + " (" + configuration_.repository + ")");
        if (auto fetched = download(progress); !fetched) return fetched;
        log.info(name + " pre-download complete");
        return {};
    }

    // Fetches the weights when they are missing, then loads them. `progress` may be empty.
    Result<std::shared_ptr<LanguageModelContainer>> load(const std::function<void(double)>& progress) {
        if (!weightsPresent()) {
            if (auto fetched = download(progress); !fetched) return fetched.error();
        }
        auto model = runtime_.load(weightsPath(), progress);
        if (!model) return model.error();
        return std::make_shared<LanguageModelContainer>(std::move(model).value());
    }

    // The pieces of the model's reply to the one user message `prompt`, read until the model ends
    // the reply or more than `cap` pieces are held (the piece that passes the cap is kept).
    Result<std::vector<std::string>> generate(LanguageModelContainer& container, std::string_view prompt,
                                              std::size_t cap) const {
        std::vector<std::string> pieces;
        GenerationParameters parameters = configuration_.generation;
        parameters.readerCap = static_cast<int>(cap) + 1;  // the reader stops after this piece
        auto run = container.perform([&](LanguageModel& model) {
            return model.generate(prompt, parameters, [&](std::string_view piece) {
                pieces.emplace_back(piece);
                return pieces.size() <= cap;
            });
        });
        if (!run) return run.error();
        return pieces;
    }

private:
    const Settings& settings_;
    ModelRepository& repository_;
    LanguageModelRuntime& runtime_;
    LanguageModelConfiguration configuration_;
};

}  // namespace vantel
