#pragma once
// One Vantel per user. The first start holds a lock file in the user's runtime folder and listens
// on a local socket beside it; a later start finds the lock held, tells the running instance to
// open its menu through the socket and exits. A lock left by an instance that crashed names a
// process that no longer runs and is taken over. Main thread.

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <memory>

namespace vantel {

class SingleInstance final : public QObject {
    Q_OBJECT

public:
    // How long a later start keeps trying to reach the running instance, which may hold the lock
    // but not listen yet (both started at once).
    static constexpr int reachLimitMs = 10000;

    // `folder`: where the lock and the socket live ($XDG_RUNTIME_DIR).
    explicit SingleInstance(const QString& folder, QObject* parent = nullptr);
    ~SingleInstance() override;

    // The runtime folder of the user: $XDG_RUNTIME_DIR, else Qt's runtime location.
    static QString defaultFolder();

    enum class Outcome {
        first,         // this process is the one instance and listens for later starts
        toldRunning,   // another instance runs and was asked to open its menu
        unreachable,   // another instance holds the lock but did not answer
    };
    Outcome claim();
    // This instance listens for later starts (after claim() gave `first`).
    bool isListening() const { return server_ && server_->isListening(); }

    QString lockPath() const { return folder_ + "/vantel.lock"; }
    QString socketPath() const { return folder_ + "/vantel.socket"; }

signals:
    // A later start asked for the menu.
    void activationRequested();

private:
    bool listen();
    bool tellRunning();

    QString folder_;
    QLockFile lock_;
    std::unique_ptr<QLocalServer> server_;
};

}  // namespace vantel
