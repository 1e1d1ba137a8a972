// The simulated camera's settings store against another user of the machine and against
// a save that is killed: planted links, folders that are not the user's own, no home.
#include "settingsstore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <sched.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using simcam::Settings;

namespace {

const QString kFile = "SIM00001.conf";

Settings settingsWithTime(uint32_t time)
{
    Settings s;
    s.mode = 2;
    s.intTime = time;
    s.gain = 7;
    return s;
}

QByteArray textWithTime(uint32_t time)
{
    return QByteArray("mode=2\ninttime=") + QByteArray::number(time) + "\nadcconfig=0\ngain=7\noffset=0\n";
}

QByteArray contentOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

QStringList namesIn(const QString& dir)
{
    QStringList names = QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

// The environment the store reads, set for one test and restored after it.
class StoreEnvironment {
public:
    explicit StoreEnvironment(const QString& stateDir)
    {
        for (const char* name : {"VEXLO_SIMCAM_STATE_DIR", "XDG_STATE_HOME", "HOME"})
            saved_.append({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
        qputenv("VEXLO_SIMCAM_STATE_DIR", QFile::encodeName(stateDir));
    }
    ~StoreEnvironment()
    {
        for (const Saved& s : saved_)
            s.set ? qputenv(s.name, s.value) : qunsetenv(s.name);
    }
    StoreEnvironment(const StoreEnvironment&) = delete;
    StoreEnvironment& operator=(const StoreEnvironment&) = delete;

private:
    struct Saved {
        const char* name;
        QByteArray value;
        bool set;
    };
    QList<Saved> saved_;
};

// Under qemu's user-mode emulation (the Raspberry Pi builds' tests), fork() in a program
// with threads (Qt Test's watchdog) is unreliable: the tests that fork run natively.
bool forkIsReliable() { return qEnvironmentVariableIsEmpty("VEXLO_EMULATOR"); }

// For the tests whose saves run in child processes: a state folder of its own, the store
// pointed at it, and settings with time 1 saved there first.
struct SavedStore {
    QTemporaryDir root;
    const QString state = root.filePath("state");
    const QString file = state + "/" + kFile;
    StoreEnvironment env{state};
    const bool firstSaved = simcam::saveSettings("SIM00001", settingsWithTime(1));
};

}  // namespace

class TestSettingsStore : public QObject {
    Q_OBJECT

private slots:
    // Programs that start together make the runtime folder together: each one that finds
    // it made by another a moment before takes it up, and claims its camera through it.
    void programsMakeTheRuntimeFolderTogether()
    {
        for (int round = 0; round < 20; ++round) {
            QTemporaryDir parent;
            const QByteArray runtime = QFile::encodeName(parent.path() + "/a/b/runtime");
            const QByteArray saved = qgetenv("VEXLO_SIMCAM_RUNTIME_DIR");
            qputenv("VEXLO_SIMCAM_RUNTIME_DIR", runtime);
            std::atomic<bool> go{false};
            std::vector<int> claims(8, simcam::kNoClaim);
            std::vector<std::thread> programs;
            for (size_t i = 0; i < claims.size(); ++i)
                programs.emplace_back([&, i] {
                    while (!go)
                        std::this_thread::yield();
                    claims[i] = simcam::claimCamera("SIM0000" + std::to_string(i));
                });
            go = true;
            for (std::thread& t : programs)
                t.join();
            qputenv("VEXLO_SIMCAM_RUNTIME_DIR", saved);
            for (size_t i = 0; i < claims.size(); ++i) {
                QVERIFY2(claims[i] >= 0, qPrintable(QString("round %1, program %2: %3").arg(round).arg(i).arg(claims[i])));
                ::close(claims[i]);
            }
        }
    }

    // A link planted under any name the save uses leaves what it points to untouched, and
    // the settings file is a regular file of the user's afterwards.
    void plantedLinksLeaveTheirTargetsUntouched_data()
    {
        QTest::addColumn<QStringList>("planted");
        QTest::newRow("the settings file") << QStringList{kFile};
        QTest::newRow("a temporary name") << QStringList{kFile + ".tmp.planted"};
        QTest::newRow("every name") << QStringList{kFile, kFile + ".tmp.planted", kFile + ".tmp", kFile + ".tmp."};
    }
    void plantedLinksLeaveTheirTargetsUntouched()
    {
        QFETCH(QStringList, planted);
        QTemporaryDir root;
        const QString state = root.filePath("state"), victim = root.filePath("victim");
        QVERIFY(QDir().mkdir(state));
        QFile::setPermissions(state, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        {
            QFile v(victim);
            QVERIFY(v.open(QIODevice::WriteOnly));
            v.write("the victim's own");
        }
        for (const QString& name : planted)
            QVERIFY(QFile::link(victim, state + "/" + name));
        StoreEnvironment env(state);

        // A planted settings file is never read through its link ...
        if (planted.contains(kFile))
            QVERIFY(!simcam::loadSettings("SIM00001"));
        // ... and never written through.
        QVERIFY(simcam::saveSettings("SIM00001", settingsWithTime(4321)));
        QCOMPARE(contentOf(victim), QByteArray("the victim's own"));
        const QFileInfo stored(state + "/" + kFile);
        QVERIFY(!stored.isSymLink());
        QVERIFY(stored.isFile());
        QCOMPARE(contentOf(stored.filePath()), textWithTime(4321));
        QCOMPARE(simcam::loadSettings("SIM00001"), std::optional(settingsWithTime(4321)));
    }

    // Only a folder that is the user's own is used, for saving and for reading.
    void foldersThatAreNotTheUsersOwnAreRefused_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("writable by others") << "0777";
        QTest::newRow("writable by the group") << "0770";
        QTest::newRow("owned by another user") << "foreign";
    }
    void foldersThatAreNotTheUsersOwnAreRefused()
    {
        QFETCH(QString, kind);
        QTemporaryDir root;
        const QString state = root.filePath("state");
        QVERIFY(QDir().mkdir(state));
        {
            QFile f(state + "/" + kFile);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(textWithTime(999));
        }
        const QByteArray path = QFile::encodeName(state);
        if (kind == "foreign") {
            if (::geteuid() != 0)
                QSKIP("giving a folder to another user needs root");
            QCOMPARE(::chown(path.constData(), 65534, 65534), 0);
            QCOMPARE(::chmod(path.constData(), 0755), 0);
        } else {
            QCOMPARE(::chmod(path.constData(), kind.toUInt(nullptr, 8)), 0);
        }
        StoreEnvironment env(state);
        QVERIFY(!simcam::loadSettings("SIM00001"));
        QVERIFY(!simcam::saveSettings("SIM00001", settingsWithTime(4321)));
        QCOMPARE(namesIn(state), QStringList{kFile});
        QCOMPARE(contentOf(state + "/" + kFile), textWithTime(999));
    }

    // Every folder on the way to the state folder counts: one another user owns or may
    // write into refuses the store at that level. A link is followed where no other user
    // can have put it there: the user's own or root's, in a folder that passed; then the
    // store lands where it points. Another user's link, or a link in a folder others may
    // write, refuses it, and nothing lands where the link points. A folder of root's that
    // is sticky (as /tmp) is no such folder.
    void theWayToTheFolderIsChecked_data()
    {
        QTest::addColumn<QString>("level");
        QTest::addColumn<QString>("kind");
        for (const char* level : {"a", "a/b", "a/b/state"}) {
            QTest::newRow(qPrintable(QString("%1: the user's link").arg(level))) << level << "link";
            QTest::newRow(qPrintable(QString("%1: another user's link").arg(level))) << level << "foreign link";
            QTest::newRow(qPrintable(QString("%1: another user's").arg(level))) << level << "foreign";
        }
        QTest::newRow("a/b: the user's link, its folder writable by others") << "a/b" << "link in 0777";
        QTest::newRow("a/b: the user's relative link") << "a/b" << "relative link";
        QTest::newRow("a/b: writable by others") << "a/b" << "0777";
        QTest::newRow("a/b: writable by the group") << "a/b" << "0775";
        QTest::newRow("a/b: root's and sticky, as /tmp") << "a/b" << "sticky";
    }
    void theWayToTheFolderIsChecked()
    {
        QFETCH(QString, level);
        QFETCH(QString, kind);
        const bool asRoot = ::geteuid() == 0;
        if (!asRoot && (kind.startsWith("foreign") || kind == "sticky"))
            QSKIP("giving a folder or a link to another user, or to root, needs root");
        QTemporaryDir root;
        const QString state = root.filePath("a/b/state"), elsewhere = root.filePath("elsewhere");
        QVERIFY(QDir().mkpath(state));
        QVERIFY(QDir().mkpath(elsewhere + "/b/state"));
        for (const QString& dir : {state, elsewhere + "/b/state"})
            QCOMPARE(::chmod(QFile::encodeName(dir).constData(), 0700), 0);
        const QByteArray at = QFile::encodeName(root.filePath(level));
        if (kind.contains("link")) {
            // The same tree elsewhere, reached through a link at this level.
            const QString target = elsewhere + level.mid(1);
            QVERIFY(QDir(root.filePath(level)).removeRecursively());
            if (kind == "relative link")
                QCOMPARE(::symlink("../elsewhere/b", at.constData()), 0);
            else
                QVERIFY(QFile::link(target, root.filePath(level)));
            if (kind == "foreign link")
                QCOMPARE(::lchown(at.constData(), 65534, 65534), 0);
            if (kind == "link in 0777")
                QCOMPARE(::chmod(QFile::encodeName(root.filePath("a")).constData(), 0777), 0);
        } else if (kind == "foreign" || kind == "sticky") {
            QCOMPARE(::chown(at.constData(), kind == "sticky" ? 0 : 65534, kind == "sticky" ? 0 : 65534), 0);
            QCOMPARE(::chmod(at.constData(), kind == "sticky" ? 01777 : 0755), 0);
        } else {
            QCOMPARE(::chmod(at.constData(), kind.toUInt(nullptr, 8)), 0);
        }
        StoreEnvironment env(state);
        const bool followed = kind == "link" || kind == "relative link";
        const bool stored = simcam::saveSettings("SIM00001", settingsWithTime(6));
        QCOMPARE(stored, kind == "sticky" || followed);
        QCOMPARE(bool(simcam::loadSettings("SIM00001")), kind == "sticky" || followed);
        QCOMPARE(namesIn(elsewhere + "/b/state"), followed ? QStringList{kFile} : QStringList());
    }

    // A home reached through the user's own link (as a home moved to another disk): what
    // is saved through the link is found through the real path, and the other way round.
    void aHomeReachedThroughTheUsersOwnLink()
    {
        QTemporaryDir root;
        const QString real = root.filePath("disk/home"), linked = root.filePath("home");
        QVERIFY(QDir().mkpath(real));
        QVERIFY(QFile::link(real, linked));
        StoreEnvironment viaLink(linked + "/state");
        QVERIFY(simcam::saveSettings("SIM00001", settingsWithTime(44)));
        {
            StoreEnvironment viaReal(real + "/state");
            const auto found = simcam::loadSettings("SIM00001");
            QVERIFY(found);
            QCOMPARE(found->intTime, 44u);
            QVERIFY(simcam::saveSettings("SIM00001", settingsWithTime(45)));
        }
        QCOMPARE(simcam::loadSettings("SIM00001")->intTime, 45u);
    }

    // Another user who may write a folder on the way swaps the state folder for a link to
    // a folder of root's, again and again, while root saves: nothing ever lands there.
    void aLinkSwappedInDuringTheSaveIsNotFollowed()
    {
        if (::geteuid() != 0)
            QSKIP("another user to swap the folder needs root to become");
        if (!forkIsReliable())
            QSKIP("fork() under user-mode emulation");
        QTemporaryDir root;
        const QString shared = root.filePath("shared"), state = shared + "/state", roots = root.filePath("roots");
        QVERIFY(QDir().mkpath(state));
        QVERIFY(QDir().mkpath(roots));
        QCOMPARE(::chmod(QFile::encodeName(root.path()).constData(), 0755), 0);
        QCOMPARE(::chown(QFile::encodeName(shared).constData(), 54321, 54321), 0);
        QCOMPARE(::chown(QFile::encodeName(state).constData(), 0, 0), 0);
        QCOMPARE(::chmod(QFile::encodeName(state).constData(), 0700), 0);
        const pid_t swapper = ::fork();
        if (swapper == 0) {
            if (::setgid(54321) != 0 || ::setuid(54321) != 0)
                ::_exit(3);
            const QByteArray dir = QFile::encodeName(state), moved = QFile::encodeName(shared + "/moved"),
                             target = QFile::encodeName(roots);
            for (;;) {
                ::rename(dir.constData(), moved.constData());
                ::symlink(target.constData(), dir.constData());
                ::unlink(dir.constData());
                ::rename(moved.constData(), dir.constData());
            }
        }
        StoreEnvironment env(state);
        int stored = 0;
        for (int k = 0; k < 300; ++k)
            stored += simcam::saveSettings("SIM00001", settingsWithTime(7));
        ::kill(swapper, SIGKILL);
        ::waitpid(swapper, nullptr, 0);
        QCOMPARE(namesIn(roots), QStringList());
        QCOMPARE(stored, 0);  // the way to it is another user's: never used
    }

    void aNewFolderIsTheUsersAlone()
    {
        QTemporaryDir root;
        const QString state = root.filePath("a/b/state");
        StoreEnvironment env(state);
        QVERIFY(simcam::saveSettings("SIM00001", settingsWithTime(5)));
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(state).constData(), &info), 0);
        QCOMPARE(info.st_mode & 07777, mode_t(0700));
        QCOMPARE(info.st_uid, ::geteuid());
    }

    // Without HOME the home comes from the password database; without an entry there,
    // there is no folder and nothing is written.
    void theHomeFolderWithoutHome()
    {
        QTemporaryDir root;
        StoreEnvironment env(root.path());
        qunsetenv("VEXLO_SIMCAM_STATE_DIR");
        qunsetenv("XDG_STATE_HOME");
        qputenv("HOME", QFile::encodeName(root.path()));
        QCOMPARE(simcam::settingsDirectory(), std::optional(root.path().toStdString() + "/.local/state/vexlopi-simcam"));
        qputenv("HOME", "relative/home");
        const std::optional<std::string> fromDatabase = simcam::settingsDirectory();
        qunsetenv("HOME");
        QCOMPARE(simcam::settingsDirectory(), fromDatabase);
        QVERIFY(fromDatabase);
        QVERIFY(fromDatabase->rfind('/', 0) == 0);
        QVERIFY(!QString::fromStdString(*fromDatabase).startsWith("/tmp/"));

        if (::geteuid() != 0)
            QSKIP("a user without a password entry needs root to become");
        if (!forkIsReliable())
            QSKIP("fork() under user-mode emulation");
        const pid_t child = ::fork();
        if (child == 0) {
            // A user the password database does not know.
            if (::setgid(54321) != 0 || ::setuid(54321) != 0)
                ::_exit(3);
            const bool none = !simcam::settingsDirectory() && !simcam::saveSettings("SIM00001", settingsWithTime(5));
            ::_exit(none ? 0 : 1);
        }
        int status = -1;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
    }

    // Saves killed at random points leave the old or the new file, whole; the next save
    // removes what the killed ones left and leaves the settings file alone in the folder.
    void killedSavesLeaveAWholeFile()
    {
        if (!forkIsReliable())
            QSKIP("fork() under user-mode emulation");
        SavedStore store;
        QVERIFY(store.firstSaved);
        for (int round = 0; round < 100; ++round) {
            int done[2];
            QCOMPARE(::pipe(done), 0);
            const pid_t saver = ::fork();
            if (saver == 0) {
                ::close(done[0]);
                for (uint32_t k = 0;; ++k) {
                    simcam::saveSettings("SIM00001", settingsWithTime(k % 2 ? 2 : 1));
                    const char c = 1;
                    if (::write(done[1], &c, 1) != 1)
                        ::_exit(1);
                }
            }
            ::close(done[1]);
            // Killed somewhere inside the save after a few whole ones.
            const int saves = QRandomGenerator::global()->bounded(4);
            for (int k = 0; k < saves; ++k) {
                char c = 0;
                QCOMPARE(::read(done[0], &c, 1), ssize_t(1));
            }
            ::kill(saver, SIGKILL);
            ::waitpid(saver, nullptr, 0);
            ::close(done[0]);
            const QByteArray now = contentOf(store.file);
            QVERIFY2(now == textWithTime(1) || now == textWithTime(2), now.constData());
        }
        QVERIFY(simcam::saveSettings("SIM00001", settingsWithTime(3)));
        QCOMPARE(namesIn(store.state), QStringList{kFile});
        QCOMPARE(contentOf(store.file), textWithTime(3));
    }

    // Only the temporary names no running save holds go: an unlocked file and a link,
    // not a file whose lock is held, nor other names.
    void onlyTemporariesNoSaveHoldsAreRemoved()
    {
        QTemporaryDir root;
        const QString state = root.filePath("state"), victim = root.filePath("victim");
        QVERIFY(QDir().mkdir(state));
        QFile::setPermissions(state, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QStringList left{kFile + ".tmp.killed1", kFile + ".tmp.killed2"};
        const QString held = kFile + ".tmp.running", link = kFile + ".tmp.link";
        const QStringList kept{held, "OTHER.conf.tmp.killed", kFile + ".tmpx", kFile + ".tmp.", "notes.txt"};
        for (const QString& name : left + kept + QStringList{victim}) {
            QFile f(name.startsWith('/') ? name : state + "/" + name);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        QVERIFY(QFile::link(victim, state + "/" + link));
        // A save still running holds its file's lock: here, through a file of its own.
        const int running = ::open(QFile::encodeName(state + "/" + held).constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(running >= 0);
        QCOMPARE(::flock(running, LOCK_EX), 0);
        StoreEnvironment env(state);
        QVERIFY(simcam::saveSettings("SIM00001", settingsWithTime(8)));
        ::close(running);
        QStringList expected = kept + QStringList{kFile};
        expected.sort();
        QCOMPARE(namesIn(state), expected);
        QVERIFY(QFileInfo(victim).exists());
    }

    // Two programs saving into one folder from different PID namespaces (a sandbox, a
    // container): neither takes the other's running save for a killed one.
    void savesInAnotherPidNamespaceAreLeftAlone()
    {
        if (!forkIsReliable())
            QSKIP("fork() under user-mode emulation");
        SavedStore store;
        QVERIFY(store.firstSaved);
        constexpr int kSaves = 400;
        int ready[2];
        QCOMPARE(::pipe(ready), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(ready[0]);
            // The saver is the first process of a PID namespace of its own.
            const char answer = ::unshare(CLONE_NEWPID) == 0 ? 'y' : 'n';
            const pid_t saver = answer == 'y' ? ::fork() : -1;
            if (saver == 0) {
                int failed = 0;
                for (int k = 0; k < kSaves; ++k)
                    failed += !simcam::saveSettings("SIM00001", settingsWithTime(2));
                ::_exit(std::min(failed, 100));
            }
            if (::write(ready[1], &answer, 1) != 1 || saver < 0)
                ::_exit(120);
            int status = -1;
            ::waitpid(saver, &status, 0);
            ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 121);
        }
        ::close(ready[1]);
        char answer = 'n';
        QCOMPARE(::read(ready[0], &answer, 1), ssize_t(1));
        ::close(ready[0]);
        int failedHere = 0;
        if (answer == 'y')
            for (int k = 0; k < kSaves; ++k)
                failedHere += !simcam::saveSettings("SIM00001", settingsWithTime(3));
        int status = -1;
        QCOMPARE(::waitpid(child, &status, 0), child);
        if (answer != 'y')
            QSKIP("this machine does not allow a PID namespace (unshare(CLONE_NEWPID) refused)");
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
        QCOMPARE(failedHere, 0);
        QCOMPARE(namesIn(store.state), QStringList{kFile});
    }
};

QTEST_APPLESS_MAIN(TestSettingsStore)
#include "tst_settingsstore.moc"
