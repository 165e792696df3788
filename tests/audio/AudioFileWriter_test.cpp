/*
 * Checks that AudioFileWriter creates its folders and a 16 kHz mono float file, appends only
 * non-empty blocks, and closes the file on finalize. FakeAudioFiles records these calls and
 * injects open and write errors. The SndfileAudioFiles tests write real files through libsndfile:
 * an exact round trip over an older file, refusal of links and FIFOs, RF64 on a sparse file past 4
 * GiB, and a forked writer killed with SIGKILL whose file must still hold every sample it wrote.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ChildProcess.h"
#include "FakeAudioFiles.h"
#include "FileModes.h"
#include "TempDir.h"
#include "TestLogCapture.h"
#include "WavReader.h"
#include "audio/AudioFileWriter.h"
#include "platform/linux/media/SndfileAudioFiles.h"
#include "platform/linux/media/SndfileAudioReader.h"

namespace vantel {
namespace {

TEST(AudioFileWriter, WritesFloatMonoAndIgnoresEmptyOrLateWrites) {
    TestLogCapture log;
    FakeAudioFiles files;
    const test::ScopedUmask usualMask;
    // Both missing folders, a and b, are created, each with mode 0700.
    auto writer = AudioFileWriter::create(files, log.temp.path() / "a" / "b", "rec.wav");
    ASSERT_TRUE(writer.ok());
    EXPECT_TRUE(std::filesystem::is_directory(log.temp.path() / "a" / "b"));
    EXPECT_EQ(test::modeOf(log.temp.path() / "a"), 0700u) << "the recordings' folders are the user's alone";
    EXPECT_EQ(test::modeOf(log.temp.path() / "a" / "b"), 0700u);
    const auto path = log.temp.path() / "a" / "b" / "rec.wav";
    auto stored = files.file(path);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->format, (AudioFormat{16000, 1}));

    writer.value()->write(std::vector<float>{0.1f, 0.2f});
    // An empty block never reaches the file, so the writes count stays 1.
    writer.value()->write({});
    EXPECT_EQ(stored->writes, 1);
    EXPECT_EQ(writer.value()->finalize(), path);
    EXPECT_TRUE(stored->closed);
    // Writes after finalize are dropped. A second finalize returns the same path and logs again.
    writer.value()->write(std::vector<float>{0.3f});
    EXPECT_EQ(writer.value()->finalize(), path);
    EXPECT_EQ(stored->samples, (std::vector<float>{0.1f, 0.2f}));
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"AudioFileWriter created: rec.wav", "AudioFileWriter finalized: rec.wav",
                                                        "AudioFileWriter finalized: rec.wav"}));
}

TEST(AudioFileWriter, WriteErrorsAreSwallowed) {
    TestLogCapture log;
    FakeAudioFiles files;
    // The failing write is still attempted once, and its error is neither returned nor logged.
    files.writeError = "disk full";
    auto writer = AudioFileWriter::create(files, log.temp.path(), "x.wav");
    ASSERT_TRUE(writer.ok());
    writer.value()->write(std::vector<float>{0.5f});
    EXPECT_EQ(files.file(log.temp.path() / "x.wav")->writes, 1);
    EXPECT_EQ(log.messages().size(), 1u);  // only the creation line
}

TEST(AudioFileWriter, CreationFailsWhenTheFolderOrFileCannotBeMade) {
    TestLogCapture log;
    FakeAudioFiles files;
    const auto blocker = log.temp.path() / "file";
    { std::ofstream(blocker) << "x"; }
    // A regular file stands where a folder is needed, so creation fails before any file is opened.
    auto noFolder = AudioFileWriter::create(files, blocker / "sub", "x.wav");
    ASSERT_FALSE(noFolder.ok());
    EXPECT_FALSE(noFolder.error().description.empty());
    EXPECT_TRUE(files.opened.empty());

    // The backend's open error text is passed up unchanged. Neither failed creation logs anything.
    files.openError = "Permission denied";
    auto noFile = AudioFileWriter::create(files, log.temp.path(), "x.wav");
    ASSERT_FALSE(noFile.ok());
    EXPECT_EQ(noFile.error().description, "Permission denied");
    EXPECT_TRUE(log.messages().empty());
}

TEST(SndfileAudioFiles, RoundTripIsMonoSixteenKilohertzFloatAndReplacesOldFiles) {
    TempDir temp;
    SndfileAudioFiles files;
    const auto path = temp.path() / "round.wav";
    { std::ofstream(path) << "an older file that is much longer than nothing"; }
    std::vector<float> samples(40000);
    // A sawtooth from -0.5 up to 0.495 in steps of 1/200.
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<float>(i % 200) / 200.0f - 0.5f;
    samples[7] = 1.5f;  // float keeps values beyond full scale
    {
        auto writer = AudioFileWriter::create(files, temp.path(), "round.wav");
        ASSERT_TRUE(writer.ok());
        // 15000 and then 25000 samples must join with no gap.
        writer.value()->write(std::span(samples).first(15000));
        writer.value()->write(std::span(samples).subspan(15000));
        writer.value()->finalize();
    }
    const auto contents = test::readWav(path);
    ASSERT_TRUE(contents);
    EXPECT_EQ(contents->sampleRate, 16000);
    EXPECT_EQ(contents->channels, 1);
    // A file this small stays a plain RIFF WAV (its format chunk the extensible kind).
    EXPECT_EQ(contents->format & SF_FORMAT_SUBMASK, SF_FORMAT_FLOAT);
    EXPECT_EQ(contents->format & SF_FORMAT_TYPEMASK, SF_FORMAT_WAVEX);
    std::ifstream header(path, std::ios::binary);
    char magic[4] = {};
    header.read(magic, 4);
    EXPECT_EQ(std::string(magic, 4), "RIFF");
    // Exact equality holds because samples are stored as float, not quantised.
    EXPECT_EQ(contents->samples, samples);
}

TEST(SndfileAudioFiles, OpeningInAMissingFolderFails) {
    TempDir temp;
    SndfileAudioFiles files;
    // openForWriting creates no folders, unlike AudioFileWriter::create.
    auto file = files.openForWriting(temp.path() / "missing" / "x.wav", AudioFormat{});
    ASSERT_FALSE(file.ok());
    EXPECT_FALSE(file.error().description.empty());
}

TEST(SndfileAudioFiles, RefusesALinkOrFifoAtTheRecordingsPath) {
    TempDir temp;
    const auto outside = temp.path() / "outside.txt";
    { std::ofstream(outside) << "not a recording"; }
    const auto link = temp.path() / "link.wav";
    std::filesystem::create_symlink(outside, link);
    const auto fifo = temp.path() / "fifo.wav";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::pair<std::filesystem::path, std::string> cases[] = {{link, "it is a link"}, {fifo, "not a regular file"}};
    SndfileAudioFiles files;
    for (const auto& [path, expected] : cases) {
        auto file = files.openForWriting(path, AudioFormat{16000, 1});
        ASSERT_FALSE(file.ok()) << path;
        EXPECT_NE(file.error().description.find(expected), std::string::npos) << file.error().description;
    }
    // Nothing was written through the link into the file it points at.
    EXPECT_EQ(std::filesystem::file_size(outside), std::string("not a recording").size());
}

// True when files here can have holes, so that a file of gigabytes costs no disk.
bool holesWork(const std::filesystem::path& folder) {
    const auto probe = folder / "probe";
    // The probe is truncated on open, so a probe left by a previous run cannot skew the block
    // count.
    const int fd = ::open(probe.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return false;
    const char byte = 1;
    // One byte at 5 GiB leaves a 5 GiB gap before it.
    const bool written = pwrite(fd, &byte, 1, off_t{5} << 30) == 1;
    struct stat st {};
    // st_blocks counts 512-byte units. Less than 1 MiB allocated means the gap is a hole.
    const bool sparse = written && fstat(fd, &st) == 0 && st.st_blocks * 512 < (1 << 20);
    ::close(fd);
    std::filesystem::remove(probe);
    return sparse;
}

// More than 4 GiB of samples (about 18 h at 16 kHz), written with a hole in the middle.
TEST(SndfileAudioFiles, ARecordingPastFourGibibytesStaysReadableToItsEnd) {
    TempDir temp;
    if (!holesWork(temp.path())) GTEST_SKIP() << "the temporary folder's file system has no sparse files";
    const auto path = temp.path() / "long.wav";
    // The raw SNDFILE handle is opened directly so the test can seek past unwritten frames.
    auto opened = SndfileAudioFiles::openSndfile(path, AudioFormat{16000, 1});
    ASSERT_TRUE(opened.ok()) << opened.error().description;
    SNDFILE* file = opened.value();
    const std::vector<float> head(16000, 0.25f), tail(16000, 0.75f);
    ASSERT_EQ(sf_write_float(file, head.data(), 16000), 16000);
    // (2^30 + 4000) frames times 4 bytes is 4 GiB plus 16000 bytes.
    constexpr sf_count_t far = (sf_count_t{1} << 30) + 4000;  // past 4 GiB of float samples
    // Frames between the head and `far` are never written, so the file holds a hole there.
    ASSERT_EQ(sf_seek(file, far, SEEK_SET), far);
    ASSERT_EQ(sf_write_float(file, tail.data(), 16000), 16000);
    sf_close(file);

    auto info = SndfileAudioReader().open(path);
    ASSERT_TRUE(info.ok()) << info.error().description;
    // 1073745824 + 16000 = 1073761824 frames, counted across the hole.
    EXPECT_EQ(info.value().frames, far + 16000);
    EXPECT_TRUE(info.value().isTargetFormat);

    SF_INFO format{};
    SNDFILE* reader = sf_open(path.c_str(), SFM_READ, &format);
    ASSERT_NE(reader, nullptr) << sf_strerror(nullptr);
    // At this size the file is RF64, not plain RIFF.
    EXPECT_EQ(format.format & SF_FORMAT_TYPEMASK, SF_FORMAT_RF64);
    std::vector<float> last(16000);
    ASSERT_EQ(sf_seek(reader, far, SEEK_SET), far);
    EXPECT_EQ(sf_read_float(reader, last.data(), 16000), 16000);
    sf_close(reader);
    EXPECT_EQ(last, tail);
}

// A writer whose process is killed mid-recording leaves a file holding everything written.
TEST(SndfileAudioFiles, FileSurvivesTheWriterBeingKilled) {
    TempDir temp;
    const auto path = temp.path() / "killed.wav";
    int ready[2];
    // The child writes one byte to the pipe after its last chunk, so the kill comes only after
    // every write has returned.
    ASSERT_EQ(pipe(ready), 0);
    constexpr int chunks = 37;
    auto child = test::ChildProcess::forked([&] {
        close(ready[0]);
        SndfileAudioFiles files;
        auto writer = AudioFileWriter::create(files, temp.path(), "killed.wav");
        // Exit codes 2 and 3 tell the failing step apart if the child ends on its own.
        if (!writer.ok()) return 2;
        // 37 chunks of 1600 samples (0.1 s each), chunk i holding i / 64.
        for (int i = 0; i < chunks; ++i) writer.value()->write(std::vector<float>(1600, static_cast<float>(i) / 64.0f));
        const char done = 'x';
        if (::write(ready[1], &done, 1) != 1) return 3;
        // The child waits here for the signal, so neither finalize nor any destructor runs before
        // the kill.
        for (;;) pause();
    });
    ASSERT_TRUE(child.started());
    // The parent closes its own write end. If the child dies before writing, read then returns 0
    // instead of blocking, and the assert fails.
    close(ready[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    child.signal(SIGKILL);
    const auto ended = child.waitForExit(std::chrono::seconds(10));
    ASSERT_TRUE(ended);
    ASSERT_TRUE(ended->killedBy(SIGKILL));

    const auto contents = test::readWav(path);
    ASSERT_TRUE(contents) << "file unreadable after the kill";
    // 37 * 1600 = 59200 samples, the last chunk being 36 / 64 = 0.5625.
    ASSERT_EQ(contents->samples.size(), chunks * 1600u);
    EXPECT_EQ(contents->samples.front(), 0.0f);
    EXPECT_EQ(contents->samples.back(), static_cast<float>(chunks - 1) / 64.0f);
}

}  // namespace
}  // namespace vantel
