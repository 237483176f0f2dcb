#pragma once
// The numbers a comm control and the transfer engines share: which protocol runs
// (XferProtocol) and how a transfer stands (XferStatus, explained in
// modem/CommControl.h).

namespace zorv {

// XferProtocol values.
enum XferProtocolCode {
    XFER_XMODEM_CHECKSUM = 0,
    XFER_XMODEM_CRC = 1,
    XFER_XMODEM_1K = 2,
    XFER_YMODEM_BATCH = 3,
    XFER_YMODEM_G = 4,
    XFER_ZMODEM = 5,
    XFER_KERMIT = 6,
    XFER_CSERVE_BPLUS = 7,
};

// XferStatus values.
enum XferStatusCode {
    XFER_FAILED = -1,
    XFER_IDLE = 0,
    XFER_WAITING = 1,
    XFER_NEGOTIATING = 2,
    XFER_TRANSFERRING = 3,
    XFER_FINISHING = 4,
    XFER_ABORT = 6,
    XFER_FILE_DONE = 7,
    XFER_CARRIER_LOST = 8,
    XFER_TIMED_OUT = 9,
};

}  // namespace zorv
