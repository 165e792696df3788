#pragma once

#include <string>
#include <vector>

#include "platform/Clipboard.h"

namespace vantel {

class FakeClipboard final : public Clipboard {
public:
    void setString(const std::string& text) override { texts.push_back(text); }
    std::vector<std::string> texts;  // every text put there, in order
};

}  // namespace vantel
