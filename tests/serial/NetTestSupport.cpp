/*
 * Runs real RFC 2217 servers as child processes for the tests, with their files in a temporary
 * folder that belongs to the server object. A start() checks that what it needs is installed,
 * picks a free port into port_, writes its script or configuration into dir_ and hands over to
 * launch(). That starts the process and polls the kernel's socket table until port_ is listened
 * on. A step that fails leaves its reason in error_ and returns false.
 */
#include "NetTestSupport.h"

#include "Wait.h"

#include <QFile>
#include <QTextStream>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quorvel::test {

namespace {

// Debian's python, which has python3-serial (a python3 earlier on PATH may not).
const char kPython[] = "/usr/bin/python3";
const char kServerExample[] = "/usr/share/doc/python3-serial/examples/rfc2217_server.py";
const char kSer2net[] = "/usr/sbin/ser2net";

} // namespace

// sin_port stays 0, so bind lets the kernel choose a port and getsockname reads back which one.
// The socket is closed before returning so that the server can bind the number itself. The result
// is 0 when bind or getsockname fails.
uint16_t freeTcpPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    uint16_t port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

bool isListening(uint16_t port) {
    QFile f(QStringLiteral("/proc/net/tcp"));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QString local = QStringLiteral("0100007F:%1").arg(port, 4, 16, QLatin1Char('0')).toUpper();
    const QString any = QStringLiteral("00000000:%1").arg(port, 4, 16, QLatin1Char('0')).toUpper();
    QTextStream in(&f);
    for (QString line = in.readLine(); !line.isNull(); line = in.readLine()) {
        // The columns are padded with runs of spaces; simplified() makes them single so that the
        // indexes hold.
        const QStringList fields = line.simplified().split(QLatin1Char(' '));
        // sl local_address rem_address st ...; 0A is LISTEN.
        if (fields.size() > 3 && (fields[1] == local || fields[1] == any) && fields[3] == QLatin1String("0A"))
            return true;
    }
    return false;
}

ServerProcess::ServerProcess() {
    // A file, not a pipe: a chatty server must never block on a full pipe.
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.setStandardOutputFile(dir_.filePath(QStringLiteral("server.log")));
}

// Stops the server while dir_ still exists, since its files live there.
ServerProcess::~ServerProcess() {
    stop();
}

// Asks politely first and kills only after three seconds; the second wait lets the killed process
// be collected. The log stays readable afterwards.
void ServerProcess::stop() {
    if (process_.state() == QProcess::NotRunning)
        return;
    process_.terminate();
    if (!process_.waitForFinished(3000)) {
        process_.kill();
        process_.waitForFinished(3000);
    }
}

QString ServerProcess::output() {
    QFile log(dir_.filePath(QStringLiteral("server.log")));
    return log.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(log.readAll()) : QString();
}

bool ServerProcess::launch(const QString& program, const QStringList& args) {
    if (!dir_.isValid()) {
        error_ = QStringLiteral("no temporary folder");
        return false;
    }
    process_.start(program, args);
    if (!process_.waitForStarted(5000)) {
        error_ = program + QStringLiteral(" did not start: ") + process_.errorString();
        return false;
    }
    // The wait also ends when the process exits, so a server that dies at once does not cost the
    // full 15 seconds. That is why the port is checked again below.
    const bool up = waitUntil([&] { return isListening(port_) || process_.state() == QProcess::NotRunning; }, 15000);
    if (!up || !isListening(port_)) {
        error_ = program + QStringLiteral(" does not listen on port %1: ").arg(port_) + output();
        return false;
    }
    return true;
}

bool PyserialServer::start(const QString& device) {
    QFile example(QString::fromLatin1(kServerExample));
    if (!example.open(QIODevice::ReadOnly)) {
        error_ = QStringLiteral("missing %1 (package python3-serial)").arg(QString::fromLatin1(kServerExample));
        return false;
    }
    QByteArray script = example.readAll();
    const QByteArray bindAll = "srv.bind(('', args.localport))";
    // Without this check a replace that matched nothing would leave the server bound to every
    // interface.
    if (!script.contains(bindAll)) {
        error_ = QStringLiteral("the server example no longer binds as expected");
        return false;
    }
    script.replace(bindAll, "srv.bind(('127.0.0.1', args.localport))");
    const QString path = dir_.filePath(QStringLiteral("rfc2217_server.py"));
    QFile copy(path);
    if (!copy.open(QIODevice::WriteOnly) || copy.write(script) != script.size()) {
        error_ = QStringLiteral("cannot write ") + path;
        return false;
    }
    // Flushes the script to disk before python reads it.
    copy.close();
    port_ = freeTcpPort();
    return launch(QString::fromLatin1(kPython),
                  {path, QStringLiteral("-p"), QString::number(port_), device});
}

bool Ser2netServer::start(const QString& device) {
    if (!QFile::exists(QString::fromLatin1(kSer2net))) {
        error_ = QStringLiteral("missing %1 (package ser2net)").arg(QString::fromLatin1(kSer2net));
        return false;
    }
    port_ = freeTcpPort();
    const QString config = dir_.filePath(QStringLiteral("ser2net.yaml"));
    QFile f(config);
    if (!f.open(QIODevice::WriteOnly)) {
        error_ = QStringLiteral("cannot write ") + config;
        return false;
    }
    // The temporary stream flushes into f when this statement ends, so the close below finds the
    // whole text written.
    QTextStream(&f) << "connection: &test\n"
                    << "  accepter: telnet(rfc2217),tcp,127.0.0.1," << port_ << "\n"
                    << "  connector: serialdev," << device << ",9600n81,local\n"
                    << "  options:\n"
                    << "    kickolduser: true\n";
    f.close();
    // Never the system configuration: -c names ours; no detaching, no pid file of the system's.
    return launch(QString::fromLatin1(kSer2net),
                  {QStringLiteral("-n"), QStringLiteral("-d"), QStringLiteral("-u"), QStringLiteral("-P"),
                   dir_.filePath(QStringLiteral("ser2net.pid")), QStringLiteral("-c"), config});
}

} // namespace quorvel::test
