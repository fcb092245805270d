#pragma once
// rfc2217://HOST:PORT: a serial port on another machine, reached through
// Telnet with COM-PORT-OPTION (RFC 2217).
//
// open() resolves, connects and negotiates the options within the connect
// time-out without freezing the window (see BackgroundWork.h). It fails with
// ECONNREFUSED, EHOSTUNREACH, ENETUNREACH, ENOENT (unknown host name),
// ETIMEDOUT (no connection or no answer in time), EPROTONOSUPPORT (the
// server declines COM-PORT-OPTION) or EINVAL (not such a URL).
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
// Threads: the watcher's wait()/read() and the owner's configure()/write()
// may both take bytes off the socket; one mutex guards the protocol state
// and what was received, another keeps messages whole on the way out.

#include "serial/Rfc2217Session.h"
#include "serial/SerialDevice.h"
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
    explicit Rfc2217Device(Rfc2217Timeouts timeouts = {});
    ~Rfc2217Device() override;
    Rfc2217Device(const Rfc2217Device&) = delete;
    Rfc2217Device& operator=(const Rfc2217Device&) = delete;

    int open(const QString& path) override;
    void close() override;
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

private:
    // Takes what the socket has (one piece, or all up to the stash limit)
    // into the session, data to stash_, without blocking; false once the
    // connection is gone. Needs mutex_.
    bool pumpLocked(bool once);
    // Events for the watcher: the session's, devData, devGone. Needs mutex_.
    unsigned takePendingLocked();
    // Sends a control message whole, after what the protocol owes the server.
    int sendControl(const std::string& bytes, Deadline deadline);
    // Sends bytes the protocol owes the server if nobody else is sending.
    void flushOwed();
    // With sendMutex_ held: first anything owed, then bytes. A message cut by
    // the deadline is finished before anything else goes out; of cut data
    // only the second byte of an escaped IAC is.
    int sendLocked(const std::string& bytes, bool message, Deadline deadline, std::size_t& sent);
    void kick();

    Rfc2217Timeouts timeouts_;
    int fd_ = -1;
    int eventFd_ = -1;
    WriteCancel cancel_;
    std::atomic<bool> woken_{false};

    std::mutex mutex_; // session_, stash_, owed_, goneError_, the receive side of fd_
    std::condition_variable flowChanged_;
    rfc2217::Session session_;
    std::string stash_; // received data not read yet, from stashPos_ on
    std::size_t stashPos_ = 0;
    std::string owed_;  // bytes the protocol owes the server
    int goneError_ = 0;

    std::mutex sendMutex_; // the send side of fd_: one message at a time
    std::atomic<bool> rtsToggle_{false};
};

} // namespace quorvel
