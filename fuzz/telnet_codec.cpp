// The network modem's telnet codec: any bytes from the network decode without growing,
// and once two of our codecs have negotiated, every byte value crosses unchanged.
#include "fuzz/FuzzSupport.h"
#include "platform/comm/TelnetCodec.h"

using namespace zorv;
using zorv::fuzz::Fail;
using zorv::fuzz::FuzzInput;

namespace {

// Hands each side's answers to the other until neither has more to say.
void Negotiate(TelnetCodec& client, TelnetCodec& server) {
    std::string toServer = client.Start(), toClient = server.Start();
    for (int round = 0; round < 16 && !(toServer.empty() && toClient.empty()); ++round) {
        std::string data, replyToClient, replyToServer;
        server.Decode(toServer.data(), toServer.size(), data, replyToClient);
        client.Decode(toClient.data(), toClient.size(), data, replyToServer);
        if (!data.empty()) Fail("negotiation produced line data");
        toServer = replyToServer;
        toClient = replyToClient;
    }
    if (!toServer.empty() || !toClient.empty()) Fail("two codecs kept negotiating");
}

void Crosses(const TelnetCodec& from, TelnetCodec& to, const std::string& bytes) {
    std::string wire, data, reply;
    from.Encode(bytes.data(), bytes.size(), wire);
    to.Decode(wire.data(), wire.size(), data, reply);
    if (data != bytes) Fail("line data did not cross unchanged");
    if (!reply.empty()) Fail("line data drew an answer");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    TelnetCodec client(TelnetCodec::Role::Client), server(TelnetCodec::Role::Server);
    Negotiate(client, server);
    const std::string sample = input.Bytes(input.Byte());
    Crosses(client, server, sample);
    Crosses(server, client, sample);

    // A hostile peer, in pieces of any size.
    TelnetCodec codec(input.Bit() ? TelnetCodec::Role::Client : TelnetCodec::Role::Server);
    codec.Start();
    while (!input.Empty()) {
        const std::string piece = input.Bytes(1 + input.Byte() % 64);
        std::string lineData, reply;
        codec.Decode(piece.data(), piece.size(), lineData, reply);
        if (lineData.size() > piece.size() + 1) Fail("decoding produced more line data than came in");
        if (reply.size() > 6 * piece.size()) Fail("decoding produced more answers than commands came in");
    }
    return 0;
}
