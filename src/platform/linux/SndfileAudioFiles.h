#pragma once
// WAV files of 32-bit float samples through libsndfile. The header is rewritten after every write,
// so the file on disk is always a complete WAV of what has been written so far.

#include "platform/AudioFiles.h"

namespace vantel {

class SndfileAudioFiles final : public AudioFiles {
public:
    Result<std::unique_ptr<AudioFile>> openForWriting(const std::filesystem::path& path, AudioFormat format) override;
};

}  // namespace vantel
