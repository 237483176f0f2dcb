/*
 * Runs the program as a service started by the bus. RunService loads the form, moves to the home
 * folder, publishes GetFile and runs the event loop until ServiceLifetime emits Over, whose
 * handler quits the loop.
 */
#include "app/ServiceMode.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <cstdio>

#include "app/GetFileService.h"
#include "app/ZORVDialerForm.h"

namespace zorv {

ServiceLifetime::ServiceLifetime(const ZORVDialerForm& form, QDBusConnection bus, int quietMilliseconds,
                                 int checkMilliseconds)
    : form_(form), bus_(std::move(bus)), quietMilliseconds_(quietMilliseconds) {
    // Counts from construction, so a service that never gets a call still ends after the quiet
    // period.
    hiddenFor_.start();
    connect(&timer_, &QTimer::timeout, this, &ServiceLifetime::Check);
    timer_.start(checkMilliseconds);
}

void ServiceLifetime::Check() {
    if (!bus_.isConnected()) {
        timer_.stop();
        emit Over("the session bus has gone away");
        return;
    }
    // A showing window restarts the count, so the quiet period runs from the last check that saw
    // the window visible.
    if (form_.isVisible()) {
        hiddenFor_.restart();
        return;
    }
    if (hiddenFor_.elapsed() < quietMilliseconds_) return;
    timer_.stop();
    // The name is released before Over, so a call arriving now activates a new process rather than
    // this ending one.
    bus_.unregisterService(GetFileService::kService);
    emit Over("no GetFile call for a while");
}

int RunService(ZORVDialerForm& form) {
    form.LoadForService();
    // Started by the bus, the program finds itself in whatever folder the bus daemon
    // is in, often one the user cannot write to.
    if (!QDir::setCurrent(QDir::homePath())) {
        std::fprintf(stderr, "zorvdial: cannot work in the home folder %s\n",
                     QDir::homePath().toLocal8Bit().constData());
        return 1;
    }
    GetFileService getFile(form);
    QDBusConnection bus = QDBusConnection::sessionBus();
    QString why;
    if (!getFile.Publish(bus, &why)) {
        std::fprintf(stderr, "zorvdial: GetFile is not published (%s)\n", why.toLocal8Bit().constData());
        return 1;
    }
    // The hidden window is the service's normal state, not the program's end.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    ServiceLifetime lifetime(form, bus);
    QObject::connect(&lifetime, &ServiceLifetime::Over, [](const QString& reason) {
        std::fprintf(stderr, "zorvdial: the service ends: %s\n", reason.toLocal8Bit().constData());
        QCoreApplication::quit();
    });
    std::fprintf(stderr, "zorvdial: serving GetFile on the session bus as %s\n", GetFileService::kService);
    // This returns once Over's handler calls quit. Its result is not used, so the service ends
    // with 0.
    QCoreApplication::exec();
    return 0;
}

}  // namespace zorv
