#include "app/RealApplication.h"

#include "core/AppLog.h"
#include "core/BuildInfo.h"
#include "platform/linux/proc/OperatingSystem.h"

namespace vantel {

RealApplication::RealApplication(MainLoop& loop, const Settings& settings, ConfirmationPanel& banner)
    : loop_(loop),
      session_(GlobalHotkeySession::probe()),
      portalTaps_(session_.source() != GlobalHotkeySession::Source::portal
                      ? nullptr
                      : std::make_unique<PortalKeyboardTaps>(settings, [this](const Result<std::string>& bound) {
                            // On the tap's thread.
                            std::weak_ptr<bool> alive = alive_;
                            loop_.post([this, alive, bound] {
                                if (alive.expired()) return;
                                if (bound.ok()) {
                                    AppLog::info("Global shortcut bound by the desktop: " + AppLog::outsideText(bound.value()),
                                                 LogCategory::hotkey);
                                    hotkeyTrigger_ = bound.value();
                                    hotkeyRefusal_ = std::string();
                                } else {
                                    AppLog::error("The desktop did not bind the global shortcut: " +
                                                      AppLog::outsideText(bound.error().description),
                                                  LogCategory::hotkey);
                                    hotkeyTrigger_ = std::string();
                                    hotkeyRefusal_ = bound.error().description;
                                }
                            });
                        })),
      keyEventMonitors_(loop, keyboardTaps_),
      components_(loop, settings, {banner, clipboard_, toastPanels_, hotkeySource(), keyEventMonitors_, session_}),
      model_(loop, settings, components_, {BuildInfo::version, BuildInfo::build, operatingSystemVersionString()}) {}

KeyboardTaps& RealApplication::hotkeySource() {
    if (portalTaps_) return *portalTaps_;
    return keyboardTaps_;
}

}  // namespace vantel
