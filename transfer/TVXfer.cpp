/*
 * Runs the modal transfer dialog that picks a file name and protocol for an upload, a download or
 * a protocol choice, and exposes it through free functions that share one lazily made instance.
 * Download, Upload and TVSetProtocol first set CurrentCommControl and TV_TransferType and call
 * exec(). showEvent then runs Activate, which resets the controls for that type and sets
 * DialogAccepted true; OkClick or CancelClick settle DialogAccepted and end exec. Afterwards the
 * caller reads the dialog's choices and passes them to the comm control. Names picked through
 * Browse are kept in browsedNames_ so that names containing blanks survive the trip through the
 * text box.
 */
#include "transfer/TVXfer.h"

#include <sys/stat.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "modem/ModemCommands.h"
#include "script/results/LibraryState.h"
#include "script/results/RecordingTrace.h"
#include "script/results/ResultCodes.h"
#include "script/results/StatusText.h"
#include "transfer/AsciiSend.h"
#include "transfer/FileDialog.h"
#include "util/QtText.h"
#include "util/TextUtils.h"
#include "util/Twips.h"
#include "util/UiServices.h"
#include "util/WindowPlacement.h"

namespace zorv {

// Set by Download from the text box, and cleared by ProtocolClick when the chosen protocol brings
// its own file names.
std::string TransferFileName;

namespace {

struct ProtocolEntry {
    const char* listText;
    const char* scriptName;
};

// A list index doubles as the comm control's protocol number: SelectProtocol takes XferProtocol()
// as an index, and OkClick passes the index to SetXferProtocol. Entry 7 is "CompuServe B+".
constexpr ProtocolEntry kProtocols[] = {
    {"Xmodem-Checksum", "XMODEM-CHECKSUM"},
    {"Xmodem-CRC", "XMODEM-CRC"},
    {"Xmodem-1K", "XMODEM-1K"},
    {"Ymodem-Batch", "YMODEM-BATCH"},
    {"Ymodem-G", "YMODEM-G"},
    {"Zmodem", "ZMODEM"},
    {"Kermit", "KERMIT"},
    {"CompuServe B+", "COMPUSERVE"},
    {"ASCII", "ASCII"},
};
// Must equal the number of kProtocols entries, nine, since the lookups and the list filling below
// are bounded by it.
constexpr int kProtocolCount = 9;
constexpr int kCompuServeEntry = 7;

// Design sizes in twips.
constexpr int kClientWidth = 5130;
// Converted to pixels with the dialog's logical DPI in BuildControls, as are all the control
// positions.
constexpr int kClientHeight = 2355;

const char* const kTransferTypeError =
    "Error! You must set TV_TransferType\r\nto a valid value before loading this\r\n"
    "form! (See 'File transfer constants'\r\nin TELVANE.)";
const char* const kNeedFileName = "You must enter a filename!";

bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Every single blank splits, so "a b" gives {"a","b"} and two blanks in a row give an empty part
// between them. Empty text gives one empty part.
std::vector<std::string> SplitAtBlanks(const std::string& text) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        const size_t blank = text.find(' ', start);
        parts.push_back(text.substr(start, blank == std::string::npos ? std::string::npos : blank - start));
        if (blank == std::string::npos) break;
        start = blank + 1;
    }
    return parts;
}

// Rebuilds the text-box form of a name list. Upload compares the text box against this to tell
// whether it still holds the browsed names.
std::string JoinWithBlanks(const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& part : parts) text += (text.empty() ? "" : " ") + part;
    return text;
}

// A path split after its last "/": the folder ("/" for the root; empty for a bare
// name) and the file name.
std::pair<std::string, std::string> SplitPath(const std::string& path) {
    // For example "/d/a.zip" gives {"/d","a.zip"}, "/a.zip" gives {"/","a.zip"}, and "a.zip" gives
    // {"","a.zip"}.
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return {"", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// An error of the file system in the classic numbering, for the folder checks.
struct FolderError {
    int number;
    const char* description;
};

// Pairs each errno with a number and text as written here; EACCES and EPERM share one entry, and
// any errno not listed falls to the device I/O entry.
FolderError ClassifyErrno(int error) {
    switch (error) {
    case EACCES:
    case EPERM: return {70, "Permission denied"};
    case ENAMETOOLONG:
    case ELOOP: return {52, "Bad file name or number"};
    default: return {57, "Device I/O error"};
    }
}

// Checks one transfer folder (ending in "/") and creates it when it is missing but
// its parent is there.
void CheckTransferFolder(const std::string& folder) {
    // Expects the trailing "/" that TVSetTransferDirs guarantees, and strips it before calling
    // stat.
    const std::string name = folder.substr(0, folder.size() - 1);
    struct stat info {};
    // An existing folder needs nothing. An existing non-folder only gets a message and is left as
    // it is.
    if (::stat(name.c_str(), &info) == 0) {
        if (!S_ISDIR(info.st_mode))
            MsgBox(name + "\r\n\r\nA file by this name exists. Cannot use it as a transfer directory.");
        return;
    }
    const int error = errno;
    if (error == ENOENT || error == ENOTDIR) {
        const size_t slash = name.find_last_of('/');
        // A bare name's parent is the current folder, and "/x" has "/" as its parent.
        const std::string parent = slash == std::string::npos ? "." : (slash == 0 ? "/" : name.substr(0, slash));
        struct stat parentInfo {};
        const bool parentIsFolder = ::stat(parent.c_str(), &parentInfo) == 0 && S_ISDIR(parentInfo.st_mode);
        // Creates only one missing level. For "/home/u/dl/" with /home/u present, it warns and
        // then calls mkdir with 0777, which the process umask trims. A file standing in the path
        // (ENOTDIR) or a missing parent ends in the path-not-found message.
        if (error == ENOENT && parentIsFolder && !name.empty()) {
            MsgBox(folder + "\nwill be created", MsgButtons::Ok, kProgramTitle, MsgIcon::Warning);
            if (::mkdir(name.c_str(), 0777) != 0) MsgBox(folder + "\ncould not be created!");
            return;
        }
        MsgBox("Path not found! Can only create a directory one level deep.");
        return;
    }
    const FolderError classic = ClassifyErrno(error);
    MsgBox("Run-time error  " + std::to_string(classic.number) + ":\r\n\r\n" + classic.description);
}

}  // namespace

// An index outside the table gives an empty string, as does ProtocolScriptName.
const char* ProtocolListText(int index) {
    return index >= 0 && index < kProtocolCount ? kProtocols[index].listText : "";
}

const char* ProtocolScriptName(int index) {
    return index >= 0 && index < kProtocolCount ? kProtocols[index].scriptName : "";
}

// Uses the protocol-number constants rather than the table, so the range depends on how those
// constants are numbered.
bool IsBatchProtocol(int index) { return index >= XFER_YMODEM_BATCH && index <= XFER_CSERVE_BPLUS; }

// The list is filled here, before any exec, so SelectProtocol always has entries to choose from.
TVXfer::TVXfer(QWidget* parent) : QDialog(parent) {
    setObjectName("TVXfer");
    setModal(true);
    BuildControls();
    // Load: the protocol list, then the dialog in the middle of the screen.
    for (int i = 0; i < kProtocolCount; ++i) cmbProtocol_->addItem(ToQString(kProtocols[i].listText));
    CENTERWINDOW(this);
}

void TVXfer::BuildControls() {
    const double dpi = LogicalDpi(this);
    setFixedSize(TwipsToPixels(kClientWidth, dpi), TwipsToPixels(kClientHeight, dpi));

    auto label = [&](const char* name, const char* text, int l, int t, int w, int h) {
        auto* widget = new QLabel(QString::fromLatin1(text), this);
        widget->setObjectName(name);
        PlaceInTwips(widget, l, t, w, h, dpi);
        return widget;
    };
    auto button = [&](const char* name, const char* text, int l, int t, int w, int h) {
        auto* widget = new QPushButton(QString::fromLatin1(text), this);
        widget->setObjectName(name);
        // Only OK is made the default, so Enter in the name box presses OK rather than whichever
        // button last had focus.
        widget->setAutoDefault(false);
        PlaceInTwips(widget, l, t, w, h, dpi);
        return widget;
    };

    lblFilename_ = label("LblFilename", "&Filename:", 135, 450, 4830, 255);
    txtFilename_ = new QLineEdit(this);
    txtFilename_->setObjectName("TxtFilename");
    PlaceInTwips(txtFilename_, 135, 675, 3615, 285, dpi);
    cmdBrowse_ = button("CmdBrowse", "&Browse...", 3825, 630, 1125, 375);
    lblProtocol_ = label("LblProtocol", "&Protocol:", 135, 1125, 1215, 300);
    cmbProtocol_ = new QComboBox(this);
    cmbProtocol_->setObjectName("CmbProtocol");
    PlaceInTwips(cmbProtocol_, 135, 1350, 4830, 315, dpi);
    cmdOk_ = button("CmdOkCancel(0)", "OK", 2700, 1890, 1125, 375);
    cmdOk_->setDefault(true);
    cmdCancel_ = button("CmdOkCancel(1)", "&Cancel", 3870, 1890, 1125, 375);
    lblFolder_ = label("LblFolder", "Folder:", 120, 135, 615, 255);
    lblPath_ = label("LblPath", "", 795, 135, 4245, 240);

    lblFilename_->setBuddy(txtFilename_);
    lblProtocol_->setBuddy(cmbProtocol_);
    // Tab order as designed: the file name first, the folder labels last.
    QWidget::setTabOrder(txtFilename_, cmdBrowse_);
    QWidget::setTabOrder(cmdBrowse_, cmbProtocol_);
    QWidget::setTabOrder(cmbProtocol_, cmdOk_);
    QWidget::setTabOrder(cmdOk_, cmdCancel_);

    connect(cmbProtocol_, &QComboBox::currentIndexChanged, this, [this] { ProtocolClick(); });
    connect(cmdBrowse_, &QPushButton::clicked, this, [this] { BrowseClick(); });
    connect(cmdOk_, &QPushButton::clicked, this, [this] { OkClick(); });
    connect(cmdCancel_, &QPushButton::clicked, this, [this] { CancelClick(); });
}

// Activate runs only when the program shows the dialog (by exec), not when the window system shows
// it again, such as after a restore, so the user's input is not wiped then.
void TVXfer::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!event->spontaneous()) Activate();
}

// Escape and the window's close button go through CancelClick, so DialogAccepted becomes false
// just as with the Cancel button.
void TVXfer::reject() { CancelClick(); }

int TVXfer::SelectedIndex() const { return cmbProtocol_->currentIndex(); }

void TVXfer::SelectProtocol(int index) {
    // A control with a protocol number the list does not have starts at the first entry.
    if (index < 0 || index >= kProtocolCount) index = 0;
    cmbProtocol_->setCurrentIndex(index);
}

std::string TVXfer::FileNameText() const { return FromQString(txtFilename_->text()); }

void TVXfer::SetFileControlsEnabled(bool enabled) {
    for (QWidget* widget :
         std::initializer_list<QWidget*>{lblFolder_, lblPath_, lblFilename_, txtFilename_, cmdBrowse_})
        widget->setEnabled(enabled);
}

void TVXfer::ShowTransferTypeError() { MsgBox(kTransferTypeError); }

// Sets DialogAccepted true first; only CancelClick turns it false. The folder is shown without its
// trailing "/" unless it is two characters or fewer, so "/home/u/dl/" shows as "/home/u/dl" and
// "/" stays "/". An unknown transfer type leaves only Cancel usable. The closing ProtocolClick is
// needed because setCurrentIndex emits no change when the index is already selected.
void TVXfer::Activate() {
    DialogAccepted = true;
    lblPath_->setText(
        ToQString(currentFolder_.size() > 2 ? currentFolder_.substr(0, currentFolder_.size() - 1) : currentFolder_));
    txtFilename_->clear();
    browsedNames_.clear();
    SetFileControlsEnabled(true);
    lblProtocol_->setEnabled(true);
    cmbProtocol_->setEnabled(true);
    cmdOk_->setEnabled(true);
    switch (TV_TransferType) {
    case TV_SEND:
        setWindowTitle("Send File");
        txtFilename_->setFocus();
        break;
    case TV_RECEIVE:
        setWindowTitle("Receive File");
        txtFilename_->setFocus();
        break;
    case TV_CHOOSE_PROTOCOL:
        setWindowTitle("Set Protocol");
        SetFileControlsEnabled(false);
        cmbProtocol_->setFocus();
        break;
    default:
        setWindowTitle("Unknown Transfer Type");
        SetFileControlsEnabled(false);
        lblProtocol_->setEnabled(false);
        cmbProtocol_->setEnabled(false);
        cmdOk_->setEnabled(false);
        ShowTransferTypeError();
        break;
    }
    if (CurrentCommControl) SelectProtocol(CurrentCommControl->XferProtocol());
    ProtocolClick();
}

// The name controls are switched off when the protocol names the files itself: sending with
// CompuServe B+, or receiving with a batch protocol. Any typed name and TransferFileName are then
// cleared as well.
void TVXfer::ProtocolClick() {
    const int index = SelectedIndex();
    if (TV_TransferType != TV_SEND && TV_TransferType != TV_RECEIVE) return;
    const bool noName = (TV_TransferType == TV_SEND && index == kCompuServeEntry) ||
                        (TV_TransferType == TV_RECEIVE && IsBatchProtocol(index));
    if (noName) {
        SetFileControlsEnabled(false);
        txtFilename_->clear();
        TransferFileName.clear();
    } else {
        SetFileControlsEnabled(true);
    }
}

// For sends other than CompuServe B+, the dialog starts on a ZIP filter and requires the file to
// exist, adding multi-select for protocol numbers from YMODEM batch to Kermit. Receives and
// CompuServe sends get no filter and no flags.
void TVXfer::BrowseClick() {
    std::string filter;
    std::string defaultExt;
    std::string defaultFile;
    std::string title;
    int flags = 0;
    if (TV_TransferType == TV_RECEIVE) {
        title = "Receive File";
    } else if (TV_TransferType == TV_SEND) {
        title = "Send File";
        const int index = SelectedIndex();
        if (index != kCompuServeEntry) {
            defaultExt = "ZIP";
            filter = "PKWare Zip Files|*.ZIP|All Files|*.*||";
            defaultFile = "*.ZIP";
            flags = FILEDLG_FILE_MUST_EXIST;
            if (index >= XFER_YMODEM_BATCH && index <= XFER_KERMIT) flags += FILEDLG_ALLOW_MULTI_SELECT;
        }
    } else {
        return;  // choosing a protocol only has no file to browse for
    }
    const std::vector<std::string> files = ChooseFiles(filter, defaultExt, defaultFile, title, flags);
    if (files.empty()) return;
    // Each file is kept whole, blanks and all. The folder shown is the first file's;
    // a file chosen from another folder keeps its full path.
    const std::string folder = SplitPath(files.front()).first;
    browsedNames_.clear();
    for (std::string file : files) {
        // A chosen name ending in ".*" loses those two characters, so "notes.*" becomes "notes".
        if (EndsWith(file, ".*")) file.resize(file.size() - 2);
        const auto [fileFolder, fileName] = SplitPath(file);
        // Names in the first file's folder are kept bare, others keep their full path. For example
        // "/d/a.zip" and "/e/b.zip" give {"a.zip","/e/b.zip"} with "/d" shown.
        browsedNames_.push_back(fileFolder == folder ? fileName : file);
    }
    // A bare first name has an empty folder and leaves the folder shown unchanged.
    if (!folder.empty()) {
        currentFolder_ = folder;
        lblPath_->setText(ToQString(currentFolder_));
    }
    txtFilename_->setText(ToQString(JoinWithBlanks(browsedNames_)));
    cmdOk_->setFocus();
}

void TVXfer::OkClick() {
    const int index = SelectedIndex();
    const bool nameEmpty = txtFilename_->text().isEmpty();
    switch (TV_TransferType) {
    case TV_SEND:
        if (index != kCompuServeEntry && nameEmpty) {
            MsgBox(kNeedFileName);
            return;
        }
        break;
    case TV_RECEIVE:
        if (!IsBatchProtocol(index) && nameEmpty) {
            MsgBox(kNeedFileName);
            return;
        }
        break;
    case TV_CHOOSE_PROTOCOL: break;
    default: ShowTransferTypeError(); break;
    }
    // The ASCII entry is not passed to the comm control; only tagText_ records it. Any other
    // choice is set on the control at once.
    if (index == kXferAsciiEntry) {
        tagText_ = "ASCII";
    } else {
        if (CurrentCommControl) CurrentCommControl->SetXferProtocol(index);
        tagText_ = "X";
    }
    hide();
    // DialogAccepted is left as Activate set it (true); done ends the caller's exec.
    done(QDialog::Accepted);
}

void TVXfer::CancelClick() {
    DialogAccepted = false;
    hide();
    done(QDialog::Rejected);
}

// Returns without starting a transfer if the dialog was cancelled, if ASCII was chosen (which only
// shows a hint), or if a non-batch protocol has no file name.
void TVXfer::Download(CommControl& comm) {
    CurrentCommControl = &comm;
    currentFolder_ = downloadFolder_;
    TV_TransferType = TV_RECEIVE;
    exec();
    if (!DialogAccepted) return;
    TransferFileName = FileNameText();
    if (SelectedIndex() == kXferAsciiEntry) {
        MsgBox("To download an ASCII file, turn capture on");
        return;
    }
    // Reads back the protocol that OkClick stored on the control, rather than the dialog's list
    // index.
    const int protocol = comm.XferProtocol();
    if (!IsBatchProtocol(protocol) && TransferFileName.empty()) return;
    if (RecordingActive != 0) {
        ScriptTrace("PROTOCOL", ProtocolScriptName(protocol));
        ScriptTrace("DOWNLOAD", UpperCase(TransferFileName));
    }
    comm.SetXferStatusDialog(1);
    comm.SetDownload(TransferFileName);
}

void TVXfer::Upload(CommControl& comm) {
    CurrentCommControl = &comm;
    TV_TransferType = TV_SEND;
    currentFolder_ = uploadFolder_;
    exec();
    if (!DialogAccepted) return;
    const int index = SelectedIndex();
    if (index != kXferAsciiEntry) comm.SetXferProtocol(index);
    comm.SetXferStatusDialog(1);
    const std::string names = FileNameText();
    if (RecordingActive != 0 && index != kXferAsciiEntry) ScriptTrace("PROTOCOL", ProtocolScriptName(index));

    // The folder shown goes in front of each name that is not absolute; with no folder
    // shown the names stay relative to the current folder.
    std::string prefix;
    // Activate and BrowseClick both show the folder without a trailing "/", so one is added. For
    // example a shown "/home/u/up" and the name "a.zip" give "/home/u/up/a.zip", while "/x/b.zip"
    // is kept as it is.
    const std::string shown = FromQString(lblPath_->text());
    if (!shown.empty()) prefix = EndsWith(shown, "/") ? shown : shown + "/";
    auto folderFor = [&prefix](const std::string& name) -> std::string {
        return !name.empty() && name[0] == '/' ? "" : prefix;
    };

    // The text box goes to AsciiSend as one name, as typed, with carrier watching off. Results not
    // listed leave the status text empty.
    if (index == kXferAsciiEntry) {
        STATUSTEXT(0, "Sending ASCII File");
        ::zorv::AsciiSend(comm, names, false);
        std::string outcome;
        switch (GETRESULT()) {
        case RC_CANCELED:
        case RC_CARRIER_LOST:
        case RC_PORT_NOT_OPEN:
        case RC_NO_COMM_CONTROL: outcome = RESULTMESSAGE(); break;
        case RC_FILE_NOT_FOUND: outcome = "File Not Found"; break;
        case RC_FILE_SENT: outcome = "File Transferred Successfully"; break;
        default: break;
        }
        STATUSTEXT(0, outcome);
        return;
    }
    // Names as Browse chose them stay whole; typed names are separated by blanks.
    const bool browsed = !browsedNames_.empty() && names == JoinWithBlanks(browsedNames_);
    const std::vector<std::string> list = browsed ? browsedNames_ : SplitAtBlanks(names);
    for (size_t i = 0; i < list.size(); ++i) {
        const bool last = i + 1 == list.size();
        // The script trace records the last name as listed, and every earlier name with its folder
        // added.
        if (RecordingActive != 0)
            ScriptTrace("UPLOAD", last ? UpperCase(list[i]) : UpperCase(folderFor(list[i]) + list[i]));
        // Folder names keep their letter case: this platform's file names are
        // case-sensitive.
        comm.SetUpload(folderFor(list[i]) + list[i]);
    }
}

// Returns true when ASCII was chosen; any other choice is stored on the control, and the protocol
// traced is read back from the control.
bool TVXfer::TVSetProtocol(CommControl& comm) {
    CurrentCommControl = &comm;
    SelectProtocol(comm.XferProtocol());
    TV_TransferType = TV_CHOOSE_PROTOCOL;
    exec();
    if (!DialogAccepted) return false;
    bool ascii = false;
    if (SelectedIndex() == kXferAsciiEntry) ascii = true;
    else comm.SetXferProtocol(SelectedIndex());
    if (RecordingActive != 0)
        ScriptTrace("PROTOCOL", ProtocolScriptName(ascii ? kXferAsciiEntry : comm.XferProtocol()));
    return ascii;
}

// Starts in the current transfer folder. A cancel gives an empty list.
std::vector<std::string> TVXfer::ChooseFiles(const std::string& extensions, const std::string& defaultExt,
                                             const std::string& defaultFile, const std::string& caption, int flags) {
    FileDialogRequest request;
    request.filter = extensions;
    request.defaultExt = defaultExt;
    request.fileName = defaultFile;
    request.title = caption;
    request.flags = flags;
    request.initialFolder = currentFolder_;
    const std::optional<FileDialogAnswer> answer = CurrentFileDialog().Show(request);
    return answer ? answer->files : std::vector<std::string>{};
}

// One file gives its full path. Several are returned as the first file's folder followed by each
// bare name, so "/d/a.zip" and "/d/b.zip" give "/d a.zip b.zip".
std::string TVXfer::GetFileName(const std::string& extensions, const std::string& defaultExt,
                                const std::string& defaultFile, const std::string& caption, int16_t flags) {
    const std::vector<std::string> files = ChooseFiles(extensions, defaultExt, defaultFile, caption, flags);
    if (files.size() <= 1) return files.empty() ? "" : files.front();
    // Several files come back as their folder followed by their names, separated by
    // blanks (names here have no short form).
    std::vector<std::string> parts = {SplitPath(files.front()).first};
    for (const std::string& file : files) parts.push_back(SplitPath(file).second);
    return JoinWithBlanks(parts);
}

void TVXfer::AsciiSend(CommControl& comm, const std::string& fileName, bool cdFlag) {
    ::zorv::AsciiSend(comm, fileName, cdFlag);
}

// Both strings are the caller's own, so the "/" appended here is seen by the caller too. For
// example "~/dl" becomes "~/dl/". Each folder is then checked or created one level deep.
void TVXfer::TVSetTransferDirs(std::string& downDir, std::string& upDir) {
    if (!EndsWith(downDir, "/")) downDir += "/";
    if (!EndsWith(upDir, "/")) upDir += "/";
    downloadFolder_ = downDir;
    uploadFolder_ = upDir;
    CheckTransferFolder(downloadFolder_);
    CheckTransferFolder(uploadFolder_);
}

// The dialog has no parent; the QPointer turns null if it is ever deleted, and the next call then
// makes a fresh one.
TVXfer& TheTVXfer() {
    static QPointer<TVXfer> dialog;
    if (!dialog) dialog = new TVXfer;
    return *dialog;
}

// Each free function routes to the shared dialog, so folders and browsed names carry over between
// calls.
void Download(CommControl& comm) { TheTVXfer().Download(comm); }
void Upload(CommControl& comm) { TheTVXfer().Upload(comm); }
bool TVSetProtocol(CommControl& comm) { return TheTVXfer().TVSetProtocol(comm); }
std::string GetFileName(const std::string& extensions, const std::string& defaultExt, const std::string& defaultFile,
                        const std::string& caption, int16_t flags) {
    return TheTVXfer().GetFileName(extensions, defaultExt, defaultFile, caption, flags);
}
void TVSetTransferDirs(std::string& downDir, std::string& upDir) { TheTVXfer().TVSetTransferDirs(downDir, upDir); }

}  // namespace zorv
