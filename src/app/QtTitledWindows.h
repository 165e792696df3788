#pragma once
// The application's top-level Qt windows, looked up by title. Main thread.

#include "ui/FloatingWindow.h"

namespace vantel {

class QtTitledWindows final : public TitledWindows {
public:
    bool setFloating(const std::string& title, bool floating) override;
    void orderFront(const std::string& title) override;
};

}  // namespace vantel
