#pragma once
// The clipboard through QClipboard. The application owns the text it sets for as long as it runs.

#include "platform/Clipboard.h"

namespace vantel {

class QtClipboard final : public Clipboard {
public:
    void setString(const std::string& text) override;
};

}  // namespace vantel
