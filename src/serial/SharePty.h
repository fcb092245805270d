#pragma once
// The pseudo-terminal a shared port is offered on, with its stable link.
//
// open() makes a pty whose other side other programs open as a serial port:
// raw, mode 0600, and a link to it at linkPath() (a folder of mode 0700 of
// its own under $XDG_RUNTIME_DIR, or /tmp/quorvel-<uid> without one). The
// link is replaced when one is left from an earlier run and removed by
// close() as long as it still points at this pty.
//
// Whether a program has the pty open is read from the master: after open()
// the side is opened and closed once, so the master reports a hang-up until a
// program opens it and again once it has closed it.

#include <QString>

namespace quorvel {

class SharePty {
public:
    SharePty() = default;
    SharePty(const SharePty&) = delete;
    SharePty& operator=(const SharePty&) = delete;
    ~SharePty() { close(); }

    // Returns errno (0 = done); nothing is left open or linked on failure.
    int open();
    void close();
    bool isOpen() const { return master_ >= 0; }

    int master() const { return master_; }
    const QString& path() const { return path_; }     // /dev/pts/N
    const QString& linkPath() const { return link_; } // .../quorvel/port
    // A program has the other side open.
    bool hasClient() const;
    // Drops what waits in the pty in either direction (before the next program).
    void flush();

    // The folder the link lives in: $XDG_RUNTIME_DIR/quorvel, or /tmp/quorvel-<uid>.
    static QString folder();

private:
    int master_ = -1;
    QString path_;
    QString link_;
};

} // namespace quorvel
