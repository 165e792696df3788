#pragma once
// Appends mono 16 kHz float samples to a WAV file. write() comes from any thread (the capture
// threads, or the mixer's callback inside the mixer's lock); create and finalize from the main
// thread. The writer calls nothing back, so taking its lock inside another is safe.

#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "core/Result.h"
#include "core/ThreadAnnotations.h"
#include "platform/AudioFile.h"
#include "platform/AudioFiles.h"

namespace vantel {

class AudioFileWriter {
public:
    // Creates `directory` with its missing parents and opens directory/fileName for writing,
    // replacing a file of that name. Fails with the system's reason.
    static Result<std::unique_ptr<AudioFileWriter>> create(AudioFiles& files, const std::filesystem::path& directory,
                                                           const std::string& fileName);

    // Ignored once finalized or when empty; a write error loses the samples silently.
    void write(std::span<const float> samples);
    // Closes the file (later writes do nothing) and returns its location.
    std::filesystem::path finalize();


private:
    AudioFileWriter(std::filesystem::path fileURL, std::unique_ptr<AudioFile> file);

    const std::filesystem::path fileURL_;
    const AudioFormat format{kSampleRate, 1};
    Mutex lock;
    std::unique_ptr<AudioFile> audioFile GUARDED_BY(lock);  // none once finalized
};

}  // namespace vantel
