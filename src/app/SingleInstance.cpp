#include "app/SingleInstance.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

namespace vantel {

namespace {
constexpr char kOpenMenu[] = "open-menu\n";
constexpr char kDone[] = "ok\n";
constexpr int kRetryMs = 100;
constexpr int kAnswerMs = 2000;
}  // namespace

SingleInstance::SingleInstance(const QString& folder, QObject* parent)
    : QObject(parent), folder_(folder), lock_(folder + "/vantel.lock") {
    // Never judged by age: only a lock whose process is gone is stale.
    lock_.setStaleLockTime(0);
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultFolder() {
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(QString::fromLocal8Bit(runtime)).exists()) return QString::fromLocal8Bit(runtime);
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

SingleInstance::Outcome SingleInstance::claim() {
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        if (lock_.tryLock(0)) {
            listen();
            return Outcome::first;
        }
        // A folder where no lock can be made leaves nothing to share: this start runs.
        if (lock_.error() != QLockFile::LockFailedError) return Outcome::first;
        if (tellRunning()) return Outcome::toldRunning;
        if (waited.elapsed() > reachLimitMs) return Outcome::unreachable;
        QThread::msleep(kRetryMs);
    }
}

bool SingleInstance::listen() {
    // The lock is ours, so a socket file left there belongs to an instance that is gone.
    QLocalServer::removeServer(socketPath());
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* peer = server_->nextPendingConnection()) {
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
                if (!peer->canReadLine()) return;
                const QByteArray line = peer->readLine();
                if (line != kOpenMenu) {
                    peer->disconnectFromServer();
                    return;
                }
                peer->write(kDone);
                peer->flush();
                peer->disconnectFromServer();
                emit activationRequested();
            });
        }
    });
    return server_->listen(socketPath());
}

bool SingleInstance::tellRunning() {
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (!socket.waitForConnected(kAnswerMs)) return false;
    socket.write(kOpenMenu);
    if (!socket.waitForBytesWritten(kAnswerMs)) return false;
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(kAnswerMs)) return false;
    }
    return socket.readLine() == kDone;
}

}  // namespace vantel
