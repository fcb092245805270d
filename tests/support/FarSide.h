#pragma once
// The far side of a file transfer: a pty whose slave the port under test
// opens, and an lrzsz program (rz, rb, rx, sz, sb) running on its master, in
// a folder of its own. The test keeps the master open too, so the program's
// end is no hang-up for the port. The program talks to a socket that a thread
// relays to the master: on a real line its last bytes are on the wire when it
// exits, but a program on a pty master that flushes its tty at exit would
// drop them before the port has read them.

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <atomic>
#include <thread>

namespace quorvel::test {

class FarSide {
public:
    FarSide();
    ~FarSide();
    bool ok() const { return master_ >= 0 && folder_.isValid(); }
    QString slavePath() const { return slavePath_; }
    QString folder() const { return folder_.path(); }
    int master() const { return master_; }

    // Starts program (in folder()) on the master, or on fd (a socket); false
    // when it cannot start.
    bool run(const QString& program, const QStringList& arguments, int fd = -1);
    // Waits (running the event loop) until the program has ended.
    bool waitEnded(int timeoutMs);
    bool running() const { return process_.state() != QProcess::NotRunning; }
    int exitCode() const { return process_.exitCode(); }
    QString errors();

private:
    void relay(int program);

    int master_ = -1;
    int relayed_ = -1; // our end of the program's socket
    std::atomic<bool> stop_{false};
    std::thread relay_;
    QString slavePath_;
    QTemporaryDir folder_;
    QProcess process_;
};

// size bytes that differ from run to run of the generator's seed only.
QByteArray fileBytes(qint64 size, unsigned seed = 1);
bool writeFile(const QString& path, const QByteArray& bytes);
QByteArray readFile(const QString& path);

} // namespace quorvel::test
