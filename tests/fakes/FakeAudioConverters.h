#pragma once
// Converters that answer a scripted status and fill the output with a counter, so a test sees
// which chunk went where. Records every capacity asked and every answer of the input block. A
// call whose input ends at once (a drain) gives nothing and the end of the stream.

#include <memory>
#include <vector>

#include "platform/AudioConverters.h"

namespace vantel {

class FakeAudioConverters final : public AudioConverters {
public:
    struct Log {
        std::vector<std::size_t> capacities;
        std::vector<std::vector<ConverterInputStatus>> inputAnswers;
        std::vector<ConverterOutputStatus> script;  // answers in turn; haveData once it runs out
        float next = 0;
    };

    std::unique_ptr<AudioConverter> make(AudioFormat from, AudioFormat to) override {
        made.push_back({from, to});
        if (unavailable) return nullptr;
        return std::make_unique<Converter>(log);
    }

    bool unavailable = false;
    std::vector<std::pair<AudioFormat, AudioFormat>> made;
    std::shared_ptr<Log> log = std::make_shared<Log>();

private:
    class Converter final : public AudioConverter {
    public:
        explicit Converter(std::shared_ptr<Log> l) : log_(std::move(l)) {}
        ConverterOutputStatus convert(std::vector<float>& output, std::size_t capacity, const ConverterInputBlock& input) override {
            log_->capacities.push_back(capacity);
            std::vector<ConverterInputStatus> answers;
            for (int i = 0; i < 4; ++i) {
                const AudioInputBuffer* buffer = nullptr;
                const auto answer = input(buffer);
                answers.push_back(answer);
                if (answer != ConverterInputStatus::haveData) break;
            }
            log_->inputAnswers.push_back(answers);
            output.clear();
            // Asked to drain with no new input: this converter holds nothing back.
            if (answers.front() == ConverterInputStatus::endOfStream) return ConverterOutputStatus::endOfStream;
            for (std::size_t i = 0; i < capacity; ++i) output.push_back(log_->next++);
            if (log_->script.empty()) return ConverterOutputStatus::haveData;
            const auto status = log_->script.front();
            log_->script.erase(log_->script.begin());
            return status;
        }

    private:
        std::shared_ptr<Log> log_;
    };
};

}  // namespace vantel
