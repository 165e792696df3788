/*
 * Derives every folder from the home path given at construction: Documents and .local/share lie
 * below it. Only reads of Documents are counted.
 */
#pragma once

#include "platform/SystemFolders.h"

namespace vantel {

class FakeSystemFolders final : public SystemFolders {
public:
    explicit FakeSystemFolders(std::filesystem::path home) : home_(std::move(home)) {}
    std::filesystem::path homeDirectory() const override { return home_; }
    // Counted: on the desktop it is a read of user-dirs.dirs.
    std::filesystem::path documentsDirectory() const override {
        ++documentsReads;
        return home_ / "Documents";
    }
    std::filesystem::path applicationSupportDirectory() const override { return home_ / ".local" / "share"; }

    // mutable so that the const getter can count.
    mutable int documentsReads = 0;

private:
    std::filesystem::path home_;
};

}  // namespace vantel
