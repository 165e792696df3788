#pragma once
// Reads recordings of any format the platform decodes. Blocking; any thread.

#include <cstdint>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "core/Result.h"

namespace vantel {

class AudioFileReader {
public:
    struct Info {
        std::int64_t frames = 0;
        int sampleRate = 0;
        int channels = 0;
        bool isTargetFormat = false;  // already 32-bit float, mono, 16 kHz
    };
    // Why a read failed: the file itself (open, read or conversion error, with the platform's own
    // text), or no memory or converter could be had for it.
    enum class Failure { file, resources };
    struct ReadError {
        Failure failure = Failure::file;
        std::string description;
    };
    using Samples = std::variant<std::vector<float>, ReadError>;

    virtual ~AudioFileReader() = default;
    // A file whose sample rate is outside 4 to 384 kHz is refused: it is no recording.
    virtual Result<Info> open(const std::filesystem::path& path) const = 0;
    // The whole file as mono 16 kHz floats, NaN and infinite samples as silence. A file in another
    // format is converted in one piece into at most frames × 16000 ÷ rate samples (at least one
    // slot), no more than four times the frames read. A file that would hold more than a day of
    // 16 kHz samples, before or after conversion, is refused as `resources`; one of a rate outside
    // the range of `open` as `file`.
    virtual Samples readMono16k(const std::filesystem::path& path, const Info& info) const = 0;
};

}  // namespace vantel
