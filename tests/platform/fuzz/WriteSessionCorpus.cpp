// Writes the seed corpus of the session-file fuzzers: write_session_corpus <folder>.
#include <iostream>

#include "SessionFiles.h"

int main(int argc, char** argv) {
    using namespace vantel;
    if (argc != 2) {
        std::cerr << "usage: write_session_corpus <folder>\n";
        return 2;
    }
    const std::filesystem::path root = argv[1];
    SnssWriter windows;
    windows.tab(1, 10, 0, "https://example.org/")
        .tab(1, 11, 1, "https://meet.google.com/abc-defg-hij")
        .tab(1, 12, 2, "https://zoom.us/j/555")
        .setSelectedTabInIndex(1, 1)
        .tab(2, 20, 0, "https://teams.microsoft.com/l/meetup-join/1")
        .setSelectedTabInIndex(2, 0)
        .tabClosed(12)
        .setActiveWindow(2);
    writeFile(root / "snss" / "ok-windows", windows.bytes());
    SnssWriter history(1);
    history.tab(4, 40, 0, "https://a.example/").updateTabNavigation(40, 1, "https://b.example/");
    history.setSelectedNavigationIndex(40, 1).prunedFromBack(40, 1).windowClosed(9);
    writeFile(root / "snss" / "ok-history", history.bytes());

    const auto first = firefoxWindow({{{"https://example.org/"}}, {{"https://zoom.us/j/1", "https://zoom.us/j/2"}, 1}}, 2,
                                     {"https://meet.google.com/closed"});
    const auto second = firefoxWindow({{{"https://teams.live.com/meet/9"}}}, 1);
    writeFile(root / "firefox" / "ok-windows", mozLz4(firefoxSession({first, second}, 2).dump()));
    writeFile(root / "firefox" / "ok-plain-json", firefoxSession({second}, 1).dump());
    return 0;
}
