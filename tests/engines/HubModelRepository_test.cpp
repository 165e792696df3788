/*
 * Tests HubModelRepository's download against a local FixtureServer. The server serves files from
 * a temporary hub folder and logs each request at /_requests. Per repository, it misbehaves as a
 * .faults.json says, and a .listing.json replaces the listing it would build itself. The fixture
 * writes one model repository into that hub and starts the server on first use. Each test
 * downloads into base()/models/<owner>/<name>, then checks the files on disk, the error text, the
 * progress fractions and the logged requests. The cases cover patterns, resuming .part files,
 * SHA-256 checks with .verified markers, refused names and links, listing limits, redirects, hub
 * errors, cancellation and choice of endpoint.
 */
#include <curl/curl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <future>
#include <thread>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <nlohmann/json.hpp>

#include "FixtureServer.h"
#include "SherpaDiarizers.h"
#include "TempDir.h"
#include "platform/linux/net/HubModelRepository.h"
#include "platform/linux/net/Sha256.h"
#include "platform/linux/sherpa/SherpaDiarizationModelFactory.h"

namespace vantel {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// Creates any missing parent folders first, so a test can write straight into a hub or model
// folder that does not exist yet. Binary mode stores the bytes unchanged.
void writeFile(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

// Reads the whole file through its stream buffer. A missing file gives an empty string rather than
// an exception, so comparisons against expected content simply fail.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// Gives deterministic, non-uniform bytes, so a shifted or misplaced range shows up as different
// content. Byte i is seed plus i mod 61: with seed 'a', index 0 and index 61 are both 'a', and
// index 60 is 'a'+60.
std::string pattern(std::size_t size, char seed) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(seed + static_cast<char>(i % 61));
    return bytes;
}

// libcurl write callback: appends size*count bytes to the std::string given as CURLOPT_WRITEDATA.
// It returns the same count, because a smaller return makes libcurl abort the transfer.
std::size_t appendTo(char* data, std::size_t size, std::size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// Each test gets a fresh temporary directory holding a hub folder the server serves and a base
// folder the download writes into. Tests can therefore reshape the hub, plant files in the store
// and compare the two sides.
class HubModelRepositoryTest : public ::testing::Test {
protected:
    // The README under extra/ is a file no pattern in the pattern tests matches. It lets one test
    // show that unmatched files are skipped, and another show that an empty pattern list fetches
    // all four files.
    HubModelRepositoryTest() {
        writeFile(hub() / "owner" / "model" / "model-encoder.onnx", encoder);
        writeFile(hub() / "owner" / "model" / "model-decoder.onnx", decoder);
        writeFile(hub() / "owner" / "model" / "tokens.txt", tokens);
        writeFile(hub() / "owner" / "model" / "extra" / "README.md", "not wanted");
    }

    fs::path hub() const { return temp.path() / "hub"; }
    fs::path base() const { return temp.path() / "base"; }
    // The folder a successful download of owner/model returns and fills, the same mapping
    // localFolder gives in the last test.
    fs::path folder() const { return base() / "models" / "owner" / "model"; }

    // The server is created on first use, so tests that run their own servers start none.
    // Resetting server_ stops it, which the unreachable-hub test relies on.
    FixtureServer& server() {
        if (!server_) server_ = std::make_unique<FixtureServer>(hub());
        return *server_;
    }

    // Builds a new client for every call, so nothing carries over between calls except what is on
    // disk. The revision is always "main". Progress fractions are recorded only when a vector is
    // passed in.
    Result<fs::path> fetch(const std::string& repository, std::vector<std::string> patterns,
                           std::vector<double>* progress = nullptr, const std::atomic<bool>* cancel = nullptr) {
        HubModelRepository repositoryClient(server().url());
        return repositoryClient.download(
            base(), {repository, "main", std::move(patterns)},
            [progress](double p) { if (progress) progress->push_back(p); }, cancel);
    }

    // The requests the server saw, in its log's form.
    nlohmann::json requests() {
        // Plain libcurl GET of the log. The log's own request is logged too, which is why the
        // diarizer test filters "/_requests" out when counting.
        std::string body;
        CURL* curl = curl_easy_init();
        const std::string url = server().url() + "/_requests";
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &appendTo);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
        curl_easy_perform(curl);
        curl_easy_cleanup(curl);
        return nlohmann::json::parse(body);
    }

    // The file requests the server saw, with their Range headers.
    std::vector<std::pair<std::string, std::string>> fileRequests() {
        // Keeps only paths starting with /files/ (rfind at position 0 is a prefix test), so
        // listing and redirecting requests are not counted. A request without a Range header is
        // stored as "".
        std::vector<std::pair<std::string, std::string>> requests;
        for (const auto& item : this->requests()) {
            const auto path = item["path"].get<std::string>();
            if (path.rfind("/files/", 0) == 0)
                requests.emplace_back(path, item["range"].is_null() ? "" : item["range"].get<std::string>());
        }
        return requests;
    }

    // Owns the temporary directory under which hub, base and the tests' other folders live.
    TempDir temp;
    // The sizes add up to the 100011 bytes of the progress check: 70000 for the encoder, 30000 for
    // the decoder and 11 for tokens, which the hand-written listings also give as size 11.
    const std::string encoder = pattern(70000, 'a');
    const std::string decoder = pattern(30000, 'A');
    const std::string tokens = "aGVsbG8= 0\n";
    // Declared after temp, so it is destroyed before the directory it serves.
    std::unique_ptr<FixtureServer> server_;
};

// Only the three patterns' files are fetched, through the hub's redirect to its /files/ paths, and
// the folder returned is the fixture's folder().
TEST_F(HubModelRepositoryTest, FetchesTheFilesMatchingThePatternsThroughTheRedirect) {
    std::vector<double> progress;
    const auto result = fetch("owner/model", {"*-encoder.onnx", "*-decoder.onnx", "tokens.txt"}, &progress);
    ASSERT_TRUE(result.ok()) << result.error().description;
    EXPECT_EQ(result.value(), folder());
    EXPECT_EQ(readFile(folder() / "model-encoder.onnx"), encoder);
    EXPECT_EQ(readFile(folder() / "model-decoder.onnx"), decoder);
    EXPECT_EQ(readFile(folder() / "tokens.txt"), tokens);
    // The unmatched README under extra/ was not fetched, so not even its folder was created.
    EXPECT_FALSE(fs::exists(folder() / "extra"));
    // Every completed file has been renamed from its .part name, so no partial file is left
    // anywhere under the store.
    for (const auto& entry : fs::recursive_directory_iterator(base()))
        EXPECT_NE(entry.path().extension(), ".part") << entry.path();

    // Fractions must never go down, must start above zero and must end at exactly 1.0.
    ASSERT_FALSE(progress.empty());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_GT(progress.front(), 0.0);
    EXPECT_DOUBLE_EQ(progress.back(), 1.0);
    // Fractions are by bytes: after the 30000-byte decoder (first in name order) it is 30000/100011.
    EXPECT_NE(std::find(progress.begin(), progress.end(), 30000.0 / 100011.0), progress.end());
}

TEST_F(HubModelRepositoryTest, EmptyPatternsFetchEverythingAndCompleteFilesAreNotFetchedAgain) {
    // An empty pattern list matches every listed file, including the extra/ README.
    ASSERT_TRUE(fetch("owner/model", {}).ok());
    EXPECT_EQ(readFile(folder() / "extra" / "README.md"), "not wanted");
    const auto before = fileRequests().size();
    // Four files: encoder, decoder, tokens and the README, each fetched once.
    EXPECT_EQ(before, 4u);

    std::vector<double> progress;
    // The second run finds every file complete on disk and asks for no file. It still reports
    // progress up to 1.0, so callers see completion.
    ASSERT_TRUE(fetch("owner/model", {}, &progress).ok());
    EXPECT_EQ(fileRequests().size(), before);
    ASSERT_FALSE(progress.empty());
    EXPECT_DOUBLE_EQ(progress.back(), 1.0);
}

TEST_F(HubModelRepositoryTest, ResumesAPartialFileWithARangeRequest) {
    // A partial file holding the first 12345 bytes is planted under the name the download uses for
    // unfinished files.
    writeFile(folder() / "model-encoder.onnx.part", encoder.substr(0, 12345));
    ASSERT_TRUE(fetch("owner/model", {"model-encoder.onnx"}).ok());
    EXPECT_EQ(readFile(folder() / "model-encoder.onnx"), encoder);
    EXPECT_FALSE(fs::exists(folder() / "model-encoder.onnx.part"));
    const auto requests = fileRequests();
    ASSERT_EQ(requests.size(), 1u);
    // The single request asks only for the missing tail, and the finished file equals the whole
    // encoder, so the kept prefix and the tail were joined in order.
    EXPECT_EQ(requests[0].second, "bytes=12345-");
}

// The hub lists the SHA-256 of its large files: a download is the listed file or nothing, and a
// file on disk of the listed size is used only once its bytes are the listed ones (64 bytes of
// weights flipped keep the size). Each case starts from an empty model folder.
TEST_F(HubModelRepositoryTest, AModelFileIsTheOneTheHubListsOrNothing) {
    std::string flipped = encoder;
    // XOR with 0x5a changes each of the 64 bytes, because 0x5a is non-zero, while the size stays
    // 70000. A size check alone cannot tell the two files apart.
    for (std::size_t i = 1000; i < 1064; ++i) flipped[i] = static_cast<char>(flipped[i] ^ 0x5a);
    // Hex SHA-256 of a byte string, used to put the genuine encoder's digest into a hand-written
    // listing.
    const auto sha256 = [](const std::string& bytes) {
        Sha256 hash;
        hash.update(bytes.data(), bytes.size());
        return hash.hex();
    };
    const auto encoderPath = folder() / "model-encoder.onnx";
    struct Case {
        const char* name;
        bool flippedOnTheWay;  // the hub serves flipped bytes under the genuine file's checksum
        std::string onDisk;    // the file before the download
        std::string partOnDisk;
        std::string expected;  // the error, or "" for the genuine file
    };
    // In the second case a wrong file on disk is replaced with the genuine one. In the third, a
    // resumed prefix from other bytes makes the joined file fail the check. In the fourth, a
    // correct prefix resumes to the genuine file.
    const Case cases[] = {
        {"flipped on the way", true, "", "", "The download of model-encoder.onnx is not the file the model hub lists: checksum mismatch"},
        {"flipped on disk", false, flipped, "", ""},
        {"a part from other bytes", false, "", flipped.substr(0, 12345),
         "The download of model-encoder.onnx is not the file the model hub lists: checksum mismatch"},
        {"a part of the right bytes", false, "", encoder.substr(0, 12345), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the store, so each case sees only what it plants.
        fs::remove_all(base());
        writeFile(hub() / "owner" / "model" / "model-encoder.onnx", c.flippedOnTheWay ? flipped : encoder);
        // Without a .listing.json the server's own listing is used again, so only the first case
        // lists a digest different from what is served.
        fs::remove(hub() / "owner" / "model" / ".listing.json");
        // The listing is written by hand so that the listed oid and size are the genuine encoder's
        // while the bytes served are the flipped ones.
        if (c.flippedOnTheWay)
            writeFile(hub() / "owner" / "model" / ".listing.json",
                      nlohmann::json::array({{{"type", "file"}, {"path", "model-encoder.onnx"}, {"size", encoder.size()},
                                              {"lfs", {{"oid", sha256(encoder)}, {"size", encoder.size()}}}}})
                          .dump());
        if (!c.onDisk.empty()) writeFile(encoderPath, c.onDisk);
        if (!c.partOnDisk.empty()) writeFile(fs::path(encoderPath.string() + ".part"), c.partOnDisk);
        const auto result = fetch("owner/model", {"model-encoder.onnx"});
        if (c.expected.empty()) {
            ASSERT_TRUE(result.ok()) << result.error().description;
            EXPECT_EQ(readFile(encoderPath), encoder);
        } else {
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error().description, c.expected);
            // On a mismatch neither the final file nor the .part is kept, so the next attempt
            // starts from byte zero instead of resuming bad bytes.
            EXPECT_FALSE(fs::exists(encoderPath));
            EXPECT_FALSE(fs::exists(encoderPath.string() + ".part")) << "the next start fetches it whole";
        }
    }
    // Restores the genuine encoder and the server's own listing for the checks below.
    writeFile(hub() / "owner" / "model" / "model-encoder.onnx", encoder);
    fs::remove(hub() / "owner" / "model" / ".listing.json");

    // Checked once, a file is not read again at the next start, until it changes.
    fs::remove_all(base());
    ASSERT_TRUE(fetch("owner/model", {"model-encoder.onnx"}).ok());
    const auto fetched = fileRequests().size();
    // The second download makes no file request: the size and the .verified marker are enough to
    // skip rereading and refetching.
    ASSERT_TRUE(fetch("owner/model", {"model-encoder.onnx"}).ok());
    EXPECT_EQ(fileRequests().size(), fetched);
    EXPECT_TRUE(fs::is_regular_file(encoderPath.string() + ".verified"));
    // Same size but a new modification time makes the marker stale. The file is checked again,
    // fails, and is fetched once more.
    writeFile(encoderPath, flipped);  // the same size, a new modification time
    ASSERT_TRUE(fetch("owner/model", {"model-encoder.onnx"}).ok());
    EXPECT_EQ(fileRequests().size(), fetched + 1);
    EXPECT_EQ(readFile(encoderPath), encoder);
}

// The diarizer prepares its models at every start and after every meeting. A segmentation file of
// the right size that the hub never checked (64 bytes flipped) was loaded as it was; now the hub is
// asked and the listed file replaces it. A copy the hub checked is used without asking it again.
TEST_F(HubModelRepositoryTest, TheDiarizerUsesItsModelsWithoutTheHubOnlyOnceTheyAreChecked) {
    // VANTEL_SPEECH_FIXTURES points at the test data; its two ONNX files become the hub's copies.
    const fs::path fixtures = fs::path(VANTEL_SPEECH_FIXTURES) / "diarization";
    // The hub paths are built from the factory's own repository and file constants, so the hub
    // holds exactly what the diarizer asks for.
    const fs::path segmentation = fs::path(SherpaDiarizationModelFactory::segmentationRepository) /
                                  SherpaDiarizationModelFactory::segmentationFile;
    const fs::path embedding = fs::path(SherpaDiarizationModelFactory::embeddingRepository) /
                               SherpaDiarizationModelFactory::embeddingFile;
    writeFile(hub() / segmentation, readFile(fixtures / "segmentation.onnx"));
    writeFile(hub() / embedding, readFile(fixtures / "embedding.onnx"));
    std::string flipped = readFile(fixtures / "segmentation.onnx");
    // The flip below counts back from the end; a size above 2000 keeps size-1064 from wrapping
    // around.
    ASSERT_GT(flipped.size(), 2000u);
    for (std::size_t i = flipped.size() - 1064; i < flipped.size() - 1000; ++i) flipped[i] = static_cast<char>(flipped[i] ^ 0x5a);
    // The planted segmentation file has the listed size but the wrong bytes, and no .verified
    // marker.
    writeFile(base() / "models" / segmentation, flipped);

    HubModelRepository repository(server().url());
    // The diarizers get the repository and a function returning the store's base folder.
    SherpaDiarizers diarizers(repository, [this] { return base(); }, 1);
    auto& factory = diarizers.factory;
    // True only if a diarizer can be created from the default configuration and its models
    // prepared.
    const auto prepared = [&] {
        auto diarizer = factory.create(factory.defaultConfiguration());
        return diarizer.ok() && diarizer.value()->prepareModels().ok();
    };
    ASSERT_TRUE(prepared());
    // Preparing replaced the planted file with the hub's genuine copy.
    EXPECT_EQ(readFile(base() / "models" / segmentation), readFile(fixtures / "segmentation.onnx"));
    // Every call to requests() is itself logged, so the log's own requests are left out to count
    // only hub traffic.
    const auto hubRequests = [&] {
        const auto seen = requests();
        return std::count_if(seen.begin(), seen.end(), [](const auto& request) { return request["path"] != "/_requests"; });
    };
    const auto asked = hubRequests();
    // The second preparation finds both models checked and asks the hub nothing.
    ASSERT_TRUE(prepared());
    EXPECT_EQ(hubRequests(), asked) << "a checked copy is used without the hub";
}

TEST_F(HubModelRepositoryTest, StartsAgainWhenTheServerIgnoresTheRange) {
    // With no_range the server answers a ranged request with the whole file.
    writeFile(hub() / "owner" / "model" / ".faults.json", R"({"no_range": true})");
    writeFile(folder() / "model-encoder.onnx.part", encoder.substr(0, 500));
    ASSERT_TRUE(fetch("owner/model", {"model-encoder.onnx"}).ok());
    // Appending that answer to the 500-byte part would give 500 extra bytes; an exact match shows
    // the download started the file over.
    EXPECT_EQ(readFile(folder() / "model-encoder.onnx"), encoder);
}

TEST_F(HubModelRepositoryTest, ACutConnectionLeavesOnlyThePartAndTheNextRunResumesIt) {
    // The server cuts the connection after sending 20000 bytes of the body.
    writeFile(hub() / "owner" / "model" / ".faults.json", R"({"cut_after": 20000})");
    const auto cut = fetch("owner/model", {"model-encoder.onnx"});
    ASSERT_FALSE(cut.ok());
    EXPECT_THAT(cut.error().description, HasSubstr("model-encoder.onnx was interrupted"));
    EXPECT_FALSE(fs::exists(folder() / "model-encoder.onnx"));
    // The part keeps exactly the bytes received, and no final file is made from them.
    EXPECT_EQ(fs::file_size(folder() / "model-encoder.onnx.part"), 20000u);

    const auto resumed = fetch("owner/model", {"model-encoder.onnx"});
    ASSERT_TRUE(resumed.ok()) << resumed.error().description;
    EXPECT_EQ(readFile(folder() / "model-encoder.onnx"), encoder);
    const auto requests = fileRequests();
    // The first request has no Range header; the second resumes at the 20000 bytes the part holds.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].second, "");
    EXPECT_EQ(requests[1].second, "bytes=20000-");
}

TEST_F(HubModelRepositoryTest, RefusesListedNamesThatLeaveTheRepositoryFolder) {
    // The names cover parent steps, an absolute path, an empty segment, a bare "..", backslash
    // steps, a "./" prefix, a C0 control and a C1 control encoded in UTF-8.
    const std::string names[] = {"../escaped.txt", "/tmp/escaped.txt", "sub/../../escaped.txt",
                                 "sub//x.txt", "..", "sub\\..\\..\\x.txt", "./x.txt",
                                 "sub/a\x01.txt", "sub/next\xc2\x85line.txt"};
    for (const auto& name : names) {
        // A safe tokens.txt entry sits next to the bad one, so the refusal comes from the bad name
        // alone.
        const nlohmann::json listing = nlohmann::json::array(
            {{{"type", "file"}, {"path", "tokens.txt"}, {"size", 11}},
             {{"type", "file"}, {"path", name}, {"size", 5}}});
        writeFile(hub() / "owner" / "model" / ".listing.json", listing.dump());
        const auto result = fetch("owner/model", {});
        ASSERT_FALSE(result.ok()) << name;
        EXPECT_THAT(result.error().description, HasSubstr("would leave the repository folder")) << name;
        // The error quotes the refused name, so the message points at the entry in the listing.
        EXPECT_THAT(result.error().description, HasSubstr(name));
    }
    // Listings are checked before any byte is fetched: no case made a single file request.
    EXPECT_TRUE(fileRequests().empty());
    EXPECT_FALSE(fs::exists(base() / "models" / "owner" / "escaped.txt"));
    EXPECT_FALSE(fs::exists(base() / "models" / "escaped.txt"));
}

TEST_F(HubModelRepositoryTest, RefusesLinksInTheListingAndInTheModelFolder) {
    // The entry is named like a real file; only its type makes it a link.
    writeFile(hub() / "owner" / "model" / ".listing.json",
              R"([{"type": "symlink", "path": "tokens.txt", "size": 11}])");
    auto listed = fetch("owner/model", {});
    ASSERT_FALSE(listed.ok());
    EXPECT_THAT(listed.error().description, HasSubstr("it is a symlink, not a file"));

    fs::remove(hub() / "owner" / "model" / ".listing.json");
    const fs::path elsewhere = temp.path() / "elsewhere";
    fs::create_directories(elsewhere);
    fs::create_directories(folder());
    // The model folder's extra subfolder is a link to a folder outside the store. Writing
    // extra/README.md through it would land in elsewhere.
    fs::create_directory_symlink(elsewhere, folder() / "extra");
    auto planted = fetch("owner/model", {"extra/*"});
    ASSERT_FALSE(planted.ok());
    EXPECT_THAT(planted.error().description, HasSubstr("a link in the model folder"));
    // The refusal came before any write, so the link's target stays empty.
    EXPECT_TRUE(fs::is_empty(elsewhere));

    // A link higher up, in place of the owner's folder of the store.
    fs::remove_all(base() / "models");
    fs::create_directories(base() / "models");
    // A link in place of the owner's folder would redirect the whole model folder outside the
    // store.
    fs::create_directory_symlink(elsewhere, base() / "models" / "owner");
    auto owner = fetch("owner/model", {"tokens.txt"});
    ASSERT_FALSE(owner.ok());
    EXPECT_THAT(owner.error().description, HasSubstr("a link in the model store"));
    EXPECT_TRUE(fs::is_empty(elsewhere));
}

TEST_F(HubModelRepositoryTest, NeverFollowsOrOpensALinkOrFifoPlantedInTheStore) {
    struct Case {
        std::string name;  // planted in the model folder
        bool fifo;
    };
    const fs::path elsewhere = temp.path() / "elsewhere.txt";
    // Each planted kind, a link and a FIFO, is tried both at the final name and at the .part name
    // the download writes first.
    const Case cases[] = {{"tokens.txt", false}, {"tokens.txt.part", false}, {"tokens.txt", true}, {"tokens.txt.part", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + (c.fifo ? " fifo" : " link"));
        fs::remove_all(base());
        writeFile(elsewhere, "outside");
        fs::create_directories(folder());
        if (c.fifo) {
            // A FIFO with owner-only permissions.
            ASSERT_EQ(mkfifo((folder() / c.name).c_str(), 0600), 0);
        } else {
            fs::create_symlink(elsewhere, folder() / c.name);
        }
        // A FIFO opened for writing would block until a reader came: the download must not wait.
        const auto result = fetch("owner/model", {"tokens.txt"});
        ASSERT_FALSE(result.ok());
        // Both kinds are refused as not regular, before anything is opened or written through
        // them.
        EXPECT_THAT(result.error().description, HasSubstr("not a regular"));
        // The link's target was neither written nor truncated.
        EXPECT_EQ(readFile(elsewhere), "outside");
        // symlink_status does not follow links, so this checks the entry itself: the download left
        // no regular tokens.txt in place of what was planted.
        EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(folder() / "tokens.txt")));
    }

    // Offline, a store reached through a link is not taken as the models fetched before.
    fs::remove_all(base());
    const fs::path outside = temp.path() / "outside-store";
    // The outside folder holds a complete tokens.txt, so only the link decides the result.
    writeFile(outside / "model" / "tokens.txt", tokens);
    fs::create_directories(base() / "models");
    fs::create_directory_symlink(outside, base() / "models" / "owner");
    HubModelRepository offline("http://127.0.0.1:1");
    // The client never reaches a hub, so it can only judge the local store. It still refuses to
    // report the linked store as holding the model.
    EXPECT_FALSE(offline.download(base(), {"owner/model", "main", {"tokens.txt"}}, nullptr).ok());
}

TEST_F(HubModelRepositoryTest, ARangeAnswerFromAnotherPlaceIsNotAppended) {
    // With wrong_range the server answers a Range request with bytes that do not start at the
    // requested offset.
    writeFile(hub() / "owner" / "model" / ".faults.json", R"({"wrong_range": true})");
    writeFile(folder() / "model-encoder.onnx.part", encoder.substr(0, 500));
    const auto result = fetch("owner/model", {"model-encoder.onnx"});
    ASSERT_TRUE(result.ok()) << result.error().description;
    EXPECT_EQ(readFile(folder() / "model-encoder.onnx"), encoder);
    const auto requests = fileRequests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].second, "bytes=500-");
    // The misplaced answer is thrown away and the whole file is asked for again without a Range,
    // so the final file is the genuine encoder.
    EXPECT_EQ(requests[1].second, "");
}

TEST_F(HubModelRepositoryTest, ABodyLongerThanListedIsCutOffWithAnError) {
    // The server appends 5000 bytes beyond the file's real length.
    writeFile(hub() / "owner" / "model" / ".faults.json", R"({"extra_bytes": 5000})");
    // Listing only the decoder pins the expected size at 30000 bytes and keeps the other files out
    // of the run.
    const nlohmann::json listing = nlohmann::json::array(
        {{{"type", "file"}, {"path", "model-decoder.onnx"}, {"size", decoder.size()}}});
    writeFile(hub() / "owner" / "model" / ".listing.json", listing.dump());
    std::vector<double> progress;
    const auto result = fetch("owner/model", {}, &progress);
    ASSERT_FALSE(result.ok());
    EXPECT_THAT(result.error().description, HasSubstr("model-decoder.onnx is longer than its listed 30000 bytes"));
    EXPECT_FALSE(fs::exists(folder() / "model-decoder.onnx"));
    // A part may or may not be kept, but if kept it holds no bytes past the listed size.
    if (fs::exists(folder() / "model-decoder.onnx.part")) {
        EXPECT_LE(fs::file_size(folder() / "model-decoder.onnx.part"), decoder.size());
    }
    ASSERT_FALSE(progress.empty());
    // The extra bytes must not push any progress fraction above 1.0.
    for (double p : progress) {
        EXPECT_GE(p, 0.0);
        EXPECT_LE(p, 1.0);
    }
}

TEST_F(HubModelRepositoryTest, BoundsTheListingAndRefusesPartNames) {
    struct Case {
        std::string name;
        std::string listing;
        std::string expected;
    };
    nlohmann::json many = nlohmann::json::array();
    // i runs from 0 to 100000 inclusive, giving 100001 entries, one more than the limit.
    for (int i = 0; i <= 100000; ++i) many.push_back({{"type", "file"}, {"path", "f" + std::to_string(i)}, {"size", 1}});
    // The cases: 200000 levels of nested arrays, 33 MiB of whitespace against a 32 MiB cap, 100001
    // entries, and names that collide with the download's own .part and .verified files.
    const Case cases[] = {
        {"deep", std::string(200000, '[') + std::string(200000, ']'), "nests deeper than"},
        {"large", "[" + std::string(33 * 1024 * 1024, ' ') + "]", "larger than 32 MiB"},
        {"many", many.dump(), "names more than 100000 files"},
        {"x and x.part",
         R"([{"type": "file", "path": "tokens.txt", "size": 11}, {"type": "file", "path": "tokens.txt.part", "size": 4}])",
         "\"tokens.txt.part\" of owner/model: the download keeps its partial files and checks under such names"},
        {"x and x.verified",
         R"([{"type": "file", "path": "tokens.txt", "size": 11}, {"type": "file", "path": "tokens.txt.verified", "size": 4}])",
         "\"tokens.txt.verified\" of owner/model: the download keeps its partial files and checks under such names"},
    };
    for (const auto& c : cases) {
        writeFile(hub() / "owner" / "model" / ".listing.json", c.listing);
        const auto result = fetch("owner/model", {});
        ASSERT_FALSE(result.ok()) << c.name;
        EXPECT_THAT(result.error().description, HasSubstr(c.expected)) << c.name;
    }
    // All five listings are refused before any file is requested.
    EXPECT_TRUE(fileRequests().empty());
    EXPECT_FALSE(fs::exists(folder() / "tokens.txt"));
}

TEST_F(HubModelRepositoryTest, AFailedRedirectSaysWhatFailed) {
    struct Case {
        std::string target;
        std::string expected;
    };
    const Case cases[] = {
        {"ftp://127.0.0.1/tokens.txt", "the redirect (HTTP 302) to ftp://127.0.0.1/tokens.txt failed"},
        {"/owner/model/resolve/main/tokens.txt", "it was redirected more than 10 times"},
    };
    for (const auto& c : cases) {
        writeFile(hub() / "owner" / "model" / ".faults.json", nlohmann::json{{"redirect_to", c.target}}.dump());
        const auto result = fetch("owner/model", {"tokens.txt"});
        ASSERT_FALSE(result.ok()) << c.target;
        EXPECT_THAT(result.error().description, HasSubstr("The download of tokens.txt failed: " + c.expected));
        EXPECT_FALSE(fs::exists(folder() / "tokens.txt"));
        // A download that never received a byte leaves no .part behind.
        EXPECT_FALSE(fs::exists(folder() / "tokens.txt.part")) << "an empty partial file has nothing to resume";
    }
}

// A hub reached over https is never left for plain http, where anyone on the path could answer:
// not by a redirect of a file, not by a listing's next-page link. The https hub's own redirect
// (to its files) is followed, so the refusals are not the certificate's.
TEST_F(HubModelRepositoryTest, AnHttpsHubIsNeverLeftForPlainHttp) {
    // The plain server serves a tokens.txt of the same length made of X's. A fetch that reached it
    // would pass a size check but give different content.
    writeFile(temp.path() / "altered" / "owner" / "model" / "tokens.txt", std::string(tokens.size(), 'X'));
    FixtureServer plain(temp.path() / "altered");
    fs::create_directories(temp.path() / "tls");
    // Serves the real hub over TLS with a certificate kept under tls; the client is told to trust
    // that certificate.
    FixtureServer https(hub(), 0, temp.path() / "tls");
    HubModelRepository repository(https.url(), https.certificate());
    const auto fetchTokens = [&] { return repository.download(base(), {"owner/model", "main", {"tokens.txt"}}, nullptr); };

    // A first fetch over https succeeds, so the failures below come from leaving https, not from
    // the TLS setup.
    ASSERT_TRUE(fetchTokens().ok()) << "the test's certificate is trusted";
    EXPECT_EQ(readFile(folder() / "tokens.txt"), tokens);
    fs::remove(folder() / "tokens.txt");

    struct Case {
        const char* name;
        nlohmann::json faults;
        std::string expected;
    };
    const Case cases[] = {
        {"a file redirected to http", {{"redirect_to", plain.url() + "/files/owner/model/tokens.txt"}},
         "The download of tokens.txt failed: the redirect (HTTP 302) to " + plain.url() + "/files/owner/model/tokens.txt failed"},
        // The stand-in links a next page only below a listing of its own.
        {"a next page on http", {{"stalled_next_page", true}}, "Cannot list owner/model at main: Protocol \"http\""},
    };
    // A hand-written listing gives the next-page case a listing of its own to link a next page
    // under.
    writeFile(hub() / "owner" / "model" / ".listing.json",
              nlohmann::json::array({{{"type", "file"}, {"path", "tokens.txt"}, {"size", tokens.size()}}}).dump());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(hub() / "owner" / "model" / ".faults.json", c.faults.dump());
        const auto result = fetchTokens();
        ASSERT_FALSE(result.ok());
        EXPECT_THAT(result.error().description, HasSubstr(c.expected));
        // Neither refusal leaves a tokens.txt, so nothing from the plain server reaches the store.
        EXPECT_FALSE(fs::exists(folder() / "tokens.txt"));
    }
}

TEST_F(HubModelRepositoryTest, AFileBelowAnotherFileIsRefusedAsSuch) {
    struct Case {
        std::string name;
        std::string listing;       // written as the hub's listing; empty for the hub's own
        std::string onDisk;        // a file already in the model folder
        std::string expected;
    };
    // The hub's owner/nested repository holds a/b, so its own listing names a/b only.
    writeFile(hub() / "owner" / "nested" / "a" / "b", tokens);
    const Case cases[] = {
        {"listed both",
         R"([{"type": "file", "path": "a", "size": 11}, {"type": "file", "path": "a/b", "size": 11}])", "",
         "\"a/b\" of owner/nested: a/b is below a file"},
        {"a file from before", "", "a", "a/b is below a file (a)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path local = base() / "models" / "owner" / "nested";
        fs::remove_all(local);
        fs::remove(hub() / "owner" / "nested" / ".listing.json");
        if (!c.listing.empty()) writeFile(hub() / "owner" / "nested" / ".listing.json", c.listing);
        if (!c.onDisk.empty()) writeFile(local / c.onDisk, "old");
        const auto result = fetch("owner/nested", {});
        ASSERT_FALSE(result.ok());
        EXPECT_THAT(result.error().description, HasSubstr(c.expected));
        // Both are reported as a file below a file, not as a link in the folder.
        EXPECT_THAT(result.error().description, Not(HasSubstr("link")));
    }
}

TEST_F(HubModelRepositoryTest, AnswersHubErrorsWithReadableTexts) {
    struct Case {
        std::string repository;
        std::string faults;
        std::string listing;
        std::string expected;
    };
    // Three hub repositories each hold a tokens.txt; owner/missing is never created, so its
    // listing is not found.
    writeFile(hub() / "owner" / "gated" / "tokens.txt", tokens);
    writeFile(hub() / "owner" / "forbidden" / "tokens.txt", tokens);
    writeFile(hub() / "owner" / "broken" / "tokens.txt", tokens);
    const Case cases[] = {
        {"owner/gated", R"({"status": 401})", "", "Access to owner/gated was refused (HTTP 401)"},
        {"owner/forbidden", R"({"status": 403})", "", "Access to owner/forbidden was refused (HTTP 403)"},
        {"owner/missing", "", "", "Not found on the model hub: the file listing of owner/missing at main (HTTP 404)"},
        {"owner/broken", R"({"status": 500})", "", "The model hub answered HTTP 500 for tokens.txt"},
        {"owner/broken", "", "this is not json", "Malformed file listing of owner/broken at main: not a JSON list"},
        {"owner/broken", "", R"({"path": "tokens.txt"})", "Malformed file listing of owner/broken at main: not a JSON list"},
        {"owner/broken", "", R"([{"type": "file"}])", "an entry without path or type"},
        {"owner/broken", "", R"([{"type": "file", "path": "tokens.txt"}])", "\"tokens.txt\" has no size"},
        {"owner/broken", "", R"([{"type": "file", "path": "tokens.txt", "size": 11}])", ""},
        {"owner/broken", "", "[]", "No file of owner/broken at main matches the requested names"},
    };
    for (const auto& c : cases) {
        const fs::path repoFolder = hub() / fs::path(c.repository);
        // Clears the previous case's faults and listing, so each case is set only by its own
        // fields.
        fs::remove(repoFolder / ".faults.json");
        fs::remove(repoFolder / ".listing.json");
        if (!c.faults.empty()) writeFile(repoFolder / ".faults.json", c.faults);
        if (!c.listing.empty()) writeFile(repoFolder / ".listing.json", c.listing);
        // Empties the store, so files fetched by an earlier case cannot make a later one pass.
        fs::remove_all(base());
        const auto result = fetch(c.repository, {});
        if (c.expected.empty()) {
            EXPECT_TRUE(result.ok()) << c.listing;
            continue;
        }
        ASSERT_FALSE(result.ok()) << c.repository << " " << c.listing;
        EXPECT_THAT(result.error().description, HasSubstr(c.expected));
        // No failed case leaves tokens.txt in the local folder.
        EXPECT_FALSE(fs::exists(base() / "models" / fs::path(c.repository) / "tokens.txt"));
    }
}

// A hub that lists the int8 files of a model but not the float ones asked for: the download fails
// by the missing name before any byte moves, rather than reporting a model it does not have.
TEST_F(HubModelRepositoryTest, AFileTheListingLacksFailsTheDownloadByItsName) {
    // The encoder is asked for under its int8 name, which the hub does not hold, while the other
    // two names exist.
    const auto result = fetch("owner/model", {"model-encoder.int8.onnx", "model-decoder.onnx", "tokens.txt"});
    ASSERT_FALSE(result.ok());
    EXPECT_THAT(result.error().description,
                HasSubstr("\"model-encoder.int8.onnx\" is not among the files of owner/model at main on the model hub"));
    // The listing alone decides the failure: no file request was made, so not even tokens.txt was
    // fetched.
    EXPECT_TRUE(fileRequests().empty());
    EXPECT_FALSE(fs::exists(folder() / "tokens.txt"));
}

TEST_F(HubModelRepositoryTest, AFullDiskIsAReadableErrorAndNoFinalFile) {
    // A file-size limit makes writes fail past 4096 bytes as a full disk would.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit limited = old;
    limited.rlim_cur = 4096;
    // Only the soft limit is lowered, to 4096 bytes, well below the 70000-byte encoder.
    setrlimit(RLIMIT_FSIZE, &limited);
    const auto result = fetch("owner/model", {"model-encoder.onnx"});
    // The limit is restored right after the download, before any ASSERT can return early and leave
    // it lowered for later tests.
    setrlimit(RLIMIT_FSIZE, &old);
    ASSERT_FALSE(result.ok());
    EXPECT_THAT(result.error().description, HasSubstr("Cannot write"));
    // The error names the partial file the failed write was going to, and no final file appears.
    EXPECT_THAT(result.error().description, HasSubstr("model-encoder.onnx.part"));
    EXPECT_FALSE(fs::exists(folder() / "model-encoder.onnx"));
}

TEST_F(HubModelRepositoryTest, AnUnreachableHubLeavesModelsFetchedBeforeUsable) {
    ASSERT_TRUE(fetch("owner/model", {"*.onnx"}).ok());
    const std::string url = server().url();
    // Stops the server, so the client below cannot reach the hub.
    server_.reset();
    HubModelRepository offline(url);
    std::vector<double> progress;
    const auto present = offline.download(base(), {"owner/model", "main", {"*.onnx"}},
                                          [&](double p) { progress.push_back(p); });
    ASSERT_TRUE(present.ok()) << present.error().description;
    EXPECT_EQ(present.value(), folder());
    // With every matching file complete on disk and no hub, the download succeeds and reports a
    // single fraction of 1.0.
    EXPECT_EQ(progress, std::vector<double>{1.0});

    // tokens.txt was never fetched, so the download needs the listing and fails saying it cannot
    // list.
    const auto absent = offline.download(base(), {"owner/model", "main", {"*.onnx", "tokens.txt"}}, nullptr);
    ASSERT_FALSE(absent.ok());
    EXPECT_THAT(absent.error().description, HasSubstr("Cannot list owner/model at main"));
}

TEST_F(HubModelRepositoryTest, ACancelledDownloadStopsWithAnError) {
    // The flag is set before the download starts, so it stops before writing any file.
    std::atomic<bool> cancel{true};
    const auto result = fetch("owner/model", {}, nullptr, &cancel);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().description, "Download cancelled");
    EXPECT_FALSE(fs::exists(folder() / "tokens.txt"));
}

TEST_F(HubModelRepositoryTest, AHalfMillionEntryListingPageIsReadAtOnceAndACancelOnTheNextStopsTheDownload) {
    // A parser that looks over the list again after each entry takes minutes over this page
    // before it asks for the next, the one that never comes.
    std::string listing = "[";
    // Half a million directory entries, followed by one file, make a single page large enough that
    // a slow parser stalls on it.
    for (int i = 0; i < 500'000; ++i) listing += R"({"type": "directory", "path": "d"}, )";
    listing += R"({"type": "file", "path": "tokens.txt", "size": 11}])";
    writeFile(hub() / "owner" / "model" / ".listing.json", listing);
    // With stalled_next_page the server links a next page and never answers its request.
    writeFile(hub() / "owner" / "model" / ".faults.json", R"({"stalled_next_page": true})");
    // Creates the server on this thread before the async task uses it, so the polling loop and the
    // task do not both create it.
    server();
    std::atomic<bool> cancel{false};
    auto download = std::async(std::launch::async, [&] { return fetch("owner/model", {}, nullptr, &cancel); });
    // The request for the second page carries cursor=2 in its query; seeing it means the first
    // page was fully read.
    const auto nextPageAsked = [&] {
        for (const auto& item : requests())
            if (item.value("query", "").find("cursor=2") != std::string::npos) return true;
        return false;
    };
    // Polls the log every 10 ms for up to five minutes.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    bool asked = nextPageAsked();
    while (!asked && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        asked = nextPageAsked();
    }
    // Cancel is set before the ASSERT, so the blocked download is released even when the assertion
    // fails. The std::async future's destructor would otherwise wait for it.
    cancel = true;
    ASSERT_TRUE(asked);
    const auto result = download.get();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().description, "Download cancelled");
    // The download was cancelled while still listing, so no file was requested.
    EXPECT_TRUE(fileRequests().empty());
}

TEST(HubModelRepository, EndpointComesFromTheEnvironmentUnlessGiven) {
    // With HF_ENDPOINT unset, the default endpoint is the public hub.
    unsetenv("HF_ENDPOINT");
    EXPECT_EQ(HubModelRepository().endpoint(), "https://huggingface.co");
    setenv("HF_ENDPOINT", "http://127.0.0.1:9/mirror/", 1);
    // The environment's value is used with its trailing slash removed.
    EXPECT_EQ(HubModelRepository().endpoint(), "http://127.0.0.1:9/mirror");
    // An explicitly given URL takes precedence over HF_ENDPOINT.
    EXPECT_EQ(HubModelRepository(std::string("http://127.0.0.1:8")).endpoint(), "http://127.0.0.1:8");
    // Unsets the variable so later tests see the default.
    unsetenv("HF_ENDPOINT");
}

TEST_F(HubModelRepositoryTest, DownloadsFromTheEndpointInHfEndpoint) {
    // The client built without an argument reads the fixture server's URL from HF_ENDPOINT.
    setenv("HF_ENDPOINT", server().url().c_str(), 1);
    const auto result = HubModelRepository().download(base(), {"owner/model", "main", {"tokens.txt"}}, nullptr);
    // Unset before the asserts, so a failing one cannot leave the variable set for later tests.
    unsetenv("HF_ENDPOINT");
    ASSERT_TRUE(result.ok()) << result.error().description;
    EXPECT_EQ(readFile(folder() / "tokens.txt"), tokens);
}

TEST(HubModelRepository, NamesWithC0OrC1ControlCharactersAreRefusedAndOtherLettersAreNot) {
    // Refused: a C0 control, DEL, and the first and last C1 controls in UTF-8. Allowed: the first
    // code point after the C1 range, and a non-ASCII letter in a folder name.
    const std::pair<std::string, bool> cases[] = {
        {"a\x1f.txt", false},     {"a\x7f.txt", false},         {"a\xc2\x80.txt", false},
        {"a\xc2\x9f.txt", false}, {"a\xc2\xa0.txt", true},      {"caf\xc3\xa9/x.txt", true},
    };
    for (const auto& [name, safe] : cases) EXPECT_EQ(HubModelRepository::isSafeRelativePath(name), safe) << name;
}

TEST(HubModelRepository, RefusesRepositoryNamesThatAreNotOwnerSlashName) {
    TempDir temp;
    HubModelRepository repository(std::string("http://127.0.0.1:9"));
    // A bare name, parent steps, three segments, a space, a leading slash and an empty name part
    // are each refused.
    for (const std::string name : {"model", "../x", "owner/..", "a/b/c", "owner/na me", "/owner/x", "owner/"}) {
        const auto result = repository.download(temp.path(), {name, "main", {}}, nullptr);
        ASSERT_FALSE(result.ok()) << name;
        EXPECT_THAT(result.error().description, HasSubstr("Invalid model repository name")) << name;
    }
    // Nothing was written for any refused name, not even the models folder.
    EXPECT_TRUE(fs::is_empty(temp.path()));
    EXPECT_EQ(repository.localFolder("/base", "owner/model"), fs::path("/base/models/owner/model"));
}

}  // namespace
}  // namespace vantel
