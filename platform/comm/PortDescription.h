#pragma once
// What the system says about a serial device, so that a port number in a list means
// something to the user:
//
//   1 /dev/ttyUSB0 (FTDI FT232R USB UART, serial A9XK3, by-id usb-FTDI_FT232R_USB_UART_A9XK3-if00-port0)
//
// Maker, product and serial number are those of the USB device above the tty in sysfs
// (/sys/class/tty/<name>/device and the folders above it); the stable name is udev's
// /dev/serial/by-id link that leads to the same device. A device the system says nothing
// about (a built-in port, a pseudo-terminal) is listed by its name alone.
#include <string>

namespace zorv {

// Where the system publishes what it knows.
struct SystemDeviceFolders {
    std::string sysClassTty = "/sys/class/tty";
    std::string serialById = "/dev/serial/by-id";
};
// Points the descriptions at other folders (tests use a tree of their own); {} goes back
// to the system's.
void SetSystemDeviceFolders(const SystemDeviceFolders& folders);

// What goes in the brackets after the device's name, "" when there is nothing to say.
// A name that is a link (a by-id name) is followed to the device, which is named first.
std::string DescribeSerialDevice(const std::string& device);

// The device's name followed by its description in brackets, when there is one.
std::string SerialDeviceLabel(const std::string& device);

// The port table for the user: a heading naming where it comes from, then one line per
// port ("  1 /dev/ttyUSB0 (FTDI ...)", "  9 net (network modem)").
std::string PortTableListing();

}  // namespace zorv
