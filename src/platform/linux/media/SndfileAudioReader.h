#pragma once
// Recordings through libsndfile (WAV and every other format it decodes), converted to mono 16 kHz
// float: channels are averaged, other rates go through soxr in one piece. Blocking; any thread.

#include "platform/AudioFileReader.h"

namespace vantel {

class SndfileAudioReader final : public AudioFileReader {
public:
    Result<Info> open(const std::filesystem::path& path) const override;
    Samples readMono16k(const std::filesystem::path& path, const Info& info) const override;
};

}  // namespace vantel
