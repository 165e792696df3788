#pragma once
// The user defaults in ~/.config/Vantel/Vantel.conf. One QSettings guarded by a mutex, so any
// thread may read (the log does, from audio and worker threads).

#include <QSettings>

#include "core/ThreadAnnotations.h"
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
    mutable Mutex mutex_;
    mutable QSettings settings_ GUARDED_BY(mutex_);
};

}  // namespace vantel
