#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/IniText.h"

namespace vantel {
namespace {

// Each section as "[name]", each entry as "key=value".
std::vector<std::string> lines(std::string_view text) {
    std::vector<std::string> read;
    IniText::read(
        text, [&](std::string_view name) { read.push_back("[" + std::string(name) + "]"); },
        [&](std::string_view key, std::string_view value) { read.push_back(std::string(key) + "=" + std::string(value)); });
    return read;
}

TEST(IniText, ReadsSectionsAndEntriesInOrder) {
    struct Case {
        const char* text;
        std::vector<std::string> read;
    };
    const Case cases[] = {
        {"[Profile0]\nName=default\nPath=a/b\n[General]\nStartWithLastProfile=1",
         {"[Profile0]", "Name=default", "Path=a/b", "[General]", "StartWithLastProfile=1"}},
        {"[Application]\r\nname=org.example.App\r\n", {"[Application]", "name=org.example.App"}},
        {"before=section\n[A]\nx=1=2\n", {"[A]", "x=1=2"}},  // the first '=' splits
        // A broken header opens no section: what follows stays in the one before.
        {"[A]\n# comment\n\nno equals sign\n[broken\nk=v\n[B]\n", {"[A]", "k=v", "[B]"}},
        {"[]\n=v\nk=\n", {"[]", "=v", "k="}},
        {"", {}},
    };
    for (const auto& [text, read] : cases) EXPECT_EQ(lines(text), read) << text;
}

}  // namespace
}  // namespace vantel
