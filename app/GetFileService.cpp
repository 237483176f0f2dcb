#include "app/GetFileService.h"

#include "app/ZORVDialerForm.h"
#include "util/Error.h"
#include "util/QtText.h"

namespace zorv {

std::string VariantText(const QVariant& value) { return FromQString(value.toString()); }

GetFileService::GetFileService(ZORVDialerForm& form) : form_(form) {}

bool GetFileService::Publish(QDBusConnection bus, QString* why) {
    if (!bus.isConnected()) {
        if (why) *why = "no D-Bus session bus";
        return false;
    }
    // The bus describes a method only when it knows every argument type; until some
    // call had made QDBusVariant known, clients that look before they call (gdbus
    // introspect, D-Feet, generated proxies) would find no GetFile.
    qRegisterMetaType<QDBusVariant>();
    if (!bus.registerObject(kObjectPath, this, QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals)) {
        if (why) *why = "the object path is taken";
        return false;
    }
    if (!bus.registerService(kService)) {
        bus.unregisterObject(kObjectPath);
        if (why) *why = bus.lastError().message();
        return false;
    }
    bus_ = bus;
    return true;
}

void GetFileService::GetFile(const QDBusVariant& strUser, const QDBusVariant& strPassword, const QString& strFile,
                             const QDBusMessage& message) {
    message.setDelayedReply(true);
    QDBusConnection bus = bus_;
    try {
        form_.BeginGetFile(VariantText(strUser.variant()), VariantText(strPassword.variant()), FromQString(strFile),
                           [this, bus, message, strFile](const ZORVDialerForm::RunOutcome& outcome) mutable {
                               // The reply says nothing of the outcome; the signal goes first, so a client
                               // listening for it has it by the time its call returns.
                               emit GetFileEnded(strFile, outcome.status,
                                                 ToQString(ZORVDialerForm::OutcomeText(outcome.status)),
                                                 ToQString(outcome.statusText));
                               bus.send(message.createReply());
                           });
    } catch (const Error& error) {
        const bool shown = error.number() == ErrorNumber::AlreadyShown;
        bus.send(message.createErrorReply(
            shown ? QString(kAlreadyShownError) : QDBusError::errorString(QDBusError::InvalidArgs),
            ToQString(error.description())));
    } catch (const std::exception& error) {
        bus.send(message.createErrorReply(QDBusError::Failed, QString::fromLocal8Bit(error.what())));
    }
}

}  // namespace zorv
