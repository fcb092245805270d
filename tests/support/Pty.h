#pragma once
// A pseudo-terminal pair for the tests: the test holds the master side (the
// "device"), the port under test opens the slave by its path.

#include <QByteArray>
#include <QString>
#include <string>
#include <string_view>

namespace quorvel::test {

class PtyPair {
public:
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    bool ok() const { return master_ >= 0; }
    int master() const { return master_; }
    QString slavePath() const { return slavePath_; }
    // Closing the master side is how a pty models an unplugged device.
    void closeMaster();

    // Writes everything (the master is non-blocking; waits with a deadline).
    bool writeAll(std::string_view bytes, int timeoutMs = 5000);
    bool writeAll(const char* bytes, int timeoutMs = 5000) {
        return writeAll(std::string_view(bytes), timeoutMs);
    }
    bool writeAll(const QByteArray& bytes, int timeoutMs = 5000) {
        return writeAll(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())),
                        timeoutMs);
    }
    // Reads until count bytes came or the deadline passed.
    std::string readExactly(std::size_t count, int timeoutMs = 5000);
    // What arrives within the given time (for "nothing arrives" checks).
    std::string readFor(int ms);
    // What arrives until nothing more comes for quietMs.
    QByteArray readUntilQuiet(int quietMs = 150);

private:
    int master_ = -1;
    QString slavePath_;
};

} // namespace quorvel::test
