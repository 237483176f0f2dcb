#pragma once
// zorvdial --service: the program starts with no user fields and a hidden window and
// serves GetFile on the session bus, one call at a time. It works in the user's home
// folder (the login script and the fetched file land there), and it stays for further
// calls until the session bus goes away or nobody has called for a quiet period; the
// bus starts it again on the next call (D-Bus activation).
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

namespace zorv {

class ZORVDialerForm;

// Decides when a service is over: the bus is gone, or the window has stayed hidden for
// `quietMilliseconds`. Looks every `checkMilliseconds`; on the quiet end it gives the
// service name back first, so a call that comes now starts a fresh program.
class ServiceLifetime : public QObject {
    Q_OBJECT

public:
    static constexpr int kQuietMilliseconds = 10 * 60 * 1000;

    ServiceLifetime(const ZORVDialerForm& form, QDBusConnection bus, int quietMilliseconds = kQuietMilliseconds,
                    int checkMilliseconds = 2000);

signals:
    void Over(const QString& why);

private:
    void Check();

    const ZORVDialerForm& form_;
    QDBusConnection bus_;
    int quietMilliseconds_;
    QTimer timer_;
    QElapsedTimer hiddenFor_;
};

// Loads `form` for service mode, publishes GetFile on the session bus and runs the
// event loop until the service is over. Returns the program's exit status: 0, or 1
// when GetFile cannot be published (no session bus, or another program serves it).
int RunService(ZORVDialerForm& form);

}  // namespace zorv
