// zorvdial [--log FILE] USER PASSWORD FILE [VARIANT]: fetches FILE from the ZORV BBS;
// zorvdial --service: serves GetFile on the session bus.
#include <QApplication>
#include <QGuiApplication>
#include <QIcon>
#include <cstdio>
#include <cstdlib>

#include "app/CommandLine.h"
#include "app/GetFileService.h"
#include "app/ServiceMode.h"
#include "app/ZORVDialerForm.h"
#include "platform/QtEventPump.h"
#include "platform/QtUiServices.h"
#include "platform/comm/PortComm.h"
#include "platform/telephony/ModemTelephony.h"
#include "util/ProgramEnd.h"
#include "util/ProgramVersion.h"
#include "util/SessionLog.h"

namespace {

// Without a display there is nothing to show the window on; the program still runs,
// and its message boxes still reach standard error.
void ChooseOffscreenWithoutDisplay() {
    if (std::getenv("QT_QPA_PLATFORM") || std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY")) return;
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::fprintf(stderr, "zorvdial: no display found; running without a visible window\n");
}

}  // namespace

int main(int argc, char** argv) {
    const zorv::ProgramOptions options = zorv::ReadProgramOptions(argc, argv);
    switch (options.action) {
    case zorv::ProgramOptions::Action::Help: std::fputs(zorv::kHelpText, stdout); return 0;
    case zorv::ProgramOptions::Action::Version: std::printf("%s\n", zorv::VersionLine("zorvdial").c_str()); return 0;
    case zorv::ProgramOptions::Action::Wrong:
        std::fprintf(stderr, "zorvdial: %s (see --help)\n", options.wrong.c_str());
        return zorv::ZORVDialerForm::kExitUsage;
    case zorv::ProgramOptions::Action::Run: break;
    }
    zorv::SessionLog& log = zorv::TheSessionLog();
    if (!options.logFile.empty()) {
        std::string why;
        if (!log.Open(options.logFile, why)) {
            std::fprintf(stderr, "zorvdial: cannot write the log %s: %s\n", options.logFile.c_str(), why.c_str());
            return zorv::ZORVDialerForm::kExitUsage;
        }
    }
    const std::string arguments = zorv::FieldText(argc, argv, options.firstField);

    ChooseOffscreenWithoutDisplay();
    // The arguments are the user's data (a password may well read "-display"): the
    // toolkit gets none of them as options, only the program's name.
    int toolkitArgc = 1;
    char* toolkitArgv[] = {argv[0], nullptr};
    QApplication app(toolkitArgc, toolkitArgv);
    app.setApplicationName("zorvdial");
    app.setWindowIcon(QIcon::fromTheme("zorvdial", QIcon(":/zorvdial.svg")));  // the installed one first

    zorv::QtEventPump pump;
    zorv::SetPump(&pump);
    // On the offscreen platform nobody can answer a box: its text goes to standard
    // error and the program goes on.
    zorv::QtUiServices ui(QGuiApplication::platformName() != "offscreen");
    zorv::SetUi(&ui);

    // The window's serial comm control, with the design's settings.
    zorv::PortComm comm;
    comm.SetSettings("9600,N,8,1");
    // Made after the comm control, so it goes first and can still hang a call up on it.
    zorv::ModemTelephony telephony;
    zorv::ZORVDialerForm form(telephony, &comm);
    // The status line goes to standard error as well, so an unattended run leaves a log;
    // from the load step's first text on.
    QObject::connect(&form, &zorv::ZORVDialerForm::StatusChanged, [&log](const QString& text) {
        std::fprintf(stderr, "zorvdial: %s\n", text.toLocal8Bit().constData());
        log.Write("status", text.toStdString());
    });
    // The window ends the program at once for most outcomes; the log says which first.
    auto logOutcome = [&log](int status) {
        log.Write("outcome",
                  zorv::ZORVDialerForm::OutcomeText(status) + " (exit status " + std::to_string(status) + ")");
    };
    zorv::SetProgramEndHandler([&logOutcome](int status) {
        logOutcome(status);
        zorv::ExitProcess(status);
    });
    if (options.service) return zorv::RunService(form);
    if (!form.Load(arguments)) return zorv::ZORVDialerForm::kExitUsage;

    zorv::GetFileService getFile(form);
    QString why;
    if (!getFile.Publish(QDBusConnection::sessionBus(), &why))
        std::fprintf(stderr, "zorvdial: GetFile is not published (%s)\n", why.toLocal8Bit().constData());

    form.show();
    int status = app.exec();
    if (status == 0) status = zorv::ZORVDialerForm::kExitClosed;
    logOutcome(status);
    return status;
}
