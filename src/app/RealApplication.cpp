#include "app/RealApplication.h"

#include "core/BuildInfo.h"
#include "platform/linux/OperatingSystem.h"

namespace vantel {

RealApplication::RealApplication(MainLoop& loop, const Settings& settings, ConfirmationPanel& banner)
    : keyEventMonitors_(loop, keyboardTaps_),
      components_(loop, settings, {banner, clipboard_, toastPanels_, keyboardTaps_, keyEventMonitors_}),
      model_(loop, settings, components_, {BuildInfo::version, BuildInfo::build, operatingSystemVersionString()}) {}

}  // namespace vantel
