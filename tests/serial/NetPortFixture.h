#pragma once
// A TComPort with the real back-end factory, its event log and what it
// received, for the network and loopback port tests.

#include "SerialTestSupport.h"
#include "serial/ComPort.h"

#include <QString>
#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace quorvel::test {

class NetPortFixture : public ::testing::Test {
protected:
    // Reads everything the port announces, as the receive display does.
    void readOnRx() {
        log.onRx = [this](int) {
            char buffer[65536];
            while (port.InputCount() > 0)
                received.append(buffer, static_cast<std::size_t>(port.Read(buffer, sizeof buffer)));
        };
    }
    void openPort(const std::string& url) {
        port.SetPort(QString::fromStdString(url));
        port.Open();
    }
    // The failure text an operation raises; empty when it raises none.
    static QString failureOf(const std::function<void()>& operation) {
        try {
            operation();
        } catch (const EComPort& e) {
            return e.message();
        }
        return {};
    }
    bool waitForReceived(std::size_t count, int timeoutMs = 10000) {
        return waitUntil([&] { return received.size() >= count; }, timeoutMs);
    }
    void writeAll(const std::string& bytes) {
        ASSERT_EQ(port.Write(bytes.data(), static_cast<int>(bytes.size())), static_cast<int>(bytes.size()));
    }

    TComPort port;
    EventLog log{port};
    std::string received;
};

inline std::string allByteValues() {
    std::string s;
    for (int i = 0; i < 256; ++i)
        s.push_back(static_cast<char>(i));
    // CR NUL and CR LF as a telnet peer in text mode would rewrite them, and IAC pairs.
    s += std::string("\r\0\r\n\xFF\xFF\r", 7);
    return s;
}

} // namespace quorvel::test
