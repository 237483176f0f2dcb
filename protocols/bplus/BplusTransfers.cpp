/*
 * Builds the three B Plus sessions. A terminal receives into a download folder. A terminal answers
 * an upload request with one opened file. A host sends a file. Each only picks the role, the store
 * and the file.
 */
#include "protocols/bplus/BplusTransfers.h"

namespace zorv::bplus {

std::unique_ptr<TransferSession> MakeDownload(const std::string& folder, const std::string& fileName,
                                              BplusOptions options) {
    return std::make_unique<BplusSession>(Role::Terminal, std::make_unique<DownloadFolder>(folder, fileName), nullptr,
                                          options);
}

std::unique_ptr<TransferSession> MakeUpload(const std::vector<std::string>& paths, std::string& error,
                                            BplusOptions options) {
    if (paths.empty()) {
        error = "No file to send";
        return nullptr;
    }
    // Only the first path is used, and OpenSendFile fills in `error` itself when it fails.
    auto file = OpenSendFile(paths.front(), error);
    if (!file) return nullptr;
    return std::make_unique<BplusSession>(Role::Terminal, std::unique_ptr<ReceiveStore>(), std::move(file), options);
}

std::unique_ptr<TransferSession> MakeHostDownload(std::unique_ptr<SendFile> file, BplusOptions options) {
    return std::make_unique<BplusSession>(Role::Host, std::unique_ptr<ReceiveStore>(), std::move(file), options);
}

}  // namespace zorv::bplus
