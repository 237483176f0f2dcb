// GetFile over a private D-Bus session bus, called by a real D-Bus client (gdbus).
#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>

#include "app/GetFileService.h"
#include "app/ServiceMode.h"
#include "app/ZORVDialerForm.h"
#include "tests/support/FakeComm.h"
#include "tests/support/FakeTelephony.h"
#include "tests/support/TestWorld.h"

namespace zorv::test {
namespace {

bool PumpUntil(const std::function<bool()>& done, int milliseconds = 10000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > milliseconds) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

class GetFileServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        daemon.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
        ASSERT_TRUE(daemon.waitForStarted(5000)) << "dbus-daemon is not installed";
        ASSERT_TRUE(daemon.waitForReadyRead(5000));
        address = QString::fromLatin1(daemon.readLine()).trimmed();
        bus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, "getfile-test"));
        ASSERT_TRUE(bus->isConnected());
        previousDir = QDir::currentPath();
        QDir::setCurrent(folder.path());
        ASSERT_TRUE(form.Load("alice secret FILES.ZIP"));
        ASSERT_TRUE(service.Publish(*bus));
    }

    void TearDown() override {
        QDir::setCurrent(previousDir);
        QDBusConnection::disconnectFromBus("getfile-test");
        daemon.terminate();
        daemon.waitForFinished(5000);
    }

    // Starts `gdbus call ... GetFile user password file` and returns the process.
    void CallGetFile(QProcess& client, const QString& user, const QString& password, const QString& file) {
        client.start("gdbus", {"call", "--address", address, "--dest", GetFileService::kService, "--object-path",
                               GetFileService::kObjectPath, "--method", QString(GetFileService::kService) + ".GetFile",
                               user, password, file});
        ASSERT_TRUE(client.waitForStarted(5000)) << "gdbus is not installed";
    }

    QString Script() {
        QFile script(folder.filePath("ZORVBBS.SCR"));
        script.open(QIODevice::ReadOnly);
        return QString::fromLatin1(script.readAll());
    }

    TestWorld world;
    QTemporaryDir folder;
    QString previousDir;
    QProcess daemon;
    QString address;
    std::unique_ptr<QDBusConnection> bus;
    FakeTelephony telephony;
    FakeComm comm{world.pump};
    ZORVDialerForm form{telephony, &comm};
    GetFileService service{form};
};

// First in this file, so no call has made the bus know GetFile's argument types yet:
// a client that looks before it calls finds the method.
TEST_F(GetFileServiceTest, IntrospectionListsGetFileBeforeAnyCall) {
    QProcess client;
    client.start("gdbus", {"introspect", "--address", address, "--dest", GetFileService::kService, "--object-path",
                           GetFileService::kObjectPath});
    ASSERT_TRUE(client.waitForStarted(5000)) << "gdbus is not installed";
    ASSERT_TRUE(PumpUntil([&] { return client.state() == QProcess::NotRunning; }));
    const QString out = QString::fromUtf8(client.readAllStandardOutput());
    EXPECT_EQ(client.exitCode(), 0) << client.readAllStandardError().toStdString();
    EXPECT_TRUE(out.contains(QString("interface ") + GetFileService::kService)) << out.toStdString();
    EXPECT_TRUE(out.contains("GetFile(in  v strUser,")) << out.toStdString();
}

TEST_F(GetFileServiceTest, ShowsTheWindowAndReturnsWhenItIsHidden) {
    QProcess client;
    CallGetFile(client, "<42>", "<'pw'>", "'NEW.ZIP'");
    ASSERT_TRUE(PumpUntil([&] { return form.isVisible(); }));
    EXPECT_TRUE(form.isModal());
    // Numbers arrive as their decimal text; the script is written for the new values.
    EXPECT_EQ(form.userName(), "42");
    EXPECT_EQ(form.downloadFile(), "NEW.ZIP");
    EXPECT_TRUE(Script().contains("SEND \"42^M\""));
    EXPECT_EQ(client.state(), QProcess::Running);  // still waiting for the window

    form.hide();
    ASSERT_TRUE(PumpUntil([&] { return client.state() == QProcess::NotRunning; }));
    EXPECT_EQ(client.exitCode(), 0) << client.readAllStandardError().toStdString();
    EXPECT_EQ(form.statusText(), "Waiting to Download: NEW.ZIP");
    // The caption belongs to the command line's file.
    EXPECT_EQ(form.windowTitle(), "ZORV BBS Download: FILES.ZIP");
}

// The refused caller must not change what the window's own download fetches, nor with
// whose user name and password.
TEST_F(GetFileServiceTest, FailsWhileTheWindowIsShowingAndChangesNothing) {
    form.show();
    QProcess client;
    CallGetFile(client, "<'bob'>", "<'pw'>", "'OTHER.ZIP'");
    ASSERT_TRUE(PumpUntil([&] { return client.state() == QProcess::NotRunning; }));
    EXPECT_NE(client.exitCode(), 0);
    EXPECT_TRUE(client.readAllStandardError().contains(GetFileService::kAlreadyShownError));
    EXPECT_FALSE(QFile::exists(folder.filePath("ZORVBBS.SCR")));
    EXPECT_EQ(form.userName(), "alice");
    EXPECT_EQ(form.userPassword(), "secret");
    EXPECT_EQ(form.downloadFile(), "FILES.ZIP");
    EXPECT_EQ(form.statusText(), "Waiting to download: FILES.ZIP");
}

// The service stays while its window shows, however long that is, and ends once the
// window has stayed hidden for the quiet period, giving its name back first.
TEST_F(GetFileServiceTest, AServiceEndsAfterAQuietPeriodWithItsWindowHidden) {
    ServiceLifetime lifetime(form, *bus, 300, 20);
    QString why;
    QObject::connect(&lifetime, &ServiceLifetime::Over, [&why](const QString& reason) { why = reason; });
    form.show();
    QElapsedTimer shown;
    shown.start();
    PumpUntil([&] { return shown.elapsed() > 900; });
    ASSERT_TRUE(why.isEmpty()) << why.toStdString();
    form.hide();
    ASSERT_TRUE(PumpUntil([&] { return !why.isEmpty(); }));
    EXPECT_EQ(why, "no GetFile call for a while");
    EXPECT_FALSE(bus->interface()->isServiceRegistered(GetFileService::kService).value());
}

TEST_F(GetFileServiceTest, AServiceEndsWhenTheBusGoesAway) {
    ServiceLifetime lifetime(form, *bus, 60000, 20);
    QString why;
    QObject::connect(&lifetime, &ServiceLifetime::Over, [&why](const QString& reason) { why = reason; });
    daemon.terminate();
    ASSERT_TRUE(daemon.waitForFinished(5000));
    ASSERT_TRUE(PumpUntil([&] { return !why.isEmpty(); }));
    EXPECT_EQ(why, "the session bus has gone away");
}

// The reply to GetFile carries nothing, so a client tells a failed run from a good one by
// the signal that comes with it: a client listening as the documented example does
// (gdbus monitor) gets the exit status, its meaning and the status line's last text.
TEST_F(GetFileServiceTest, EachRunsEndIsSignalledWithItsOutcome) {
    form.LoadForService();
    QProcess monitor;
    monitor.start("gdbus", {"monitor", "--address", address, "--dest", GetFileService::kService, "--object-path",
                            GetFileService::kObjectPath});
    ASSERT_TRUE(monitor.waitForStarted(5000)) << "gdbus is not installed";
    QString heard;
    const auto hear = [&](const QString& text) {
        return PumpUntil([&] {
            heard += QString::fromUtf8(monitor.readAllStandardOutput());
            return heard.contains(text);
        });
    };
    // It says so once it listens.
    ASSERT_TRUE(hear("owned by")) << heard.toStdString();
    struct Case {
        const char* file;
        std::function<void()> endTheRun;
        const char* signal;
    };
    const std::vector<Case> cases = {
        {"GOOD.ZIP", [this] { comm.ReportXferStatus(XFER_IDLE); },
         "GetFileEnded ('GOOD.ZIP', 0, 'the file arrived whole', 'File Transferred successfully')"},
        {"BAD.ZIP",
         [this] {
             comm.ReportXferStatus(XFER_FAILED);
             form.close();
         },
         "GetFileEnded ('BAD.ZIP', 1, 'the window was closed before a file arrived', 'Transfer Error')"},
        {"STOP.ZIP", [this] { form.findChild<QPushButton*>("cmdCancel")->click(); },
         "GetFileEnded ('STOP.ZIP', 4, 'cancelled', "},
    };
    comm.SetPortOpen(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        QProcess client;
        CallGetFile(client, "<'alice'>", "<'secret'>", QString("'") + c.file + "'");
        ASSERT_TRUE(PumpUntil([&] { return form.isVisible(); }));
        c.endTheRun();
        ASSERT_TRUE(PumpUntil([&] { return client.state() == QProcess::NotRunning; }));
        EXPECT_EQ(client.exitCode(), 0) << client.readAllStandardError().toStdString();
        EXPECT_EQ(client.readAllStandardOutput().trimmed(), "()");
        EXPECT_TRUE(hear(c.signal)) << heard.toStdString();
    }
    monitor.kill();
    monitor.waitForFinished(5000);
}

// A line break in a field would add lines of its own to the login script (here one that
// uploads a file of the caller's choosing): the call fails and nothing is written.
TEST_F(GetFileServiceTest, AFieldTheScriptCannotCarryFailsTheCallAndWritesNothing) {
    const struct {
        QString user, password, file;
    } cases[] = {
        {"<'bob'>", "<'pw'>", "'X\\r\\nUPLOAD \"/etc/hostname\"'"},
        {"<'bo\\nb'>", "<'pw'>", "'OTHER.ZIP'"},
        {"<'bob'>", "<'p\"w'>", "'OTHER.ZIP'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.user.toStdString() + " " + c.password.toStdString() + " " + c.file.toStdString());
        QProcess client;
        CallGetFile(client, c.user, c.password, c.file);
        ASSERT_TRUE(PumpUntil([&] { return client.state() == QProcess::NotRunning; }));
        EXPECT_NE(client.exitCode(), 0);
        const QByteArray error = client.readAllStandardError();
        EXPECT_TRUE(error.contains("org.freedesktop.DBus.Error.InvalidArgs")) << error.toStdString();
        EXPECT_TRUE(error.contains("which the login script cannot carry")) << error.toStdString();
        EXPECT_FALSE(form.isVisible());
        EXPECT_FALSE(QFile::exists(folder.filePath("ZORVBBS.SCR")));
        EXPECT_EQ(form.userName(), "alice");
        EXPECT_EQ(form.userPassword(), "secret");
        EXPECT_EQ(form.downloadFile(), "FILES.ZIP");
    }
}

}  // namespace
}  // namespace zorv::test
