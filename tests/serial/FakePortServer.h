#pragma once
// A small RFC 2217 (or raw TCP) server inside the tests, on a free
// 127.0.0.1 port, for what real servers do rarely: refusals, no answer, a
// close in the middle of a write, IAC in data, notifications in bursts, flow
// control. It parses the telnet stream on its own (written from the RFCs, not
// with the client's codec) and serves one connection at a time.
//
// All members are thread-safe; the server runs on a thread of its own.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace quorvel::test {

class FakePortServer {
public:
    struct Command {
        unsigned char code = 0; // client command (0..12)
        std::string value;
    };
    // The answer to a client command: its value (sent as code + 100), or
    // nothing for no answer. The default echoes what was asked for.
    using Answerer = std::function<std::optional<std::string>(const Command&)>;

    struct Options {
        bool telnet = true;           // false: a raw byte stream
        bool negotiate = true;        // false: accept, then never say a thing
        bool acceptComPort = true;    // false: DONT COM-PORT-OPTION
        bool echoData = false;        // send received data back
        std::string greeting;         // raw bytes sent right after accepting
        Answerer answer;              // unset: echo
    };

    explicit FakePortServer(Options options);
    FakePortServer() : FakePortServer(Options{}) {}
    ~FakePortServer();
    FakePortServer(const FakePortServer&) = delete;
    FakePortServer& operator=(const FakePortServer&) = delete;

    uint16_t port() const { return port_; }
    std::string url(const char* scheme = "rfc2217") const;

    // --- what the client sent -------------------------------------------------
    std::string data() const; // data bytes, IAC unescaped
    std::vector<Command> commands() const;
    // Negotiation the client sent, as (WILL/WONT/DO/DONT, option) pairs.
    std::vector<std::pair<unsigned char, unsigned char>> negotiation() const;
    int connections() const;
    bool connected() const;
    // Commands with this code so far.
    std::vector<std::string> valuesOf(unsigned char code) const;

    // --- acting on the line ---------------------------------------------------
    void sendRaw(const std::string& bytes);
    void sendData(const std::string& data); // IAC doubled
    void notifyModemState(unsigned char state);
    void notifyLineState(unsigned char state);
    void suspend();
    void resume();
    // The server stops taking bytes off the socket (the client's writes back up).
    void pauseReading(bool paused);
    // Closes the connection once at least this many data bytes came (0: now).
    void closeAfter(std::size_t dataBytes);
    // Breaks the connection off with a reset (RST) instead of a close.
    void resetClient();
    // Sends this many data bytes of `fill` (not IAC) as fast as the client
    // takes them, beside everything else the server does.
    void flood(std::size_t dataBytes, char fill = 'f');
    // Flood bytes not yet handed to the socket.
    std::size_t floodLeft() const;
    // Bytes from the client waiting in the server's socket (while paused).
    std::size_t unreadBytes() const;

private:
    void run();
    void serve(int client);
    void feed(int client, const unsigned char* bytes, std::size_t size);
    void sendLocked(int client, const std::string& bytes);
    void closeClientLocked();
    void floodLocked(int client);

    Options options_;
    uint16_t port_ = 0;
    int listenFd_ = -1;
    int stopFd_ = -1;
    std::thread thread_;

    mutable std::mutex mutex_;
    int client_ = -1;
    int connections_ = 0;
    std::string data_;
    std::vector<Command> commands_;
    std::vector<std::pair<unsigned char, unsigned char>> negotiation_;
    bool paused_ = false;
    std::size_t closeAfter_ = SIZE_MAX;
    std::size_t floodLeft_ = 0;
    char floodFill_ = 'f';

    // Parser state (server thread only).
    enum class Mode { Data, Iac, Option, Sub, SubIac } mode_ = Mode::Data;
    unsigned char verb_ = 0;
    std::string sub_;
};

} // namespace quorvel::test
