// The ZMODEM frame decoder on any byte stream, and frames we encode read back exactly.
#include "fuzz/FuzzSupport.h"
#include "protocols/zmodem/ZmodemFrames.h"

#include <cstring>

using namespace zorv;
using namespace zorv::zmodem;
using zorv::fuzz::Fail;
using zorv::fuzz::FuzzInput;

namespace {

bool CarriesData(uint8_t type) { return type == ZFILE || type == ZDATA || type == ZSINIT || type == ZCOMMAND; }

// Decodes a hostile stream the way both ends do: data follows the headers that carry it.
void DecodeStream(const std::string& stream, size_t maxSubpacket) {
    FrameDecoder decoder(maxSubpacket);
    const auto* bytes = reinterpret_cast<const uint8_t*>(stream.data());
    size_t at = 0;
    while (at < stream.size()) {
        size_t used = 0;
        auto event = decoder.Feed(bytes + at, stream.size() - at, used);
        if (used == 0 && event == FrameDecoder::Event::None) Fail("the decoder took nothing");
        at += used;
        if (decoder.DataLength() > maxSubpacket) Fail("a subpacket longer than the decoder's buffer");
        if (event == FrameDecoder::Event::Header && CarriesData(decoder.LastHeader().type)) decoder.ExpectData();
        if (event == FrameDecoder::Event::BadSubpacket || event == FrameDecoder::Event::Cancel) decoder.Hunt();
    }
}

// A header and a subpacket encoded with the input's choices decode to the same values.
void RoundTrip(FuzzInput& input) {
    const uint8_t options = input.Byte();
    FrameEncoder encoder;
    encoder.SetEscapeControl(options & 1);
    const bool hex = options & 0x10;
    const bool crc32 = !hex && (options & 2);  // data after a hex header carries a CRC-16
    static const uint8_t ends[] = {ZCRCE, ZCRCG, ZCRCQ, ZCRCW};
    const uint8_t end = ends[(options >> 2) & 3];
    Header header = Header::WithPosition(ZDATA, 0);
    for (auto& b : header.bytes) b = input.Byte();
    std::string data = input.Bytes(input.Byte() * 8);

    ByteQueue line;
    if (hex) encoder.HexHeader(line, header);
    else encoder.BinaryHeader(line, header, crc32);
    encoder.Subpacket(line, reinterpret_cast<const uint8_t*>(data.data()), data.size(), end, crc32);

    FrameDecoder decoder(2048);
    size_t at = 0, used = 0;
    auto event = decoder.Feed(line.Front(), line.Size(), used);
    at += used;
    if (event != FrameDecoder::Event::Header) Fail("an encoded header did not decode");
    if (decoder.LastHeader().type != ZDATA || std::memcmp(decoder.LastHeader().bytes, header.bytes, 4) != 0)
        Fail("a header decoded to other values");
    decoder.ExpectData();
    event = decoder.Feed(line.Front() + at, line.Size() - at, used);
    if (event != FrameDecoder::Event::Subpacket) Fail("an encoded subpacket did not decode");
    if (decoder.FrameEnd() != end || decoder.DataLength() != data.size() ||
        std::memcmp(decoder.Data(), data.data(), data.size()) != 0)
        Fail("a subpacket decoded to other bytes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    const size_t maxSubpacket = input.Bit() ? 1024 : 16384;
    RoundTrip(input);
    DecodeStream(input.Rest(), maxSubpacket);
    return 0;
}
