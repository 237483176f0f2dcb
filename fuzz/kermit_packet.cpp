// The Kermit packet reader on any byte stream, and what we encode read back exactly:
// data fields under every prefixing, packets under every block check.
#include "fuzz/FuzzSupport.h"
#include "protocols/kermit/KermitPacket.h"

using namespace zorv;
using namespace zorv::kermit;
using zorv::fuzz::Fail;
using zorv::fuzz::FuzzInput;

namespace {

// The prefixes a peer may choose: printable characters other than the ones each other uses.
Prefixing PrefixingFrom(FuzzInput& input) {
    Prefixing p;
    const uint8_t choice = input.Byte();
    p.qctl = '#';
    if (choice & 2) p.qctl = '$';
    p.qbin = (choice & 4) ? '&' : 0;
    p.rept = (choice & 8) ? '~' : 0;
    return p;
}

void DataRoundTrip(FuzzInput& input) {
    const Prefixing p = PrefixingFrom(input);
    const size_t capacity = 5 + input.Byte();
    const std::string plain = input.Bytes(input.Byte());
    std::string decoded;
    size_t at = 0;
    while (at < plain.size()) {
        std::string field;
        size_t taken =
            EncodeData(p, reinterpret_cast<const uint8_t*>(plain.data()) + at, plain.size() - at, capacity, field);
        if (taken == 0) Fail("EncodeData took nothing with room for a prefixed character");
        if (field.size() > capacity) Fail("EncodeData went past its capacity");
        std::string part;
        if (!DecodeData(p, field, part)) Fail("an encoded field did not decode");
        decoded += part;
        at += taken;
    }
    if (decoded != plain) Fail("a data field decoded to other bytes");
}

void PacketRoundTrip(FuzzInput& input) {
    Packet packet;
    const uint8_t choice = input.Byte();
    const int checkType = 1 + choice % 3;
    packet.seq = input.Byte() % 64;
    packet.type = static_cast<char>('A' + input.Byte() % 26);
    // A data field as it travels: printable characters only.
    for (char c : input.Bytes(input.Byte() * 4)) packet.data.push_back(static_cast<char>(' ' + (c & 0x7F) % 95));
    Framing framing;
    framing.padCount = choice >> 6;
    const std::string wire = EncodePacket(packet, checkType, framing);
    PacketDecoder decoder;
    Packet out;
    int complete = 0;
    for (char c : wire) {
        if (!decoder.Put(static_cast<uint8_t>(c))) continue;
        if (++complete > 1 || !decoder.Verify(checkType, out)) Fail("an encoded packet did not read back");
    }
    if (complete == 0) Fail("an encoded packet did not complete");
    if (out.seq != packet.seq || out.type != packet.type || out.data != packet.data)
        Fail("a packet read back with other contents");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    DataRoundTrip(input);
    PacketRoundTrip(input);
    const Prefixing p = PrefixingFrom(input);
    const size_t maxLength = input.Bit() ? 94 : kMaxLongLength;
    PacketDecoder decoder(maxLength);
    for (char c : input.Rest()) {
        if (!decoder.Put(static_cast<uint8_t>(c))) continue;
        for (int checkType = 1; checkType <= 3; ++checkType) {
            Packet packet;
            if (!decoder.Verify(checkType, packet)) continue;
            if (packet.data.size() > maxLength) Fail("a packet longer than the reader's limit");
            std::string field;
            DecodeData(p, packet.data, field);
        }
    }
    return 0;
}
