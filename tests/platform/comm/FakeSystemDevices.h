#pragma once
// A made-up /dev and /sys/class/tty in a temporary folder, as the system lays them out
// for a USB serial adapter (ttyUSB0, its maker two folders above the tty's device, a
// by-id link), a USB modem (ttyACM0, one folder above) and a built-in port (ttyS0, of
// which nothing is known). The descriptions are pointed at it for the object's life.
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/comm/PortDescription.h"

namespace zorv::test {

struct FakeSystemDevices {
    static constexpr const char* kById = "usb-FTDI_FT232R_USB_UART_A9XK3-if00-port0";

    QTemporaryDir dir;
    std::string root = std::filesystem::canonical(dir.path().toStdString()).string();
    std::string dev = root + "/dev";

    FakeSystemDevices() {
        namespace fs = std::filesystem;
        const std::string sys = root + "/sys";
        fs::create_directories(dev + "/serial/by-id");
        fs::create_directories(sys + "/class/tty");
        for (const char* name : {"ttyUSB0", "ttyACM0", "ttyS0"}) std::ofstream(dev + "/" + name);
        fs::create_symlink("../../ttyUSB0", dev + "/serial/by-id/" + kById);

        Device(sys, "ttyUSB0", "usb1/1-1/1-1:1.0/ttyUSB0");
        Attribute(sys + "/devices/usb1/1-1/manufacturer", "FTDI");
        Attribute(sys + "/devices/usb1/1-1/product", "FT232R USB UART");
        Attribute(sys + "/devices/usb1/1-1/serial", "A9XK3");
        // The maker repeated in the product is said once; a control character is shown as "?".
        Device(sys, "ttyACM0", "usb1/1-2/1-2:1.0");
        Attribute(sys + "/devices/usb1/1-2/manufacturer", "Acme");
        Attribute(sys + "/devices/usb1/1-2/product", "Acme V.92\x1b[2J");
        Device(sys, "ttyS0", "platform/serial8250");

        SetSystemDeviceFolders({sys + "/class/tty", dev + "/serial/by-id"});
    }
    ~FakeSystemDevices() { SetSystemDeviceFolders({}); }

private:
    static void Device(const std::string& sys, const std::string& tty, const std::string& under) {
        std::filesystem::create_directories(sys + "/devices/" + under);
        std::filesystem::create_directories(sys + "/class/tty/" + tty);
        std::filesystem::create_symlink("../../../devices/" + under, sys + "/class/tty/" + tty + "/device");
    }
    static void Attribute(const std::string& path, const std::string& text) { std::ofstream(path) << text << "\n"; }
};

}  // namespace zorv::test
