/*
 * Accepts clients on a loopback port, one at a time, and plays the far end of a serial line to
 * them, either as a raw byte stream or as telnet with COM port commands. A thread of its own
 * accepts in run(), reads in serve() and parses in feed(), while tests look at the record and act
 * on the line from their threads. Both sides meet in the fields guarded by mutex_; feed() and the
 * methods ending in Locked expect the caller to hold it. Setting client_ to -1 ends a connection,
 * and the serving thread alone closes the descriptor.
 */
#include "FakePortServer.h"

#include "LoopbackListener.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quorvel::test {

namespace {

// WILL to DONT are the adjacent values 251 to 254, so once IAC (255) is ruled out, feed()
// recognises a negotiation verb by c >= WILL.
constexpr unsigned char IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240;
constexpr unsigned char COM_PORT = 44;

// Doubles each IAC so that the reader doesn't take it for the start of a command: the bytes 41 FF
// 42 become 41 FF FF 42.
std::string escaped(const std::string& in) {
    std::string out;
    for (char c : in) {
        out.push_back(c);
        if (static_cast<unsigned char>(c) == IAC)
            out.push_back(c);
    }
    return out;
}

// Only the value is escaped; the code goes out as it is, so it must not be 255. Code 107 with the
// value FF gives FF FA 2C 6B FF FF FF F0.
std::string comPortMessage(unsigned char code, const std::string& value) {
    std::string out{static_cast<char>(IAC), static_cast<char>(SB), static_cast<char>(COM_PORT),
                    static_cast<char>(code)};
    out += escaped(value);
    out.push_back(static_cast<char>(IAC));
    out.push_back(static_cast<char>(SE));
    return out;
}

} // namespace

FakePortServer::FakePortServer(Options options) : options_(std::move(options)) {
    // If no port could be had, port_ stays 0 and no thread starts; the destructor copes with that
    // through joinable() and the check of stopFd_.
    listenFd_ = listenOnLoopback(4, port_);
    if (port_ == 0)
        return;
    stopFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Started last, because run() uses both descriptors at once, and in the body, when mutex_ and
    // the parser state, declared after thread_, already exist.
    thread_ = std::thread([this] { run(); });
}

FakePortServer::~FakePortServer() {
    if (thread_.joinable()) {
        // Nothing reads the eventfd back, so it stays readable: serve() returns on it and run()
        // then sees it as well. The descriptors are closed only after the join, as the thread
        // polls them until then.
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t ignored = ::write(stopFd_, &one, sizeof one);
        thread_.join();
    }
    if (stopFd_ >= 0)
        ::close(stopFd_);
    ::close(listenFd_);
}

std::string FakePortServer::url(const char* scheme) const {
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_);
}

void FakePortServer::run() {
    for (;;) {
        // The array is built anew each round, so after an interrupted poll both revents are 0 and
        // the loop simply starts over.
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR)
            return;
        // Checked before the listening socket, so a client waiting in the queue can't delay the
        // stop.
        if (fds[1].revents & POLLIN)
            return;
        if (!(fds[0].revents & POLLIN))
            continue;
        const int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        const int one = 1;
        ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        {
            // client_ is set and the greeting sent under one lock, so no sendRaw() from a test can
            // get ahead of the greeting. mode_ is reset because the last connection may have ended
            // inside a telnet sequence; data_, commands_ and negotiation_ carry on across
            // connections.
            std::lock_guard lock(mutex_);
            closeClientLocked();
            client_ = client;
            ++connections_;
            mode_ = Mode::Data;
            if (!options_.greeting.empty())
                sendLocked(client, options_.greeting);
        }
        serve(client);
        {
            // client_ becomes -1 before the descriptor is closed, so no other thread can use a
            // number the system may have handed out again.
            std::lock_guard lock(mutex_);
            closeClientLocked();
        }
        ::close(client);
    }
}

void FakePortServer::serve(int client) {
    unsigned char buffer[65536];
    for (;;) {
        bool paused;
        bool flooding;
        {
            // The flags are copied and the lock released before the poll, so tests can get in
            // while the thread waits. A changed flag takes effect on the next round, at most about
            // 50 ms later when the line is idle.
            std::lock_guard lock(mutex_);
            if (client_ != client)
                return; // closed by the test
            paused = paused_;
            flooding = floodLeft_ > 0;
        }
        const short events = static_cast<short>((paused ? 0 : POLLIN) | (flooding ? POLLOUT : 0));
        pollfd fds[2] = {{client, events, 0}, {stopFd_, POLLIN, 0}};
        // A paused server still looks now and then whether it should read again.
        if (::poll(fds, 2, paused ? 5 : 50) < 0 && errno != EINTR)
            return;
        if (fds[1].revents & POLLIN)
            return;
        if (flooding && (fds[0].revents & POLLOUT)) {
            // The test may have ended the connection during the poll, hence the second look at
            // client_.
            std::lock_guard lock(mutex_);
            if (client_ == client)
                floodLocked(client);
        }
        if (paused || !(fds[0].revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        const ssize_t n = ::recv(client, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        // recv() ran without the lock. If the connection was ended meanwhile, the bytes just read
        // are dropped and not recorded.
        std::lock_guard lock(mutex_);
        if (client_ != client)
            return;
        // 0 is the client's orderly close, a negative count an error such as a reset; both end the
        // connection alike.
        if (n <= 0) {
            closeClientLocked();
            return;
        }
        // The bytes are still taken off the socket but neither recorded nor answered, so the
        // client sees a server that accepts and stays silent.
        if (!options_.negotiate)
            continue;
        if (!options_.telnet) {
            data_.append(reinterpret_cast<char*>(buffer), static_cast<std::size_t>(n));
            if (options_.echoData)
                sendLocked(client, std::string(reinterpret_cast<char*>(buffer), static_cast<std::size_t>(n)));
        } else {
            feed(client, buffer, static_cast<std::size_t>(n));
        }
        // Checked once per chunk, so data_ can end up longer than closeAfter_. Since data_ is not
        // cleared between connections, the limit counts the bytes of all of them.
        if (data_.size() >= closeAfter_)
            closeClientLocked();
    }
}

// A state machine whose state lives in mode_, verb_ and sub_, so a sequence split between two
// recv() calls is parsed like a whole one. Called with mutex_ held.
void FakePortServer::feed(int client, const unsigned char* bytes, std::size_t size) {
    std::string echo;
    for (std::size_t i = 0; i < size; ++i) {
        const unsigned char c = bytes[i];
        switch (mode_) {
        case Mode::Data:
            if (c == IAC) {
                mode_ = Mode::Iac;
            } else {
                data_.push_back(static_cast<char>(c));
                echo.push_back(static_cast<char>(c));
            }
            break;
        case Mode::Iac:
            if (c == IAC) {
                data_.push_back(static_cast<char>(c));
                echo.push_back(static_cast<char>(c));
                mode_ = Mode::Data;
            } else if (c == SB) {
                sub_.clear();
                mode_ = Mode::Sub;
            } else if (c >= WILL) {
                verb_ = c;
                mode_ = Mode::Option;
            } else {
                mode_ = Mode::Data;
            }
            break;
        case Mode::Option: {
            negotiation_.emplace_back(verb_, c);
            // Options 0 and 3 are accepted in every case, COM_PORT only with acceptComPort. WILL
            // 44 is then answered with DO 44, otherwise with DONT 44. WONT and DONT leave reply at
            // 0 and get no answer, which keeps the two sides from answering each other forever.
            const bool ours = c == 0 || c == 3 || (c == COM_PORT && options_.acceptComPort);
            unsigned char reply = 0;
            if (verb_ == WILL)
                reply = ours ? DO : DONT;
            else if (verb_ == DO)
                reply = ours ? WILL : WONT;
            if (reply)
                sendLocked(client, std::string{static_cast<char>(IAC), static_cast<char>(reply), static_cast<char>(c)});
            mode_ = Mode::Data;
            break;
        }
        case Mode::Sub:
            if (c == IAC)
                mode_ = Mode::SubIac;
            else
                sub_.push_back(static_cast<char>(c));
            break;
        case Mode::SubIac:
            if (c == IAC) {
                sub_.push_back(static_cast<char>(c));
                mode_ = Mode::Sub;
                break;
            }
            // An IAC followed by anything but another IAC ends the subnegotiation; it counts only
            // if that byte is SE and both option and code are there. For 44, 1 and four value
            // bytes, sub_ holds 6 bytes and the command is code 1 with a 4-byte value.
            mode_ = Mode::Data;
            if (c != SE || sub_.size() < 2 || static_cast<unsigned char>(sub_[0]) != COM_PORT)
                break;
            {
                Command command{static_cast<unsigned char>(sub_[1]), sub_.substr(2)};
                commands_.push_back(command);
                // Runs with mutex_ held, so an answer function must not call members of this
                // server that lock it. Codes 8 and 9 are recorded and passed to it too, but no
                // reply goes out for them.
                std::optional<std::string> answer =
                    options_.answer ? options_.answer(command) : std::optional<std::string>(command.value);
                // The masks, flow control from the client and purges are not answered here.
                if (answer && command.code != 8 && command.code != 9)
                    sendLocked(client, comPortMessage(static_cast<unsigned char>(command.code + 100), *answer));
            }
            break;
        }
    }
    // Sent once per chunk, so the echo follows any replies to commands in the same chunk.
    if (options_.echoData && !echo.empty())
        sendLocked(client, escaped(echo));
}

// Blocks while the client's window is full, with mutex_ held, so the other members wait too. On an
// error the rest is dropped without notice. MSG_NOSIGNAL keeps a vanished client from killing the
// test program with SIGPIPE.
void FakePortServer::sendLocked(int client, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(client, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n > 0)
            done += static_cast<std::size_t>(n);
        else if (n < 0 && errno == EINTR)
            continue;
        else
            return;
    }
}

// Unlike sendLocked() this never blocks: it offers at most 256 KiB, subtracts what the socket took
// and leaves the rest to the next POLLOUT. The fill goes out unescaped.
void FakePortServer::floodLocked(int client) {
    const std::string block(std::min<std::size_t>(floodLeft_, 256 * 1024), floodFill_);
    const ssize_t n = ::send(client, block.data(), block.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0)
        floodLeft_ -= static_cast<std::size_t>(n);
}

void FakePortServer::closeClientLocked() {
    // The serving thread closes the descriptor itself once it sees this.
    if (client_ >= 0)
        ::shutdown(client_, SHUT_RDWR);
    // From here on connected() is false, and serve() returns at its next look at client_.
    client_ = -1;
}

std::string FakePortServer::data() const {
    std::lock_guard lock(mutex_);
    return data_;
}

std::vector<FakePortServer::Command> FakePortServer::commands() const {
    std::lock_guard lock(mutex_);
    return commands_;
}

std::vector<std::pair<unsigned char, unsigned char>> FakePortServer::negotiation() const {
    std::lock_guard lock(mutex_);
    return negotiation_;
}

int FakePortServer::connections() const {
    std::lock_guard lock(mutex_);
    return connections_;
}

bool FakePortServer::connected() const {
    std::lock_guard lock(mutex_);
    return client_ >= 0;
}

// The values come in order of arrival, over all connections so far.
std::vector<std::string> FakePortServer::valuesOf(unsigned char code) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const Command& c : commands_)
        if (c.code == code)
            out.push_back(c.value);
    return out;
}

// Without a client the bytes are dropped, not kept for the next one.
void FakePortServer::sendRaw(const std::string& bytes) {
    std::lock_guard lock(mutex_);
    if (client_ >= 0)
        sendLocked(client_, bytes);
}

void FakePortServer::sendData(const std::string& data) {
    sendRaw(options_.telnet ? escaped(data) : data);
}

void FakePortServer::notifyModemState(unsigned char state) {
    sendRaw(comPortMessage(107, std::string(1, static_cast<char>(state))));
}

void FakePortServer::notifyLineState(unsigned char state) {
    sendRaw(comPortMessage(106, std::string(1, static_cast<char>(state))));
}

// Only tells the client to stop; the server's own reading, sending and flooding go on.
void FakePortServer::suspend() {
    sendRaw(comPortMessage(108, {}));
}

void FakePortServer::resume() {
    sendRaw(comPortMessage(109, {}));
}

void FakePortServer::pauseReading(bool paused) {
    std::lock_guard lock(mutex_);
    paused_ = paused;
}

void FakePortServer::resetClient() {
    std::lock_guard lock(mutex_);
    if (client_ < 0)
        return;
    // A zero linger makes the serving thread's close send a reset; shutting
    // the reading side ends its wait without a word to the client (no FIN).
    const linger abort{1, 0};
    ::setsockopt(client_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    ::shutdown(client_, SHUT_RD);
    // Makes serve() return, and the close in run() then sends the reset.
    client_ = -1;
}

// Data that came before the call counts as well, which is why 0 closes at once.
void FakePortServer::closeAfter(std::size_t dataBytes) {
    std::lock_guard lock(mutex_);
    closeAfter_ = dataBytes;
    if (data_.size() >= closeAfter_)
        closeClientLocked();
}

void FakePortServer::flood(std::size_t dataBytes, char fill) {
    std::lock_guard lock(mutex_);
    floodLeft_ = dataBytes;
    floodFill_ = fill;
}

// Asks the kernel without taking anything off the socket; without a client the answer is 0.
std::size_t FakePortServer::unreadBytes() const {
    std::lock_guard lock(mutex_);
    int unread = 0;
    if (client_ < 0 || ::ioctl(client_, FIONREAD, &unread) != 0)
        return 0;
    return static_cast<std::size_t>(unread);
}

std::size_t FakePortServer::floodLeft() const {
    std::lock_guard lock(mutex_);
    return floodLeft_;
}

} // namespace quorvel::test
