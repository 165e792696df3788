#pragma once
// The fall-back capture in memory: scripted content and step errors, streams that record whether
// they were started and stopped and let a test push sample buffers through their handler.

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/AppStreamCapture.h"

namespace vantel {

class FakeAppStreamCapture final : public AppStreamCapture {
public:
    // Kept by the fake, so a test can look at it after the engine dropped its handle.
    class Stream {
    public:
        Status addAudioOutput(SampleBufferHandler h) {
            if (owner->addOutputError) return Error(*owner->addOutputError);
            handler = std::move(h);
            return {};
        }
        Status startCapture() {
            if (owner->startError) return Error(*owner->startError);
            started = true;
            return {};
        }
        void stopCapture() { stopped = true; }

        void push(SampleBufferType type, const void* data, std::ptrdiff_t length) {
            if (handler) handler(type, static_cast<const std::uint8_t*>(data), length);
        }

        FakeAppStreamCapture* owner = nullptr;
        ShareableApplication application;
        AppStreamConfiguration configuration;
        SampleBufferHandler handler;
        std::atomic<bool> started{false};
        std::atomic<bool> stopped{false};
    };

    Result<ShareableContent> shareableContent() override {
        ++contentRequests;
        if (contentError) return Error(*contentError);
        return content;
    }
    std::unique_ptr<AppStream> createStream(const ShareableApplication& application,
                                            const AppStreamConfiguration& configuration) override {
        auto stream = std::make_shared<Stream>();
        stream->owner = this;
        stream->application = application;
        stream->configuration = configuration;
        std::lock_guard guard(mutex_);
        streams.push_back(stream);
        return std::make_unique<Handle>(stream);
    }

    std::shared_ptr<Stream> lastStream() {
        std::lock_guard guard(mutex_);
        return streams.empty() ? nullptr : streams.back();
    }

    ShareableContent content;
    std::optional<std::string> contentError;
    std::optional<std::string> addOutputError;
    std::optional<std::string> startError;
    std::atomic<int> contentRequests{0};

private:
    class Handle final : public AppStream {
    public:
        explicit Handle(std::shared_ptr<Stream> stream) : stream_(std::move(stream)) {}
        Status addAudioOutput(SampleBufferHandler handler) override { return stream_->addAudioOutput(std::move(handler)); }
        Status startCapture() override { return stream_->startCapture(); }
        void stopCapture() override { stream_->stopCapture(); }

    private:
        std::shared_ptr<Stream> stream_;
    };

    std::mutex mutex_;
    std::vector<std::shared_ptr<Stream>> streams;
};

}  // namespace vantel
