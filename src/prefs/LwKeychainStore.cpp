/*
 * Turns QtKeychain's asynchronous jobs into plain calls that return a result. Each public method
 * builds a job for the service name and the account's key, then hands it to Run(), which starts it
 * and turns a local event loop until the job answers or the time is up. A time-out and the
 * keychain errors other than a missing entry come back as ssUnavailable with a reason. The event
 * loop needs an application object, so the constructor makes one if the program has none.
 */
#include "prefs/LwKeychainStore.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <qt6keychain/keychain.h>

namespace lw {

namespace {

// A writable array, because QCoreApplication takes argv as char** and a string literal is const.
char ProgramName[] = "letterwell";

TLwSecretStatus StatusOf(QKeychain::Error error)
{
    switch (error) {
        case QKeychain::NoError:
            return TLwSecretStatus::ssOk;
        case QKeychain::EntryNotFound:
            return TLwSecretStatus::ssNotFound;
        default:
            return TLwSecretStatus::ssUnavailable;
    }
}

}  // namespace

// QCoreApplication keeps referring to argc and argv, so both are members, declared before
// FOwnApplication and therefore destroyed after it.
TLwKeychainStore::TLwKeychainStore(std::chrono::milliseconds timeout) : FTimeout(timeout), FArgv{ProgramName, nullptr}
{
    if (QCoreApplication::instance() == nullptr) FOwnApplication = std::make_unique<QCoreApplication>(FArgc, FArgv);
}

TLwKeychainStore::~TLwKeychainStore() = default;

TLwSecretResult TLwKeychainStore::ReadPassword(const std::string& account)
{
    // Owned by itself: a job deletes itself once finished, also after a time-out here.
    auto* job = new QKeychain::ReadPasswordJob(QString::fromLatin1(ServiceName));
    job->setKey(QString::fromStdString(account));
    return Run(job, true);
}

TLwSecretResult TLwKeychainStore::WritePassword(const std::string& account, const std::string& password)
{
    auto* job = new QKeychain::WritePasswordJob(QString::fromLatin1(ServiceName));
    job->setKey(QString::fromStdString(account));
    // Passed as bytes with an explicit length, so the password comes back byte for byte, without a
    // text conversion.
    job->setBinaryData(QByteArray(password.data(), static_cast<qsizetype>(password.size())));
    return Run(job, false);
}

TLwSecretResult TLwKeychainStore::DeletePassword(const std::string& account)
{
    auto* job = new QKeychain::DeletePasswordJob(QString::fromLatin1(ServiceName));
    job->setKey(QString::fromStdString(account));
    return Run(job, false);
}

TLwSecretResult TLwKeychainStore::Run(QKeychain::Job* job, bool isRead)
{
    job->setAutoDelete(true);
    QEventLoop loop;
    bool answered = false;
    TLwSecretResult result;
    // The answer is taken inside the handler: the job may be gone once the loop returns.
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&](QKeychain::Job* done) {
        answered = true;
        result.Status = StatusOf(done->error());
        if (result.Status == TLwSecretStatus::ssUnavailable) result.Reason = done->errorString().toStdString();
        if (result.Status == TLwSecretStatus::ssOk && isRead) {
            // The cast holds only for a read job, which is why isRead must be true just for
            // ReadPassword().
            const QByteArray data = static_cast<QKeychain::ReadPasswordJob*>(done)->binaryData();
            result.Secret.assign(data.constData(), static_cast<std::size_t>(data.size()));
        }
        loop.quit();
    });
    // The loop is the context object of both the timer and the handler: once it is destroyed, a
    // late time-out or answer is dropped instead of reaching locals that are gone.
    QTimer::singleShot(FTimeout, &loop, &QEventLoop::quit);
    job->start();
    // A job that finishes inside start() calls quit() before the loop runs, which has no effect;
    // entering the loop then would wait out the whole time-out.
    if (!answered) loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!answered) {
        result.Status = TLwSecretStatus::ssUnavailable;
        result.Reason = "the secret service did not answer within " + std::to_string(FTimeout.count() / 1000) + " s";
    }
    return result;
}

}  // namespace lw
