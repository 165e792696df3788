#pragma once
// Recordings of 32-bit float samples through libsndfile. The header is rewritten after every
// write, so the file on disk is always complete up to what has been written. The file is RF64,
// which libsndfile keeps as a plain WAV while it is smaller than 4 GiB and turns into RF64, whose
// sizes are 64 bits wide, when it grows past that: a recording of many hours stays readable to
// its end. A link or anything but a regular file at the path is refused, not written through.

#include <sndfile.h>

#include "platform/AudioFiles.h"

namespace vantel {

class SndfileAudioFiles final : public AudioFiles {
public:
    Result<std::unique_ptr<AudioFile>> openForWriting(const std::filesystem::path& path, AudioFormat format) override;

    // The open libsndfile handle openForWriting writes through, set up as it uses it; the
    // caller closes it.
    static Result<SNDFILE*> openSndfile(const std::filesystem::path& path, AudioFormat format);
};

}  // namespace vantel
