#pragma once
// rfc2217://HOST:PORT: a serial port on another machine, reached through
// Telnet with COM-PORT-OPTION (RFC 2217).
//
// open() resolves, connects and negotiates the options within the connect
// time-out without freezing the window (see BackgroundWork.h). It fails with
// ECONNREFUSED, EHOSTUNREACH, ENETUNREACH, ENOENT (unknown host name),
// ETIMEDOUT (no connection or no answer in time), EPROTONOSUPPORT (the
// server declines COM-PORT-OPTION), ENOBUFS (more data came before the
// server's agreement than the stash holds) or EINVAL (not such a URL).
//
// configure() sends the whole line configuration and waits for the server's
// answers (answer time-out): EINVAL when an answer differs from the request
// (the server refused it), ETIMEDOUT when one is missing. The server's modem
// state notifications give devCTS/devDSR and modemLines(); its line state
// notifications give line errors. purge() sends PURGE-DATA without waiting
// for the answer. FLOWCONTROL-SUSPEND holds writes back until RESUME (or the
// write deadline). The server closing the connection or the network failing
// makes the device gone (ECONNRESET or the socket's own error).
//
// Threads: the watcher's wait()/read(), the configuring thread's configure()
// and a write() held back by the server all take bytes off the socket, under
// one mutex that guards the protocol state and what was received; it is held
// only for reads that do not block. Received data waits in a stash for the
// watcher, up to a limit past which it is left in the socket, except while a
// configure() waits for its answers: those are read whatever comes before
// them (what the server sent before answering).
//
// On the way out every send is one that does not block, under a second short
// mutex. Control messages join a queue of owed bytes that goes out before any
// further data, so they never tear one another nor an escaped IAC pair and
// never wait behind data; what the socket has no room for is sent by the next
// sender (the writer, the configuring thread, or the watcher, which then also
// waits for room). purge(), modemLines(), takeLineErrors(), wake() and
// cancelWrite() never wait for the writer or the server.

#include "serial/Rfc2217Session.h"
#include "serial/SerialDevice.h"
#include "serial/TcpLink.h"
#include "serial/WriteCancel.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

namespace quorvel {

struct Rfc2217Timeouts {
    std::chrono::milliseconds connect{5000}; // name, connection and negotiation
    std::chrono::milliseconds answer{3000};  // answers to a line configuration
};

class Rfc2217Device : public SerialDevice {
public:
    // Received data kept for the watcher beyond what it has read.
    static constexpr std::size_t kStashLimit = std::size_t{4} * 1024 * 1024;

    explicit Rfc2217Device(Rfc2217Timeouts timeouts = {});
    ~Rfc2217Device() override;
    Rfc2217Device(const Rfc2217Device&) = delete;
    Rfc2217Device& operator=(const Rfc2217Device&) = delete;

    int open(const QString& path) override;
    void close() override;
    // One at a time; the caller's thread waits for the answers.
    int configure(const LineRequest& request) override;
    bool configureWaits() const override { return true; }
    WaitResult wait(int timeoutMs) override;
    void wake() override;
    IoResult read(char* buffer, std::size_t size) override;
    IoResult write(const char* buffer, std::size_t size, Deadline deadline) override;
    // Ends a write() held back by the server (FLOWCONTROL-SUSPEND) or waiting
    // for room in the socket with ECANCELED, and every later one until close().
    void cancelWrite() override;
    int purge(bool input, bool output) override;
    ModemLines modemLines() override;
    unsigned takeLineErrors() override;

    // For the tests: the stash's unread bytes and its memory, and how often a
    // configure() woke to a readable socket and took nothing in.
    std::size_t stashedBytes();
    std::size_t stashCapacity();
    std::size_t idleAnswerWakes() const { return idleAnswerWakes_.load(); }

private:
    // Takes up to `budget` bytes off the socket into the session, data to
    // the stash, without blocking; stops where the stash is full unless a
    // configure() still waits for answers. False once the connection is gone.
    // Needs mutex_, as do all ...Locked members.
    bool pumpLocked(std::size_t budget, std::size_t& taken);
    // The same for a thread other than the watcher, which is told what came.
    bool pumpForWatcherLocked(std::size_t budget, std::size_t& taken);
    // Adds received data to the stash, dropping the part already read.
    void keepLocked(const char* data, std::size_t size);
    // After the session took bytes in: its replies owed, and the threads
    // waiting for answers or for the flow told.
    void afterReceiveLocked(bool wasSuspended, bool wasAnswered);
    // No configure() waits, or its answers are in.
    bool answeredLocked() const;
    bool stashFullLocked() const { return stash_.size() - stashPos_ >= kStashLimit; }
    // Events for the watcher: the session's, devData, devGone. Needs mutex_.
    unsigned takePendingLocked();

    // Queues a control message behind what is owed and sends what fits;
    // never waits. An error only when the connection failed.
    int sendControl(const std::string& bytes);
    // Sends what is owed as far as the socket takes it; never waits.
    int flushOwed();
    int flushOwedLocked(); // needs sendMutex_
    // The write's wait while the server holds the flow back.
    int waitForFlow(Deadline deadline);
    // RTS around a write with a toggled RTS; its answer is awaited by nobody.
    int sendRts(bool on);
    void kick();

    Rfc2217Timeouts timeouts_;
    int fd_ = -1;
    HostPort peer_; // taken at open: a reset socket no longer knows its peer
    int eventFd_ = -1;  // wakes the watcher
    int answerFd_ = -1; // wakes a configure() when its answers came in
    int flowFd_ = -1;   // wakes a held write() when the flow changed
    WriteCancel cancel_;
    std::atomic<bool> woken_{false};

    std::mutex mutex_; // session_, stash_, configuring_, goneError_, the receive side of fd_
    rfc2217::Session session_;
    std::string stash_; // received data not read yet, from stashPos_ on
    std::size_t stashPos_ = 0;
    bool configuring_ = false; // a configure() waits for answers
    int goneError_ = 0;

    std::mutex configureMutex_; // one configure() at a time

    // Never held while waiting; taken after mutex_ where both are held.
    std::mutex sendMutex_; // owed_ and the send side of fd_
    std::string owed_;     // bytes the protocol owes the server, sent before any further data
    std::atomic<bool> hasOwed_{false};
    std::atomic<int> sendError_{0}; // a send failed: the connection is gone
    std::atomic<bool> rtsToggle_{false};
    std::atomic<std::size_t> idleAnswerWakes_{0};
};

} // namespace quorvel
