#pragma once
// A language-model runtime whose models stream scripted replies: the pieces given, or one piece
// over and over until the reader stops. Records each load and each prompt, and counts the models
// still alive so a test sees whether an engine released its model.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/LanguageModelRuntime.h"

namespace vantel {

class FakeLanguageModelRuntime final : public LanguageModelRuntime {
public:
    // Hard stop for an endless reply whose reader never stops, so a faulty engine fails its test
    // instead of hanging it.
    static constexpr int endlessLimit = 100000;

    Result<std::unique_ptr<LanguageModel>> load(const std::filesystem::path& weightsFile,
                                                const std::function<void(double)>& progress) override {
        std::lock_guard guard(state_->mutex);
        state_->loads.push_back(weightsFile);
        if (state_->loadFailure) return *state_->loadFailure;
        if (progress) progress(1.0);
        ++state_->liveModels;
        return std::unique_ptr<LanguageModel>(std::make_unique<Model>(state_));
    }

    void replyWith(std::vector<std::string> pieces) {
        std::lock_guard guard(state_->mutex);
        state_->pieces = std::move(pieces);
        state_->endlessPiece.reset();
    }
    void replyEndlesslyWith(std::string piece) {
        std::lock_guard guard(state_->mutex);
        state_->endlessPiece = std::move(piece);
    }
    void failLoadsWith(std::optional<Error> failure) {
        std::lock_guard guard(state_->mutex);
        state_->loadFailure = std::move(failure);
    }
    void failGenerationsWith(std::optional<Error> failure) {
        std::lock_guard guard(state_->mutex);
        state_->generationFailure = std::move(failure);
    }

    std::vector<std::filesystem::path> loads() const {
        std::lock_guard guard(state_->mutex);
        return state_->loads;
    }
    std::vector<std::string> prompts() const {
        std::lock_guard guard(state_->mutex);
        return state_->prompts;
    }
    std::vector<GenerationParameters> parameters() const {
        std::lock_guard guard(state_->mutex);
        return state_->parameters;
    }
    // Pieces the last generation handed to its reader, and whether the reader stopped it.
    int lastPiecesDelivered() const {
        std::lock_guard guard(state_->mutex);
        return state_->lastDelivered;
    }
    bool lastStoppedByReader() const {
        std::lock_guard guard(state_->mutex);
        return state_->lastStoppedByReader;
    }
    int liveModels() const {
        std::lock_guard guard(state_->mutex);
        return state_->liveModels;
    }

private:
    struct State {
        std::mutex mutex;
        std::vector<std::filesystem::path> loads;
        std::vector<std::string> prompts;
        std::vector<GenerationParameters> parameters;
        std::vector<std::string> pieces;
        std::optional<std::string> endlessPiece;
        std::optional<Error> loadFailure;
        std::optional<Error> generationFailure;
        int lastDelivered = 0;
        bool lastStoppedByReader = false;
        int liveModels = 0;
    };

    class Model final : public LanguageModel {
    public:
        explicit Model(std::shared_ptr<State> state) : state_(std::move(state)) {}
        ~Model() override {
            std::lock_guard guard(state_->mutex);
            --state_->liveModels;
        }
        Result<GenerationInfo> generate(std::string_view userMessage, const GenerationParameters& parameters,
                                        const GenerationReader& reader) override {
            std::vector<std::string> pieces;
            std::optional<std::string> endless;
            {
                std::lock_guard guard(state_->mutex);
                state_->prompts.emplace_back(userMessage);
                state_->parameters.push_back(parameters);
                if (state_->generationFailure) return *state_->generationFailure;
                pieces = state_->pieces;
                endless = state_->endlessPiece;
            }
            int delivered = 0;
            bool stopped = false;
            if (endless) {
                while (delivered < endlessLimit && !stopped) {
                    ++delivered;
                    stopped = !reader(*endless);
                }
            } else {
                for (const auto& piece : pieces) {
                    ++delivered;
                    if (!reader(piece)) {
                        stopped = true;
                        break;
                    }
                }
            }
            std::lock_guard guard(state_->mutex);
            state_->lastDelivered = delivered;
            state_->lastStoppedByReader = stopped;
            GenerationInfo info;
            info.generationTokens = delivered;
            info.endedByModel = !stopped;
            return info;
        }

    private:
        std::shared_ptr<State> state_;
    };

    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace vantel
