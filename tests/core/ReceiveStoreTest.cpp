#include "core/ReceiveStore.h"
#include "core/SpillFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>
#include <vector>

using quorvel::ReceiveStore;
using quorvel::SpillPolicy;

namespace {

constexpr int64_t kChunk = ReceiveStore::kChunkSize;

// Bytes that differ from chunk to chunk and within one, so a chunk read from
// the wrong place or a byte lost at an edge shows.
std::vector<char> pattern(int64_t n) {
    std::vector<char> v(static_cast<size_t>(n));
    uint32_t x = 12345;
    for (char& c : v) {
        x = x * 1103515245u + 12345u;
        c = char(x >> 23);
    }
    return v;
}

// Appends in uneven pieces, as bursts come.
void appendInPieces(ReceiveStore& store, const std::vector<char>& data) {
    int64_t done = 0, piece = 1;
    while (done < int64_t(data.size())) {
        const int64_t n = std::min<int64_t>(piece, int64_t(data.size()) - done);
        if (n == 1)
            store.push(data[size_t(done)]);
        else
            store.append(data.data() + done, n);
        done += n;
        piece = piece * 7 % 300001 + 1;
    }
}

void expectHolds(const ReceiveStore& store, const std::vector<char>& data) {
    ASSERT_EQ(store.size(), int64_t(data.size()));
    std::vector<char> back(data.size());
    store.copy(0, store.size(), back.data());
    EXPECT_TRUE(back == data);
    for (int64_t k = 1; k * kChunk < store.size(); ++k)
        for (int64_t i : {k * kChunk - 1, k * kChunk}) {
            SCOPED_TRACE(i);
            EXPECT_EQ(store.at(i), uint8_t(data[size_t(i)]));
        }
}

// Open descriptors whose file lies in folder (an unlinked one reads "... (deleted)").
int descriptorsInto(const QString& folder) {
    int n = 0;
    for (const QFileInfo& fd :
         QDir("/proc/self/fd").entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot))
        if (fd.symLinkTarget().startsWith(folder + "/"))
            ++n;
    return n;
}

struct WarningSpy {
    WarningSpy() {
        ReceiveStore::rearmSpillWarning();
        ReceiveStore::setSpillWarning([this](const std::string& folder, const std::string& reason) {
            calls.push_back({folder, reason});
        });
    }
    ~WarningSpy() {
        ReceiveStore::setSpillWarning({});
        ReceiveStore::rearmSpillWarning();
    }
    std::vector<std::pair<std::string, std::string>> calls;
};

TEST(ReceiveStore, BeyondTheThresholdTheFileHoldsTheSameBytesUnderNoName) {
    QTemporaryDir cache;
    const QString folder = cache.filePath("quorvel");
    WarningSpy warnings;
    ReceiveStore store(SpillPolicy{2 * kChunk, folder.toStdString()});
    const auto data = pattern(5 * kChunk + 12345);
    appendInPieces(store, data);

    // Two chunks in memory, the one being filled, the rest in the file.
    EXPECT_EQ(store.mappedChunks(), 3);
    EXPECT_LE(store.anonymousBytes(), 3 * kChunk + 4096);
    expectHolds(store, data);
    // The folder was made for the user alone, and holds no name while the file is in use.
    EXPECT_EQ(QFile::permissions(folder) & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther), 0);
    EXPECT_TRUE(QDir(folder)
                    .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
                    .isEmpty());
    EXPECT_EQ(descriptorsInto(folder), 1);
    EXPECT_TRUE(warnings.calls.empty());

    // Emptied, the file is given back; filled again, a new one takes over.
    store.clear();
    EXPECT_EQ(descriptorsInto(folder), 0);
    EXPECT_EQ(store.mappedChunks(), 0);
    const auto again = pattern(3 * kChunk + 1);
    appendInPieces(store, again);
    EXPECT_EQ(store.mappedChunks(), 1);
    expectHolds(store, again);
}

// A big file is given back by a thread of its own: the store is empty at once
// and usable again, the file goes soon after.
TEST(ReceiveStore, BigFileIsGivenBackInTheBackground) {
    QTemporaryDir cache;
    const QString folder = cache.filePath("quorvel");
    ReceiveStore store(SpillPolicy{0, folder.toStdString()});
    const auto data = pattern((ReceiveStore::kReleaseAtOnceChunks + 2) * kChunk);
    appendInPieces(store, data);
    ASSERT_GT(store.mappedChunks(), ReceiveStore::kReleaseAtOnceChunks);
    expectHolds(store, data);
    ASSERT_EQ(descriptorsInto(folder), 1);
    store.clear();
    EXPECT_EQ(store.size(), 0);
    const std::vector<char> few{'a', 'b'};
    appendInPieces(store, few);
    expectHolds(store, few);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (descriptorsInto(folder) > 1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_EQ(descriptorsInto(folder), 1) << "only the new file stays open";
}

TEST(ReceiveStore, DefaultFolderFollowsTheCacheHome) {
    struct Case {
        const char* name;
        const char* xdg; // nullptr: unset
        const char* expected;
    } cases[] = {
        {"cache home set", "/var/tmp/c", "/var/tmp/c/quorvel"},
        {"relative cache home is ignored", "rel/c", "/home/u/.cache/quorvel"},
        {"empty cache home is ignored", "", "/home/u/.cache/quorvel"},
        {"unset", nullptr, "/home/u/.cache/quorvel"},
    };
    const QByteArray oldXdg = qgetenv("XDG_CACHE_HOME"), oldHome = qgetenv("HOME");
    const bool hadXdg = qEnvironmentVariableIsSet("XDG_CACHE_HOME");
    qputenv("HOME", "/home/u");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.xdg)
            qputenv("XDG_CACHE_HOME", c.xdg);
        else
            qunsetenv("XDG_CACHE_HOME");
        EXPECT_EQ(quorvel::defaultSpillFolder(), c.expected);
    }
    qputenv("HOME", oldHome);
    if (hadXdg)
        qputenv("XDG_CACHE_HOME", oldXdg);
    else
        qunsetenv("XDG_CACHE_HOME");
}

// A tmpfs of its own in a private mount namespace of the test process.
class TinyTmpfs {
public:
    TinyTmpfs(const QString& where, const char* size) : where_(QFile::encodeName(where)) {
        static const bool ownNamespace =
            ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        const std::string options = std::string("size=") + size + ",mode=0700";
        if (!ownNamespace || ::mount("tmpfs", where_.constData(), "tmpfs", 0, options.c_str()) != 0)
            why_ = std::strerror(errno);
    }
    ~TinyTmpfs() {
        if (why_.empty())
            ::umount2(where_.constData(), MNT_DETACH);
    }
    const std::string& why() const { return why_; }

private:
    QByteArray where_;
    std::string why_;
};

// Wherever the file cannot be had, the store goes on in memory, loses no byte
// and the warning comes once per run, naming the folder and the reason.
TEST(ReceiveStore, FallsBackToMemoryWithOneWarning) {
    QTemporaryDir cache;
    QFile plain(cache.filePath("plain"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    ASSERT_TRUE(QDir(cache.path()).mkdir("tmpfs"));
    TinyTmpfs tiny(cache.filePath("tmpfs"), "3m"); // room for one chunk, not two
    if (!tiny.why().empty())
        GTEST_SKIP() << "cannot mount a tmpfs here: " << tiny.why();

    struct Case {
        const char* name;
        QString folder;
        int64_t mappedBeforeFull;
        const char* reason;
    } cases[] = {
        {"parent is a regular file", cache.filePath("plain/quorvel"), 0, std::strerror(ENOTDIR)},
        {"disk full after one chunk", cache.filePath("tmpfs/quorvel"), 1, std::strerror(ENOSPC)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WarningSpy warnings;
        const auto data = pattern(6 * kChunk + 77);
        for (int run = 0; run < 2; ++run) {
            ReceiveStore store(SpillPolicy{kChunk, c.folder.toStdString()});
            appendInPieces(store, data);
            expectHolds(store, data);
            EXPECT_EQ(store.mappedChunks(), c.mappedBeforeFull);
        }
        ASSERT_EQ(warnings.calls.size(), 1u);
        EXPECT_EQ(warnings.calls[0].first, c.folder.toStdString());
        EXPECT_EQ(warnings.calls[0].second, c.reason);
    }
}

} // namespace
