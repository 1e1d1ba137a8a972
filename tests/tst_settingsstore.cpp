// The simulated camera's settings store against another user of the machine and against
// a save that is killed: planted links, folders that are not the user's own, no home.
#include "settingsstore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstdlib>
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

// A process id that belongs to no process: the kernel hands out ids below pid_max only.
pid_t endedProcessId()
{
    QFile max("/proc/sys/kernel/pid_max");
    return max.open(QIODevice::ReadOnly) ? pid_t(max.readAll().trimmed().toInt()) : pid_t(4194304);
}

// Under qemu's user-mode emulation (the Raspberry Pi builds' tests), fork() in a program
// with threads (Qt Test's watchdog) is unreliable: the tests that fork run natively.
bool forkIsReliable() { return qEnvironmentVariableIsEmpty("VEXLO_EMULATOR"); }

}  // namespace

class TestSettingsStore : public QObject {
    Q_OBJECT

private slots:
    // A link planted under any name the save uses leaves what it points to untouched, and
    // the settings file is a regular file of the user's afterwards.
    void plantedLinksLeaveTheirTargetsUntouched_data()
    {
        QTest::addColumn<QStringList>("planted");
        QTest::newRow("the settings file") << QStringList{kFile};
        QTest::newRow("the old temporary name") << QStringList{kFile + ".tmp" + QString::number(::getpid())};
        QTest::newRow("every name") << QStringList{kFile, kFile + ".tmp" + QString::number(::getpid()),
                                                   kFile + ".tmp", kFile + ".tmp" + QString::number(::getpid()) + "."};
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
        QTemporaryDir root;
        const QString state = root.filePath("state");
        StoreEnvironment env(state);
        QVERIFY(simcam::saveSettings("SIM00001", settingsWithTime(1)));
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
            const QByteArray now = contentOf(state + "/" + kFile);
            QVERIFY2(now == textWithTime(1) || now == textWithTime(2), now.constData());
        }
        QVERIFY(simcam::saveSettings("SIM00001", settingsWithTime(3)));
        QCOMPARE(namesIn(state), QStringList{kFile});
        QCOMPARE(contentOf(state + "/" + kFile), textWithTime(3));
    }

    // Only names of saves whose process has ended go; a running save's name stays.
    void onlyTheTemporariesOfEndedSavesAreRemoved()
    {
        QTemporaryDir root;
        const QString state = root.filePath("state");
        QVERIFY(QDir().mkdir(state));
        QFile::setPermissions(state, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QString ended = QString::number(endedProcessId());
        const QStringList left{kFile + ".tmp" + ended, kFile + ".tmp" + ended + ".x1y2z3"};
        const QStringList kept{kFile + ".tmp" + QString::number(::getpid()) + ".running", "OTHER.conf.tmp" + ended,
                               kFile + ".tmpx" + ended, "notes.txt"};
        for (const QString& name : left + kept) {
            QFile f(state + "/" + name);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        StoreEnvironment env(state);
        QVERIFY(simcam::saveSettings("SIM00001", settingsWithTime(8)));
        QStringList expected = kept + QStringList{kFile};
        expected.sort();
        QCOMPARE(namesIn(state), expected);
    }
};

QTEST_APPLESS_MAIN(TestSettingsStore)
#include "tst_settingsstore.moc"
