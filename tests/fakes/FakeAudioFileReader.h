#pragma once
// Answers open() and readMono16k() from a table of scripted files; an unknown path fails to open
// as a missing file would. Records the reads. Thread-safe.

#include <map>
#include <mutex>

#include "platform/AudioFileReader.h"

namespace vantel {

class FakeAudioFileReader final : public AudioFileReader {
public:
    struct File {
        Info info;
        Samples samples = std::vector<float>{};
    };

    Result<Info> open(const std::filesystem::path& path) const override {
        std::lock_guard guard(mutex_);
        auto it = files_.find(path);
        if (it == files_.end()) return Error("Cannot open the audio file " + path.string() + ": No such file");
        return it->second.info;
    }
    Samples readMono16k(const std::filesystem::path& path, const Info&) const override {
        std::lock_guard guard(mutex_);
        reads_.push_back(path);
        return files_.at(path).samples;
    }

    void add(const std::filesystem::path& path, File file) {
        std::lock_guard guard(mutex_);
        files_[path] = std::move(file);
    }
    std::vector<std::filesystem::path> reads() const {
        std::lock_guard guard(mutex_);
        return reads_;
    }

private:
    mutable std::mutex mutex_;
    std::map<std::filesystem::path, File> files_;
    mutable std::vector<std::filesystem::path> reads_;
};

}  // namespace vantel
