#include <gtest/gtest.h>

#include <string>

#include "platform/linux/net/HubListing.h"

namespace vantel {
namespace {

// The SHA-256 of "test", as the hub lists a large file's checksum.
const std::string digest = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
const std::string upperDigest = "9F86D081884C7D659A2FEAA0C55AD015A3BF4F1B2B0B822CD15D6C15B0F00A08";

// How one listed file's checksum and size are read: the hub's loopback stand-in only ever lists
// plain "oid" digests and whole sizes.
TEST(HubListing, ReadsTheChecksumInEveryFormTheHubListsAndRefusesAnyOtherOrANonWholeSize) {
    const std::string malformed = "Malformed file listing of owner/model at main: \"f\" has a malformed checksum";
    const std::string noSize = "Malformed file listing of owner/model at main: \"f\" has no size";
    struct Case {
        std::string fields;    // of the entry, besides its type and path
        std::string expected;  // the checksum read, or the error
        bool ok;
    };
    const Case cases[] = {
        {R"("size": 4, "lfs": {"oid": ")" + digest + R"("})", digest, true},
        {R"("size": 4, "lfs": {"oid": "sha256:)" + upperDigest + R"("})", digest, true},
        // The git object id of the pointer beside the content's digest: the digest counts.
        {R"("size": 4, "lfs": {"oid": "a94a8fe5ccb19ba61c4c0873d391e987982fbbd3", "sha256": ")" + digest + R"("})",
         digest, true},
        {R"("size": 4)", "", true},
        {R"("size": 4, "lfs": "none")", "", true},
        {R"("size": 4, "lfs": {"size": 4})", "", true},
        {R"("size": 4, "lfs": {"oid": ")" + digest.substr(1) + R"("})", malformed, false},
        {R"("size": 4, "lfs": {"oid": "g)" + digest.substr(1) + R"("})", malformed, false},
        {R"("size": 4, "lfs": {"oid": 42})", malformed, false},
        {R"("size": -4)", noSize, false},
        {R"("size": 4.5)", noSize, false},
        {R"("size": "4")", noSize, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fields);
        HubListing listing("owner/model", "main");
        const auto added = listing.addPage(R"([{"type": "file", "path": "f", )" + c.fields + "}]");
        if (!c.ok) {
            ASSERT_FALSE(added.ok());
            EXPECT_EQ(added.error().description, c.expected);
            continue;
        }
        ASSERT_TRUE(added.ok()) << added.error().description;
        ASSERT_EQ(listing.files().size(), 1u);
        EXPECT_EQ(listing.files()[0].sha256, c.expected);
        EXPECT_EQ(listing.files()[0].size, 4u);
    }
}

// The bound on a listing's files is on the whole listing, not on each page of it.
TEST(HubListing, TheFilesOfEveryPageCountTowardsTheBound) {
    std::string page = "[";
    for (std::size_t i = 0; i < HubListing::maxFiles; ++i)
        page += (i ? ", " : "") + std::string(R"({"type": "file", "path": "f)") + std::to_string(i) + R"(", "size": 1})";
    page += "]";
    HubListing listing("owner/model", "main");
    ASSERT_TRUE(listing.addPage(page).ok());
    ASSERT_TRUE(listing.addPage(R"([{"type": "directory", "path": "d"}])").ok());
    const auto next = listing.addPage(R"([{"type": "file", "path": "d/last", "size": 1}])");
    ASSERT_FALSE(next.ok());
    EXPECT_EQ(next.error().description, "Refusing the file listing of owner/model at main: it names more than 100000 files");
}

// A requested file below a listed file that was not requested is refused all the same: the store
// could not hold both.
TEST(HubListing, ARequestedFileBelowAFileNotRequestedIsRefused) {
    HubListing listing("owner/model", "main");
    ASSERT_TRUE(listing.addPage(R"([{"type": "file", "path": "onnx", "size": 1},
                                    {"type": "file", "path": "onnx/model.onnx", "size": 1}])")
                    .ok());
    const auto selected = listing.select({"onnx/*.onnx"});
    ASSERT_FALSE(selected.ok());
    EXPECT_EQ(selected.error().description,
              "Refusing the listed file name \"onnx/model.onnx\" of owner/model: onnx/model.onnx is below a file");
}

}  // namespace
}  // namespace vantel
