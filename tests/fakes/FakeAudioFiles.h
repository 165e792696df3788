#pragma once
// Audio files kept in memory. Records every open; a scripted error fails the next open or every write.

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/AudioFiles.h"

namespace vantel {

class FakeAudioFiles final : public AudioFiles {
public:
    struct Stored {
        AudioFormat format;
        std::vector<float> samples;
        int writes = 0;
        bool closed = false;
    };

    Result<std::unique_ptr<AudioFile>> openForWriting(const std::filesystem::path& path, AudioFormat format) override {
        std::lock_guard guard(mutex_);
        opened.push_back(path);
        if (openError) return Error(*openError);
        auto stored = std::make_shared<Stored>();
        stored->format = format;
        files[path] = stored;
        return std::unique_ptr<AudioFile>(std::make_unique<File>(stored, this));
    }

    std::shared_ptr<Stored> file(const std::filesystem::path& path) {
        std::lock_guard guard(mutex_);
        auto found = files.find(path);
        return found == files.end() ? nullptr : found->second;
    }

    std::optional<std::string> openError;
    std::optional<std::string> writeError;
    std::vector<std::filesystem::path> opened;

private:
    class File final : public AudioFile {
    public:
        File(std::shared_ptr<Stored> stored, FakeAudioFiles* owner) : stored_(std::move(stored)), owner_(owner) {}
        ~File() override { stored_->closed = true; }
        Status write(std::span<const float> samples) override {
            ++stored_->writes;
            if (owner_->writeError) return Error(*owner_->writeError);
            stored_->samples.insert(stored_->samples.end(), samples.begin(), samples.end());
            return {};
        }

    private:
        std::shared_ptr<Stored> stored_;
        FakeAudioFiles* owner_;
    };

    std::mutex mutex_;
    std::map<std::filesystem::path, std::shared_ptr<Stored>> files;
};

}  // namespace vantel
