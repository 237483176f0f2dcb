#pragma once
// The sessions a comm control starts when Download or Upload is written with
// XferProtocol 7, and the host's side for a board. Drive them as TransferSession.h
// describes.
//
// In B Plus the host decides which way a file goes, so the dialer is always the
// terminal: a Download waits for the host's ENQ and takes the file its T D request
// names; an Upload waits the same way and sends its file when the host's T U asks for
// one. The host side (the board) starts the session itself.
#include "protocols/bplus/BplusSession.h"

#include <memory>
#include <string>
#include <vector>

namespace zorv::bplus {

// Download := "" stores the file under the name the host gives, made safe, in `folder`;
// Download := "name" stores it under that name (relative to `folder` unless it has a
// folder part).
std::unique_ptr<TransferSession> MakeDownload(const std::string& folder, const std::string& fileName,
                                              BplusOptions options = {});

// Sends the first of `paths` when the host asks for an upload. Null with `error` set
// when it cannot be read.
std::unique_ptr<TransferSession> MakeUpload(const std::vector<std::string>& paths, std::string& error,
                                            BplusOptions options = {});

// The host's side of a download: sends `file` to the terminal.
std::unique_ptr<TransferSession> MakeHostDownload(std::unique_ptr<SendFile> file, BplusOptions options = {});

}  // namespace zorv::bplus
