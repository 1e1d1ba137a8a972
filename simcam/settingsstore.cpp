#include "settingsstore.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <limits>
#include <map>
#include <pwd.h>
#include <random>
#include <sstream>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace simcam {

namespace {

// Serial numbers come from the device: keep only characters that cannot leave the folder.
std::string fileNameFor(const std::string& serial)
{
    std::string name;
    for (char c : serial)
        name += (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') ? c : '_';
    return (name.empty() ? std::string("unnamed") : name) + ".conf";
}

// A file descriptor that closes itself.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept
    {
        if (this != &other) {
            if (fd_ >= 0)
                ::close(fd_);
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_;
};

// A folder on the way to the state folder that no other user can change: owned by root
// or the user, and writable by no one else unless it is root's and sticky (/tmp), where
// others may add names but not replace this one. OpenSSH checks a path the same way.
bool trustedOnTheWay(const struct stat& info)
{
    const bool owner = info.st_uid == 0 || info.st_uid == ::geteuid();
    const bool othersWrite = (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    return owner && (!othersWrite || (info.st_uid == 0 && (info.st_mode & S_ISVTX) != 0));
}

// The state folder itself is the user's own: owned by the user, writable by no one else.
bool usersOwn(const struct stat& info)
{
    return info.st_uid == ::geteuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The names of a path, in order ("." and empty names dropped).
std::deque<std::string> NamesOf(const std::string& path)
{
    std::deque<std::string> names;
    for (size_t start = 0; start <= path.size();) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        if (std::string name = path.substr(start, end - start); !name.empty() && name != ".")
            names.push_back(std::move(name));
        start = end + 1;
    }
    return names;
}

// A symbolic link on the way is followed only where no other user can have put it there
// or change it: the link is root's or the user's, and the folder holding it (`dir`) has
// passed the check. Its target then, or nothing.
std::optional<std::string> trustedLinkTarget(int dir, const std::string& name)
{
    struct stat link {};
    if (::fstatat(dir, name.c_str(), &link, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(link.st_mode) ||
        (link.st_uid != 0 && link.st_uid != ::geteuid()))
        return std::nullopt;
    std::vector<char> target(4096);
    const ssize_t n = ::readlinkat(dir, name.c_str(), target.data(), target.size());
    if (n <= 0 || static_cast<size_t>(n) >= target.size())
        return std::nullopt;
    return std::string(target.data(), static_cast<size_t>(n));
}

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr int kMaxLinks = 40;  // as the kernel's own limit on a path

Fd openTrustedRoot()
{
    Fd root(::open("/", kFolderFlags));
    struct stat info {};
    if (!root || ::fstat(root.get(), &info) != 0 || !trustedOnTheWay(info))
        return Fd();
    return root;
}

// The folder, opened, only when no other user can change it or the way to it. The path
// is walked from / one name at a time, each opened without following a symbolic link and
// checked before the next is opened, so a link planted or swapped in on the way is never
// followed; a link that passes trustedLinkTarget is taken up by walking its target the
// same way (from / where it is absolute). With `create`, missing folders are made (0700).
// Everything after this works relative to the opened folder.
Fd openOwnFolder(const std::string& path, bool create)
{
    std::string absolute = path;
    if (absolute.empty() || absolute.front() != '/') {
        std::vector<char> cwd(4096);
        if (::getcwd(cwd.data(), cwd.size()) == nullptr)
            return Fd();
        absolute = std::string(cwd.data()) + "/" + absolute;
    }
    Fd dir = openTrustedRoot();
    if (!dir)
        return Fd();
    struct stat info {};
    ::fstat(dir.get(), &info);
    std::deque<std::string> names = NamesOf(absolute);
    for (int links = 0; !names.empty();) {
        const std::string name = names.front();
        names.pop_front();
        Fd next(::openat(dir.get(), name.c_str(), kFolderFlags));
        if (!next && (errno == ELOOP || errno == ENOTDIR)) {
            const auto target = trustedLinkTarget(dir.get(), name);
            if (!target || ++links > kMaxLinks)
                return Fd();
            const std::deque<std::string> more = NamesOf(*target);
            names.insert(names.begin(), more.begin(), more.end());
            if (target->front() == '/' && !(dir = openTrustedRoot()))
                return Fd();
            continue;
        }
        // Made where missing; another program making it at the same moment is as good.
        if (!next && errno == ENOENT && create && (::mkdirat(dir.get(), name.c_str(), 0700) == 0 || errno == EEXIST))
            next = Fd(::openat(dir.get(), name.c_str(), kFolderFlags));
        if (!next || ::fstat(next.get(), &info) != 0 || !trustedOnTheWay(info))
            return Fd();
        dir = std::move(next);
    }
    if (!usersOwn(info))
        return Fd();
    return dir;
}

template <typename T>
bool parseNumber(const std::string& text, T& out)
{
    uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value > std::numeric_limits<T>::max())
        return false;
    out = static_cast<T>(value);
    return true;
}

// A stored value the camera would refuse leaves that setting at its default.
template <typename T>
void keepIfAccepted(T& setting, T stored, T min, T max)
{
    if (min <= stored && stored <= max)
        setting = stored;
}

// The file's text, when it is a regular file of at most kMaxFileBytes. Opened without
// blocking, so that a FIFO or a device in its place cannot hang the open of a camera, and
// never through a symbolic link.
constexpr off_t kMaxFileBytes = 4096;

std::optional<std::string> readSmallRegularFile(int dir, const std::string& name)
{
    const Fd fd(::openat(dir, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kMaxFileBytes)
        return std::nullopt;
    std::string read;
    char buf[kMaxFileBytes + 1];
    ssize_t n = 0;
    while (read.size() <= static_cast<size_t>(kMaxFileBytes) &&
           ((n = ::read(fd.get(), buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)))
        if (n > 0)
            read.append(buf, static_cast<size_t>(n));
    if (n != 0 || read.size() > static_cast<size_t>(kMaxFileBytes))
        return std::nullopt;
    return read;
}

bool writeWhole(int fd, const std::string& body, bool durable)
{
    size_t done = 0;
    while (done < body.size()) {
        const ssize_t n = ::write(fd, body.data() + done, body.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return !durable || ::fsync(fd) == 0;
}

// Temporary names: "<file>.tmp.<random>". A save holds a lock on its temporary file for
// as long as it runs (flock: it belongs to the open file, so it ends with the process,
// however it ends); a later save takes a temporary name whose lock it can take for one a
// killed save left behind, whichever process or PID namespace that save ran in.
const std::string kTemporaryMark = ".tmp.";

std::string freshTemporaryName(const std::string& file)
{
    static thread_local std::mt19937_64 random{std::random_device{}()};
    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string name = file + kTemporaryMark;
    for (int i = 0; i < 8; ++i)
        name += kDigits[random() % (sizeof kDigits - 1)];
    return name;
}

bool isTemporaryOf(const std::string& name, const std::string& file)
{
    const std::string prefix = file + kTemporaryMark;
    return name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0;
}

// Whether a temporary name is one no running save holds: a file whose lock can be taken,
// or no regular file at all (a link, which no save makes). It is then removed while the
// lock is held, so a save that made it just now and locks it after finds it gone.
void removeIfLeftOver(int dir, const char* name)
{
    const Fd fd(::openat(dir, name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (!fd) {
        if (errno == ELOOP)
            ::unlinkat(dir, name, 0);  // the link goes, never what it points to
        return;
    }
    if (::fstat(fd.get(), &info) != 0 || (S_ISREG(info.st_mode) && ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0))
        return;
    ::unlinkat(dir, name, 0);
}

// Removes the temporary names of `file` that killed saves left behind.
void removeLeftoverTemporaries(int dir, const std::string& file)
{
    const int listed = ::dup(dir);
    DIR* entries = listed < 0 ? nullptr : ::fdopendir(listed);
    if (!entries) {
        if (listed >= 0)
            ::close(listed);
        return;
    }
    std::vector<std::string> temporaries;
    while (const dirent* entry = ::readdir(entries))
        if (isTemporaryOf(entry->d_name, file))
            temporaries.emplace_back(entry->d_name);
    ::closedir(entries);
    for (const std::string& name : temporaries)
        removeIfLeftOver(dir, name.c_str());
}

// A temporary file, whole, under its name, and locked for as long as `fd` is open.
struct Temporary {
    std::string name;
    Fd fd;
};

// Whether `name` in the folder is still the file open as `fd`: a save that lost the race
// with another's removal (between its create and its lock) makes a new one.
bool nameIsStillTheFile(int dir, const std::string& name, int fd)
{
    struct stat named {}, open {};
    return ::fstatat(dir, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && ::fstat(fd, &open) == 0 &&
           named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

// Writes `body` to a new file in the folder under a fresh temporary name. The file is made
// without a name (O_TMPFILE), locked, and linked once it is whole, so no name planted in
// the folder is ever opened; where the file system has no unnamed files, it is created
// under a fresh name that must not exist yet (O_EXCL), which no link satisfies.
std::optional<Temporary> writeTemporary(int dir, const std::string& file, const std::string& body, bool durable)
{
    constexpr int kAttempts = 16;
    if (Fd unnamed(::openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600)); unnamed) {
        if (::flock(unnamed.get(), LOCK_EX) != 0 || !writeWhole(unnamed.get(), body, durable))
            return std::nullopt;
        const std::string self = "/proc/self/fd/" + std::to_string(unnamed.get());
        for (int attempt = 0; attempt < kAttempts; ++attempt) {
            std::string name = freshTemporaryName(file);
            if (::linkat(AT_FDCWD, self.c_str(), dir, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
                return Temporary{std::move(name), std::move(unnamed)};
            if (errno != EEXIST)
                break;  // no /proc: a named file below
        }
    }
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        std::string name = freshTemporaryName(file);
        Fd named(::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!named) {
            if (errno == EEXIST)
                continue;
            return std::nullopt;
        }
        if (::flock(named.get(), LOCK_EX) != 0 || !nameIsStillTheFile(dir, name, named.get()))
            continue;
        if (!writeWhole(named.get(), body, durable)) {
            ::unlinkat(dir, name.c_str(), 0);
            return std::nullopt;
        }
        return Temporary{std::move(name), std::move(named)};
    }
    return std::nullopt;
}

std::string settingsText(const Settings& s)
{
    std::ostringstream text;
    text << "mode=" << unsigned(s.mode) << "\ninttime=" << s.intTime << "\nadcconfig=" << s.adcConfig
         << "\ngain=" << s.gain << "\noffset=" << s.offset << "\n";
    return text.str();
}

using Values = std::map<std::string, std::string>;

// The "name=value" lines of a small regular file in the folder at `path`; nothing when
// the folder is not the user's own or a line is not of that form.
std::optional<Values> readValues(const std::optional<std::string>& path, const std::string& file)
{
    if (!path)
        return std::nullopt;
    const Fd dir = openOwnFolder(*path, false);
    if (!dir)
        return std::nullopt;
    const auto text = readSmallRegularFile(dir.get(), file);
    if (!text)
        return std::nullopt;
    Values values;
    std::istringstream in(*text);
    std::string line;
    while (std::getline(in, line)) {
        const size_t eq = line.find('=');
        if (eq == std::string::npos)
            return std::nullopt;
        values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
}

// The settings among `values`, each held to what its setter accepts.
std::optional<Settings> settingsIn(Values& values)
{
    Settings stored;
    if (!parseNumber(values["mode"], stored.mode) || !parseNumber(values["inttime"], stored.intTime) ||
        !parseNumber(values["adcconfig"], stored.adcConfig) || !parseNumber(values["gain"], stored.gain) ||
        !parseNumber(values["offset"], stored.offset))
        return std::nullopt;
    Settings s;
    keepIfAccepted(s.mode, stored.mode, uint8_t{0}, kMaxMode);
    keepIfAccepted(s.intTime, stored.intTime, kMinIntTime, std::numeric_limits<uint32_t>::max());
    s.adcConfig = stored.adcConfig;  // every configuration word is accepted
    keepIfAccepted(s.gain, stored.gain, uint16_t{0}, kMaxGain);
    keepIfAccepted(s.offset, stored.offset, uint16_t{0}, kMaxOffsetWord);
    return s;
}

// `body` as the file's whole new content in the folder at `path` (made where missing).
bool replaceFile(const std::optional<std::string>& path, const std::string& file, const std::string& body,
                 bool durable)
{
    if (!path)
        return false;
    const Fd dir = openOwnFolder(*path, true);
    if (!dir)
        return false;
    removeLeftoverTemporaries(dir.get(), file);
    const auto temporary = writeTemporary(dir.get(), file, body, durable);
    if (!temporary)
        return false;
    // The rename replaces whatever name stands there (a planted link included) and never
    // writes through it: the file is the old one or the new one, whole. The temporary
    // stays locked until then.
    if (::renameat(dir.get(), temporary->name.c_str(), dir.get(), file.c_str()) != 0) {
        ::unlinkat(dir.get(), temporary->name.c_str(), 0);
        return false;
    }
    if (durable)
        ::fsync(dir.get());
    return true;
}

std::string powerFileFor(const std::string& serial)
{
    const std::string name = fileNameFor(serial);
    return name.substr(0, name.size() - std::string(".conf").size()) + ".power";
}

constexpr char kHexDigits[] = "0123456789abcdef";

std::string hexOf(const std::array<uint8_t, 256>& bytes)
{
    std::string text;
    for (uint8_t b : bytes)
        text += {kHexDigits[b >> 4], kHexDigits[b & 15]};
    return text;
}

bool bytesOfHex(const std::string& text, std::array<uint8_t, 256>& bytes)
{
    if (text.size() != 2 * bytes.size())
        return false;
    for (size_t i = 0; i < bytes.size(); ++i) {
        const auto high = std::string_view(kHexDigits).find(text[2 * i]);
        const auto low = std::string_view(kHexDigits).find(text[2 * i + 1]);
        if (high == std::string_view::npos || low == std::string_view::npos)
            return false;
        bytes[i] = static_cast<uint8_t>(high << 4 | low);
    }
    return true;
}

std::optional<std::string> homeOfTheUser()
{
    if (const char* home = std::getenv("HOME"); home && *home == '/')
        return home;
    // No usable HOME (a service, `env -i`): the password database says where the home is.
    std::vector<char> buffer(16384);
    passwd entry {};
    passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] == '/')
        return std::string(found->pw_dir);
    return std::nullopt;
}

}  // namespace

std::optional<std::string> settingsDirectory()
{
    if (const char* dir = std::getenv("VEXLO_SIMCAM_STATE_DIR"); dir && *dir)
        return dir;
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state == '/')
        return std::string(state) + "/vexlopi-simcam";
    if (const auto home = homeOfTheUser())
        return *home + "/.local/state/vexlopi-simcam";
    return std::nullopt;
}

std::optional<Settings> loadSettings(const std::string& serial)
{
    auto values = readValues(settingsDirectory(), fileNameFor(serial));
    if (!values || values->size() != 5)
        return std::nullopt;
    return settingsIn(*values);
}

bool saveSettings(const std::string& serial, const Settings& s)
{
    return replaceFile(settingsDirectory(), fileNameFor(serial), settingsText(s), true);
}

std::string runtimeDirectory()
{
    if (const char* dir = std::getenv("VEXLO_SIMCAM_RUNTIME_DIR"); dir && *dir)
        return dir;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/')
        return std::string(runtime) + "/vexlopi-simcam";
    return "/tmp/vexlopi-simcam-" + std::to_string(::geteuid());
}

std::optional<PowerState> loadPowerState(const std::string& serial)
{
    auto values = readValues(runtimeDirectory(), powerFileFor(serial));
    if (!values || values->size() != 10)
        return std::nullopt;
    PowerState p;
    const auto settings = settingsIn(*values);
    if (!settings || !parseNumber((*values)["state"], p.state) || !parseNumber((*values)["i2cfreq"], p.i2cFreq) ||
        !parseNumber((*values)["i2cpointer"], p.i2cPointer) || !parseNumber((*values)["i2cstatus"], p.i2cStatus) ||
        !bytesOfHex((*values)["i2cmemory"], p.i2cMemory))
        return std::nullopt;
    p.settings = *settings;
    p.state &= 1;
    p.i2cFreq = p.i2cFreq <= 1 ? p.i2cFreq : 0;
    return p;
}

bool savePowerState(const std::string& serial, const PowerState& p)
{
    std::ostringstream text;
    text << settingsText(p.settings) << "state=" << unsigned(p.state) << "\ni2cfreq=" << unsigned(p.i2cFreq)
         << "\ni2cpointer=" << unsigned(p.i2cPointer) << "\ni2cstatus=" << unsigned(p.i2cStatus)
         << "\ni2cmemory=" << hexOf(p.i2cMemory) << "\n";
    return replaceFile(runtimeDirectory(), powerFileFor(serial), text.str(), false);
}

void forgetPowerState(const std::string& serial)
{
    if (const Fd dir = openOwnFolder(runtimeDirectory(), false))
        ::unlinkat(dir.get(), powerFileFor(serial).c_str(), 0);
}

int claimCamera(const std::string& serial)
{
    // A runtime folder another user owns or can change could hand out or take away the
    // lock: the camera is not claimed through it, and not opened either.
    const Fd dir = openOwnFolder(runtimeDirectory(), true);
    if (!dir)
        return kFolderRefused;
    const std::string name = powerFileFor(serial);
    const std::string lockName = name.substr(0, name.size() - std::string(".power").size()) + ".lock";
    Fd lock(::openat(dir.get(), lockName.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
    struct stat info {};
    if (!lock || ::fstat(lock.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return kNoClaim;
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0)
        return errno == EWOULDBLOCK ? kCameraBusy : kNoClaim;
    // The Fd closes its own copy; the lock stays with the file, and no program this one
    // starts inherits it.
    return ::fcntl(lock.get(), F_DUPFD_CLOEXEC, 0);
}

}  // namespace simcam
