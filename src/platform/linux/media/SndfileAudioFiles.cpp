#include "platform/linux/media/SndfileAudioFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>

namespace vantel {

namespace {

struct SndfileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};

class SndfileAudioFile final : public AudioFile {
public:
    explicit SndfileAudioFile(SNDFILE* file) : file_(file) {}

    Status write(std::span<const float> samples) override {
        const auto count = static_cast<sf_count_t>(samples.size());
        const sf_count_t written = sf_write_float(file_.get(), samples.data(), count);
        if (written != count) return Error(std::string("Failed to write audio file: ") + sf_strerror(file_.get()));
        return {};
    }

private:
    std::unique_ptr<SNDFILE, SndfileCloser> file_;
};

}  // namespace

Result<SNDFILE*> SndfileAudioFiles::openSndfile(const std::filesystem::path& path, AudioFormat format) {
    SF_INFO info{};
    info.samplerate = static_cast<int>(std::lround(format.sampleRate));
    info.channels = static_cast<int>(format.channelCount);
    info.format = SF_FORMAT_RF64 | SF_FORMAT_FLOAT;
    if (!sf_format_check(&info)) return Error("Unsupported audio file format");
    // Not through a link, and never blocking on a FIFO planted at the name. The recording of a
    // voice is the user's alone.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == ELOOP) return Error("Refusing to write " + path.string() + ": it is a link");
        return Error(std::string(std::strerror(errno)));
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return Error("Refusing to write " + path.string() + ": it is not a regular file");
    }
    if (ftruncate(fd, 0) != 0) {
        const std::string reason = std::strerror(errno);
        ::close(fd);
        return Error(reason);
    }
    // libsndfile owns the descriptor from here, and closes it on failure too.
    SNDFILE* file = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);
    if (!file) return Error(std::string(sf_strerror(nullptr)));
    // A plain WAV as long as the sizes fit in one.
    sf_command(file, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
    // Rewrites the header after each write so that a cut-off recording stays readable.
    sf_command(file, SFC_SET_UPDATE_HEADER_AUTO, nullptr, SF_TRUE);
    return file;
}

Result<std::unique_ptr<AudioFile>> SndfileAudioFiles::openForWriting(const std::filesystem::path& path, AudioFormat format) {
    auto file = openSndfile(path, format);
    if (!file.ok()) return file.error();
    return std::unique_ptr<AudioFile>(std::make_unique<SndfileAudioFile>(file.value()));
}

}  // namespace vantel
