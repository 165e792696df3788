#pragma once
// The user defaults in ~/.config/Vantel/Vantel.conf. One QSettings guarded by a mutex, so any
// thread may read (the log does, from audio and worker threads).

#include <QSettings>
#include <mutex>

#include "platform/UserDefaults.h"

namespace vantel {

class QtUserDefaults final : public UserDefaults {
public:
    QtUserDefaults();
    explicit QtUserDefaults(const QString& fileName);  // a given INI file, for tests

    std::optional<DefaultsValue> object(std::string_view key) const override;
    void set(std::string_view key, DefaultsValue value) override;
    void remove(std::string_view key) override;

private:
    mutable std::mutex mutex_;
    mutable QSettings settings_;  // guarded by mutex_
};

}  // namespace vantel
