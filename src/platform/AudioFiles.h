#pragma once
// Where recordings are written: WAV files of 32-bit float samples. Any thread; blocks on disk.
// A file is complete on disk after every write that returned, so a process that dies while
// recording leaves a readable file holding what was written.

#include <filesystem>
#include <memory>

#include "core/Result.h"
#include "platform/AudioFile.h"

namespace vantel {

class AudioFiles {
public:
    virtual ~AudioFiles() = default;
    // Creates (or replaces) the file at `path`; the error names the system's reason.
    virtual Result<std::unique_ptr<AudioFile>> openForWriting(const std::filesystem::path& path, AudioFormat format) = 0;
};

}  // namespace vantel
