/*
 * Builds the Kermit sessions: a download wraps a DownloadFolder store in a KermitReceiver that
 * then owns it, and an upload opens each path as a SendFile and hands them, in the given order, to
 * a KermitSender.
 */
#include "protocols/kermit/KermitTransfers.h"

namespace zorv::kermit {

std::unique_ptr<TransferSession> MakeDownload(const std::string& folder, const std::string& fileName,
                                              KermitOptions options) {
    std::string given = fileName;
    // A name without '/' is joined to the folder ("a.txt" -> folder + "/a.txt"); one with '/' is
    // used as it stands, and an empty name stays empty.
    if (!given.empty() && given.find('/') == std::string::npos) given = folder + "/" + given;
    return std::make_unique<KermitReceiver>(std::make_unique<DownloadFolder>(folder, given), options);
}

std::unique_ptr<TransferSession> MakeUpload(const std::vector<std::string>& paths, std::string& error,
                                            KermitOptions options) {
    std::vector<std::unique_ptr<SendFile>> files;
    for (const std::string& path : paths) {
        auto file = OpenSendFile(path, error);
        // The first path that cannot be opened ends it: the files opened so far are released and
        // `error` keeps what OpenSendFile put there.
        if (!file) return nullptr;
        files.push_back(std::move(file));
    }
    return std::make_unique<KermitSender>(std::move(files), options);
}

}  // namespace zorv::kermit
