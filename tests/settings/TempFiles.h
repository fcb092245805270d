#pragma once
// A scratch folder for settings-file tests, with byte-exact file helpers.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quorvel::test {

class TempFiles {
public:
    TempFiles() { EXPECT_TRUE(dir_.isValid()); }

    QString path(const QString& name) const { return dir_.filePath(name); }

    QString write(const QString& name, const QByteArray& bytes) const {
        const QString p = path(name);
        QFile f(p);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << p.toStdString();
        EXPECT_EQ(f.write(bytes), bytes.size());
        return p;
    }

    static QByteArray read(const QString& p) {
        QFile f(p);
        if (!f.open(QIODevice::ReadOnly))
            return QByteArray("<unreadable>");
        return f.readAll();
    }

    // Everything in the folder (hidden files too), for spotting left-over
    // temporary files.
    QStringList entries(const QString& sub = QString()) const {
        QDir d(sub.isEmpty() ? dir_.path() : path(sub));
        return d.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }

private:
    QTemporaryDir dir_;
};

} // namespace quorvel::test
