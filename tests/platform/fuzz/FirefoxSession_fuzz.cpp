// libFuzzer entry: any bytes through the mozLz4 and session JSON parser, and any text through
// the JSON step alone (the compressed form hides most JSON shapes from the fuzzer).
#include <cstddef>
#include <cstdint>

#include "platform/linux/browsers/FirefoxSessionFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    for (const auto& session : {vantel::FirefoxSessionFile::parse(bytes), vantel::FirefoxSessionFile::parseJson(bytes)}) {
        if (!session.ok()) continue;
        for (const auto& window : session.value().windows)
            if (window.activeTab >= window.tabs.size()) __builtin_trap();
    }
    return 0;
}
