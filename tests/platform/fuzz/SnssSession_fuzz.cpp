// libFuzzer entry: any bytes through the Chromium session parser.
#include <cstddef>
#include <cstdint>

#include "platform/linux/browsers/SnssSessionFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto session = vantel::SnssSessionFile::parse({reinterpret_cast<const char*>(data), size});
    if (session.ok())
        for (const auto& window : session.value().windows)
            if (window.activeTab >= window.tabs.size()) __builtin_trap();
    return 0;
}
