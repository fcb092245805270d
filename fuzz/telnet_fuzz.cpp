// Bytes from a telnet server through the codec. The first byte picks the
// burst length (low six bits) and whether the client greeted first (bit 6);
// the rest is what the server sent. Decoded whole and in bursts, the data,
// the answers, the subnegotiations and every option's state must agree.
// The same bytes also go out and back: escaped as data, and as the value of
// a subnegotiation, a fresh codec must give exactly them back.

#include "serial/TelnetCodec.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using quorvel::telnet::TelnetCodec;
namespace telnet = quorvel::telnet;

namespace {

void check(bool condition) {
    if (!condition)
        std::abort();
}

struct Decoded {
    std::string data;
    std::string replies;
    std::vector<TelnetCodec::Subnegotiation> subs;
};

bool same(const std::vector<TelnetCodec::Subnegotiation>& a, const std::vector<TelnetCodec::Subnegotiation>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const auto& x, const auto& y) { return x.option == y.option && x.value == y.value; });
}

// Decodes `bytes` in bursts of `burst` (all at once when 0), each burst in a
// buffer of its own size so a write past it is caught.
Decoded decode(TelnetCodec& codec, const std::string& bytes, size_t burst) {
    Decoded d;
    if (burst == 0)
        burst = std::max<size_t>(bytes.size(), 1);
    for (size_t from = 0; from < bytes.size(); from += burst) {
        const size_t n = std::min(burst, bytes.size() - from);
        std::vector<char> buffer(bytes.begin() + long(from), bytes.begin() + long(from + n));
        const size_t k = codec.decode(buffer.data(), n);
        check(k <= n);
        d.data.append(buffer.data(), k);
        d.replies += codec.takeReplies();
        for (auto& s : codec.takeSubnegotiations())
            d.subs.push_back(std::move(s));
    }
    return d;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const size_t burst = 1 + (data[0] & 0x3F);
    const bool greet = (data[0] & 0x40) != 0;
    const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);

    TelnetCodec whole, pieces;
    if (greet)
        check(whole.greeting() == pieces.greeting());
    const Decoded a = decode(whole, bytes, 0);
    const Decoded b = decode(pieces, bytes, burst);
    check(a.data == b.data && a.replies == b.replies && same(a.subs, b.subs));
    for (int option = 0; option < 256; ++option) {
        check(whole.local(uint8_t(option)) == pieces.local(uint8_t(option)));
        check(whole.remote(uint8_t(option)) == pieces.remote(uint8_t(option)));
    }
    // Answers are whole commands: IAC, a verb, an option.
    check(a.replies.size() % 3 == 0);

    // Out and back as data.
    std::string escaped;
    telnet::escapeInto(escaped, bytes.data(), bytes.size());
    TelnetCodec back;
    const Decoded c = decode(back, escaped, burst);
    check(c.data == bytes && c.replies.empty() && c.subs.empty());

    // Out and back as a subnegotiation: kept up to the codec's limit, dropped beyond.
    const uint8_t option = greet ? telnet::optComPort : data[0];
    TelnetCodec sub;
    const Decoded d = decode(sub, telnet::subnegotiation(option, bytes), burst);
    check(d.data.empty() && d.replies.empty());
    if (bytes.size() < 1024) {
        check(d.subs.size() == 1 && d.subs[0].option == option && d.subs[0].value == bytes);
    } else {
        check(d.subs.empty());
    }
    return 0;
}
