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

    // One small input per shape the parser bounds or must replay in linear time. The window, tab
    // and element limits take inputs too large to keep here: the fuzzer's longest input reaches
    // them, and the unit tests hold one of each.
    SnssWriter churn;
    churn.tab(1, 1, 0, "https://a.example/");
    for (int i = 2; i < 40; ++i) churn.setTabWindow(i, i).windowClosed(i);
    writeFile(root / "snss" / "ok-window-churn", churn.bytes());
    SnssWriter moves;
    for (int i = 0; i < 40; ++i) moves.tab(1, i, i, "https://a.example/" + std::to_string(i));
    for (int i = 0; i < 40; ++i) moves.setTabWindow(2 + i % 2, i).setTabIndexInWindow(i, 40 - i);
    writeFile(root / "snss" / "ok-tab-moves", moves.bytes());
    SnssWriter prunings;
    prunings.tab(1, 1, 0, "https://a.example/");
    for (int i = 1; i < 20; ++i) prunings.updateTabNavigation(1, 100 + i, "https://a.example/" + std::to_string(i));
    for (int i = 0; i < 40; ++i) {
        prunings.command(24, SnssWriter::ints({1, 0, 1}));
        prunings.command(11, SnssWriter::ints({1, 1}));
    }
    writeFile(root / "snss" / "ok-prunings", prunings.bytes());
    SnssWriter history257;
    history257.tab(1, 1, 0, "https://a.example/");
    for (int i = 1; i <= 256; ++i) history257.updateTabNavigation(1, i, "h");
    writeFile(root / "snss" / "bad-too-much-history", history257.bytes());

    writeFile(root / "firefox" / "bad-deep", std::string(200, '[') + std::string(200, ']'));

    const auto first = firefoxWindow({{{"https://example.org/"}}, {{"https://zoom.us/j/1", "https://zoom.us/j/2"}, 1}}, 2,
                                     {"https://meet.google.com/closed"});
    const auto second = firefoxWindow({{{"https://teams.live.com/meet/9"}}}, 1);
    writeFile(root / "firefox" / "ok-windows", mozLz4(firefoxSession({first, second}, 2).dump()));
    writeFile(root / "firefox" / "ok-plain-json", firefoxSession({second}, 1).dump());
    return 0;
}
