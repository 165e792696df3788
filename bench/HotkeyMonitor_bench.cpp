// The cost of the hotkey monitor's tap callback per key event: it runs on the tap thread for every
// key and modifier event of the desktop, so the common cases (another key, a modifier) must stay
// cheap. The settings are read for every event examined, from the in-memory defaults and, where
// the Qt shell is built, from the INI file the application uses.

#include <benchmark/benchmark.h>

#include <memory>

#include "FakeKeyEventMonitors.h"
#include "FakeKeyboardTaps.h"
#include "FakeSystemFolders.h"
#include "FakeUserDefaults.h"
#include "ManualMainLoop.h"
#include "TempDir.h"
#include "core/Settings.h"
#include "dictation/HotkeyMonitor.h"
#ifdef VANTEL_BENCH_QT_DEFAULTS
#include "app/QtUserDefaults.h"
#endif

namespace vantel {
namespace {

constexpr std::uint64_t kControlOption = ModifierFlag::control | ModifierFlag::option;

// A started monitor in tap mode and the tap's own callback.
struct TapSetup {
    explicit TapSetup(UserDefaults& defaults) : settings(defaults, folders), monitor(loop, settings, taps, monitors) {
        monitor.onKeyDown = [] {};
        monitor.onKeyUp = [] {};
        monitor.start();
        taps.waitUntilRunning();
        loop.runPending();
        taps.modifierFlags = kControlOption;
        if (auto tap = taps.latest()) handler = tap->handler;
    }
    ~TapSetup() { monitor.stop(); }

    FakeSystemFolders folders{"/nonexistent"};
    Settings settings;
    ManualMainLoop loop;
    FakeKeyboardTaps taps;
    FakeKeyEventMonitors monitors;
    HotkeyMonitor monitor;
    KeyEventHandler handler;
};

enum Case { otherKey, modifierChange, hotkeyKeyWithoutModifiers, hotkeyPressAndRelease };

void run(benchmark::State& state, UserDefaults& defaults) {
    TapSetup setup(defaults);
    if (!setup.handler) {
        state.SkipWithError("no tap came up");
        return;
    }
    const auto which = static_cast<Case>(state.range(0));
    const KeyEvent other{KeyEventType::keyDown, 0, 0, false};
    const KeyEvent modifier{KeyEventType::flagsChanged, 56, ModifierFlag::shift, false};
    const KeyEvent bare{KeyEventType::keyDown, 4, 0, false};
    const KeyEvent press{KeyEventType::keyDown, 4, kControlOption, false};
    const KeyEvent release{KeyEventType::keyUp, 4, kControlOption, false};
    for (auto _ : state) {
        switch (which) {
            case otherKey: setup.handler(other); break;
            case modifierChange: setup.handler(modifier); break;
            case hotkeyKeyWithoutModifiers: setup.handler(bare); break;
            case hotkeyPressAndRelease:
                setup.handler(press);
                setup.loop.advance(0.5);  // a real hold, so the release is reported at once
                setup.handler(release);
                break;
        }
    }
    state.SetItemsProcessed(state.iterations() * (which == hotkeyPressAndRelease ? 2 : 1));
}

void BM_TapCallback_InMemoryDefaults(benchmark::State& state) {
    FakeUserDefaults defaults;
    run(state, defaults);
}
BENCHMARK(BM_TapCallback_InMemoryDefaults)->ArgName("case")->DenseRange(0, 3);

#ifdef VANTEL_BENCH_QT_DEFAULTS
void BM_TapCallback_IniFileDefaults(benchmark::State& state) {
    TempDir temp;
    QtUserDefaults defaults(QString::fromStdString((temp.path() / "Vantel.conf").string()));
    Settings(defaults, FakeSystemFolders("/nonexistent")).saveHotkey(4, kControlOption);
    run(state, defaults);
}
BENCHMARK(BM_TapCallback_IniFileDefaults)->ArgName("case")->DenseRange(0, 3);
#endif

}  // namespace
}  // namespace vantel

BENCHMARK_MAIN();
