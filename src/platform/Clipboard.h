#pragma once
// The general clipboard. Main thread only; the application stays the owner of what it puts there.

#include <string>

namespace vantel {

class Clipboard {
public:
    virtual ~Clipboard() = default;
    // Clears the clipboard and puts `text` (UTF-8) on it as plain text.
    virtual void setString(const std::string& text) = 0;
};

}  // namespace vantel
