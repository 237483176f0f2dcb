/*
 * Maps XferProtocol codes to variants and builds the session for a download or an upload. An
 * upload opens its files before the session exists, so a path that cannot be opened means no
 * session at all.
 */
#include "protocols/xymodem/XymodemTransfers.h"

#include "protocols/core/TransferCodes.h"

namespace zorv::xymodem {

bool VariantOfProtocol(int protocol, Variant& variant) {
    switch (protocol) {
    case XFER_XMODEM_CHECKSUM: variant = Variant::XmodemChecksum; return true;
    case XFER_XMODEM_CRC: variant = Variant::XmodemCrc; return true;
    case XFER_XMODEM_1K: variant = Variant::Xmodem1K; return true;
    case XFER_YMODEM_BATCH: variant = Variant::Ymodem; return true;
    case XFER_YMODEM_G: variant = Variant::YmodemG; return true;
    default: return false;
    }
}

std::unique_ptr<TransferSession> MakeDownload(const std::string& folder, const std::string& fileName, Options options) {
    return std::make_unique<XymodemReceiver>(std::make_unique<DownloadFolder>(folder, fileName), options);
}

std::unique_ptr<TransferSession> MakeUpload(const std::vector<std::string>& paths, std::string& error,
                                            Options options) {
    std::vector<std::unique_ptr<SendFile>> files;
    for (const auto& path : paths) {
        auto file = OpenSendFile(path, error);
        // The first path that gives no file ends the whole upload with null, and files opened
        // before it are dropped.
        if (!file) return nullptr;
        files.push_back(std::move(file));
        // For a non-batch variant the loop stops after the first file, so later paths are never
        // opened.
        if (!IsBatch(options.variant)) break;
    }
    // Reached only with an empty path list, since every failed open has already returned.
    if (files.empty()) {
        error = "no file to send";
        return nullptr;
    }
    return std::make_unique<XymodemSender>(std::move(files), options);
}

}  // namespace zorv::xymodem
