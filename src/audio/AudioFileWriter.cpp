#include "audio/AudioFileWriter.h"

#include <cstdint>
#include <limits>

#include "core/AppLog.h"
#include "core/PrivateFiles.h"

namespace vantel {

namespace {
constexpr Logger log{LogCategory::audio};
}  // namespace

Result<std::unique_ptr<AudioFileWriter>> AudioFileWriter::create(AudioFiles& files, const std::filesystem::path& directory,
                                                                 const std::string& fileName) {
    if (Status made = createPrivateDirectories(directory); !made.ok()) return made.error();
    const std::filesystem::path url = directory / fileName;
    auto file = files.openForWriting(url, AudioFormat{kSampleRate, 1});
    if (!file) return file.error();
    log.info("AudioFileWriter created: " + url.filename().string());
    return std::unique_ptr<AudioFileWriter>(new AudioFileWriter(url, std::move(file).value()));
}

AudioFileWriter::AudioFileWriter(std::filesystem::path url, std::unique_ptr<AudioFile> file)
    : fileURL_(std::move(url)), audioFile(std::move(file)) {}

void AudioFileWriter::write(std::span<const float> samples) {
    MutexLock guard(lock);
    if (!audioFile || samples.empty()) return;
    // One buffer holds at most 2^32 - 1 frames.
    if (samples.size() > std::numeric_limits<std::uint32_t>::max()) return;
    (void)audioFile->write(samples);
}

std::filesystem::path AudioFileWriter::finalize() {
    {
        MutexLock guard(lock);
        audioFile.reset();
    }
    log.info("AudioFileWriter finalized: " + fileURL_.filename().string());
    return fileURL_;
}

}  // namespace vantel
