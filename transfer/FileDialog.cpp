/*
 * Supplies the Qt implementation of the file-choosing seam, a replaceable current dialog, and the
 * conversion of pipe-separated filters into QFileDialog's form. CurrentFileDialog returns the
 * installed dialog if there is one, else a function-local QtFileDialog; SetFileDialog swaps the
 * installed one. Show maps the request's flags to a QFileDialog mode, sets the converted filter,
 * the default suffix and the initial name, and returns the chosen paths or nothing.
 */
#include "transfer/FileDialog.h"

#include <QFileDialog>
#include <QStringList>

#include "util/QtText.h"

namespace zorv {

namespace {

class QtFileDialog : public FileDialog {
public:
    std::optional<FileDialogAnswer> Show(const FileDialogRequest& request) override {
        QFileDialog dialog(nullptr, ToQString(request.title), ToQString(request.initialFolder));
        dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        // The mode is chosen by precedence: save wins over multi-select, multi-select over
        // must-exist, and otherwise any name is allowed.
        const bool multi = (request.flags & FILEDLG_ALLOW_MULTI_SELECT) != 0;
        if (request.save) dialog.setFileMode(QFileDialog::AnyFile);
        else if (multi) dialog.setFileMode(QFileDialog::ExistingFiles);
        else if (request.flags & FILEDLG_FILE_MUST_EXIST) dialog.setFileMode(QFileDialog::ExistingFile);
        else dialog.setFileMode(QFileDialog::AnyFile);
        const std::string filter = QtFilterFromPairs(request.filter);
        if (!filter.empty()) dialog.setNameFilter(ToQString(filter));
        if (!request.defaultExt.empty()) dialog.setDefaultSuffix(ToQString(request.defaultExt));
        // A pattern such as "*.ZIP" is a filter, not a name to preselect.
        if (!request.fileName.empty() && request.fileName.find_first_of("*?") == std::string::npos)
            dialog.selectFile(ToQString(request.fileName));
        // Cancelling, or accepting with nothing selected, both come back as nullopt. The answer
        // echoes the request's flags.
        if (dialog.exec() != QDialog::Accepted) return std::nullopt;
        const QStringList files = dialog.selectedFiles();
        if (files.isEmpty()) return std::nullopt;
        FileDialogAnswer answer;
        answer.flags = request.flags;
        for (const QString& file : files) answer.files.push_back(FromQString(file));
        return answer;
    }
};

// Not owned. Whoever installs a dialog keeps it alive until it is replaced or reset with nullptr.
FileDialog* installed = nullptr;

}  // namespace

FileDialog& CurrentFileDialog() {
    static QtFileDialog qtDialog;
    return installed ? *installed : qtDialog;
}

void SetFileDialog(FileDialog* dialog) { installed = dialog; }

// Reads title|pattern pairs and turns the ';' between patterns into blanks. For example
// "Text|*.TXT;*.DOC|All Files|*.*||" gives "Text (*.TXT *.DOC);;All Files (*.*)". It stops at the
// empty pair that the closing "||" leaves, or at a title with no '|' after it, which is dropped.
std::string QtFilterFromPairs(const std::string& filter) {
    std::string out;
    size_t pos = 0;
    while (pos < filter.size()) {
        const size_t bar = filter.find('|', pos);
        if (bar == std::string::npos) break;
        const std::string title = filter.substr(pos, bar - pos);
        size_t end = filter.find('|', bar + 1);
        if (end == std::string::npos) end = filter.size();
        const std::string pattern = filter.substr(bar + 1, end - bar - 1);
        if (title.empty() && pattern.empty()) break;  // the closing "||"
        if (!out.empty()) out += ";;";
        std::string patterns = pattern;
        for (char& c : patterns)
            if (c == ';') c = ' ';
        out += title + " (" + patterns + ")";
        pos = end + 1;
    }
    return out;
}

}  // namespace zorv
