#include "app/QtUserDefaults.h"

namespace vantel {

namespace {
QString qtKey(std::string_view key) { return QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())); }
}  // namespace

// NativeFormat on Linux is an INI file named ~/.config/Vantel/Vantel.conf.
QtUserDefaults::QtUserDefaults() : settings_(QSettings::NativeFormat, QSettings::UserScope, "Vantel", "Vantel") {}
QtUserDefaults::QtUserDefaults(const QString& fileName) : settings_(fileName, QSettings::IniFormat) {}

std::optional<DefaultsValue> QtUserDefaults::object(std::string_view key) const {
    MutexLock guard(mutex_);
    const QVariant value = settings_.value(qtKey(key));
    if (!value.isValid()) return std::nullopt;
    switch (value.typeId()) {
        case QMetaType::Bool: return DefaultsValue(value.toBool());
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::ULongLong: return DefaultsValue(static_cast<std::int64_t>(value.toLongLong()));
        case QMetaType::Double: return DefaultsValue(value.toDouble());
        default: return DefaultsValue(value.toString().toStdString());
    }
}

void QtUserDefaults::set(std::string_view key, DefaultsValue value) {
    const QVariant converted = std::visit(
        [](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, std::string>)
                return QVariant(QString::fromStdString(v));
            else if constexpr (std::is_same_v<V, std::int64_t>)
                return QVariant(static_cast<qlonglong>(v));
            else
                return QVariant(v);
        },
        value);
    MutexLock guard(mutex_);
    settings_.setValue(qtKey(key), converted);
    settings_.sync();
}

void QtUserDefaults::remove(std::string_view key) {
    MutexLock guard(mutex_);
    settings_.remove(qtKey(key));
    settings_.sync();
}

}  // namespace vantel
