#include "platform/comm/PortDescription.h"

#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include "config/IniFile.h"
#include "platform/comm/PlatformIni.h"
#include "platform/comm/PortConfig.h"
#include "util/Error.h"

namespace zorv {

namespace fs = std::filesystem;

namespace {

SystemDeviceFolders& Folders() {
    static SystemDeviceFolders folders;
    return folders;
}

// Sysfs attributes are one line; what they hold goes into names shown in lists, so
// control characters are replaced and the length is bounded.
std::string ReadAttribute(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    if (line.size() > 80) line.resize(80);
    for (char& c : line)
        if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}

fs::path RealPath(const std::string& path) {
    std::error_code error;
    fs::path real = fs::canonical(path, error);
    return error ? fs::path(path) : real;
}

// "FTDI FT232R USB UART, serial A9XK3" from the nearest folder above the tty's device
// that names a maker or product: the USB device is one (ttyACM) or two (ttyUSB) up.
std::string UsbIdentity(const fs::path& ttyName, const SystemDeviceFolders& folders) {
    std::error_code error;
    fs::path node = fs::canonical(fs::path(folders.sysClassTty) / ttyName / "device", error);
    if (error) return "";
    for (int up = 0; up < 3 && !node.empty(); ++up, node = node.parent_path()) {
        const std::string maker = ReadAttribute(node / "manufacturer");
        const std::string product = ReadAttribute(node / "product");
        if (maker.empty() && product.empty()) continue;
        std::string text = product.rfind(maker, 0) == 0 ? product : maker;
        if (!product.empty() && text != product) text += " " + product;
        const std::string serial = ReadAttribute(node / "serial");
        if (!serial.empty()) text += ", serial " + serial;
        return text;
    }
    return "";
}

// The name of the by-id link that leads to `real`, other than `given` itself.
std::string ByIdName(const fs::path& real, const fs::path& given, const SystemDeviceFolders& folders) {
    std::error_code error;
    for (fs::directory_iterator it(folders.serialById, error), end; !error && it != end; it.increment(error)) {
        if (it->path() == given) continue;
        if (RealPath(it->path().string()) == real) return it->path().filename().string();
    }
    return "";
}

}  // namespace

void SetSystemDeviceFolders(const SystemDeviceFolders& folders) { Folders() = folders; }

std::string DescribeSerialDevice(const std::string& device) {
    const SystemDeviceFolders& folders = Folders();
    const fs::path real = RealPath(device);
    std::vector<std::string> parts;
    if (real != fs::path(device)) parts.push_back(real.string());
    if (std::string identity = UsbIdentity(real.filename(), folders); !identity.empty()) parts.push_back(identity);
    if (std::string name = ByIdName(real, device, folders); !name.empty()) parts.push_back("by-id " + name);
    std::string text;
    for (const std::string& part : parts) text += (text.empty() ? "" : ", ") + part;
    return text;
}

std::string SerialDeviceLabel(const std::string& device) {
    const std::string about = DescribeSerialDevice(device);
    return about.empty() ? device : device + " (" + about + ")";
}

std::string PortTableListing() {
    const std::string path = PlatformIniPath(kPortsSection);
    std::string text = ReadPortTable().empty() ? "The built-in port table (no [Ports] entries in " + path + "):\n"
                                               : "The port table of " + path + ":\n";
    for (int port : PortTableNumbers()) {
        PortTarget target;
        try {
            target = ResolvePortKindFromIni(port);
        } catch (const Error&) {
            continue;  // a key that is no port
        }
        text += "  " + std::to_string(port) + " ";
        if (target.kind == PortTarget::Kind::NetModem) {
            text += "net (network modem)\n";
            continue;
        }
        text += SerialDeviceLabel(target.device) + "\n";
    }
    return text;
}

}  // namespace zorv
