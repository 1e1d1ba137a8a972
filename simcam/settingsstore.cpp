#include "settingsstore.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <map>
#include <pwd.h>
#include <random>
#include <sstream>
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

bool makeDirectories(const std::string& path)
{
    for (size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos == path.size() || path[pos] == '/') {
            const std::string part = path.substr(0, pos);
            if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
                return false;
        }
    }
    return true;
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
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_;
};

// The folder, opened, only when it is the user's own: owned by the user and writable by
// no one else. Another user who created it first, or may write into it, could plant names
// there; everything after this works relative to the opened folder.
Fd openOwnFolder(const std::string& path)
{
    Fd dir(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat info {};
    if (!dir || ::fstat(dir.get(), &info) != 0 || info.st_uid != ::geteuid() ||
        (info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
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

bool writeWhole(int fd, const std::string& body)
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
    return ::fsync(fd) == 0;
}

// Temporary names: "<file>.tmp<pid>.<random>". The process id lets a later save tell the
// names of a save that was killed (its process is gone) from those of one still running.
const std::string kTemporaryMark = ".tmp";

std::string freshTemporaryName(const std::string& file)
{
    static thread_local std::mt19937_64 random{std::random_device{}()};
    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string name = file + kTemporaryMark + std::to_string(::getpid()) + ".";
    for (int i = 0; i < 8; ++i)
        name += kDigits[random() % (sizeof kDigits - 1)];
    return name;
}

// The process that owns a temporary name, or 0 when it is no temporary name of `file`.
pid_t temporaryNameOwner(const std::string& name, const std::string& file)
{
    const std::string prefix = file + kTemporaryMark;
    if (name.compare(0, prefix.size(), prefix) != 0)
        return 0;
    const char* first = name.data() + prefix.size();
    const char* last = name.data() + name.size();
    pid_t pid = 0;
    const auto [end, ec] = std::from_chars(first, last, pid);
    if (ec != std::errc() || end == first || pid <= 0 || (end != last && *end != '.'))
        return 0;
    return pid;
}

// Removes the temporary names of `file` whose saves were killed before their rename.
void removeTemporariesOfEndedSaves(int dir, const std::string& file)
{
    const int listed = ::dup(dir);
    DIR* entries = listed < 0 ? nullptr : ::fdopendir(listed);
    if (!entries) {
        if (listed >= 0)
            ::close(listed);
        return;
    }
    std::vector<std::string> ended;
    while (const dirent* entry = ::readdir(entries)) {
        const pid_t owner = temporaryNameOwner(entry->d_name, file);
        if (owner > 0 && ::kill(owner, 0) != 0 && errno == ESRCH)
            ended.emplace_back(entry->d_name);
    }
    ::closedir(entries);
    for (const std::string& name : ended)
        ::unlinkat(dir, name.c_str(), 0);  // the name goes, never what a link points to
}

// Writes `body` to a new file in the folder under a fresh temporary name and returns that
// name. The file is made without a name (O_TMPFILE) and linked once it is whole, so no name
// planted in the folder is ever opened; where the file system has no unnamed files, it is
// created under a fresh name that must not exist yet (O_EXCL), which no link satisfies.
std::optional<std::string> writeTemporary(int dir, const std::string& file, const std::string& body)
{
    constexpr int kAttempts = 16;
    if (const Fd unnamed(::openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600)); unnamed) {
        if (!writeWhole(unnamed.get(), body))
            return std::nullopt;
        const std::string self = "/proc/self/fd/" + std::to_string(unnamed.get());
        for (int attempt = 0; attempt < kAttempts; ++attempt) {
            std::string name = freshTemporaryName(file);
            if (::linkat(AT_FDCWD, self.c_str(), dir, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
                return name;
            if (errno != EEXIST)
                break;  // no /proc: a named file below
        }
    }
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        std::string name = freshTemporaryName(file);
        const Fd named(::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!named) {
            if (errno == EEXIST)
                continue;
            return std::nullopt;
        }
        if (!writeWhole(named.get(), body)) {
            ::unlinkat(dir, name.c_str(), 0);
            return std::nullopt;
        }
        return name;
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
    const auto path = settingsDirectory();
    if (!path)
        return std::nullopt;
    const Fd dir = openOwnFolder(*path);
    if (!dir)
        return std::nullopt;
    const auto text = readSmallRegularFile(dir.get(), fileNameFor(serial));
    if (!text)
        return std::nullopt;
    std::map<std::string, std::string> values;
    std::istringstream in(*text);
    std::string line;
    while (std::getline(in, line)) {
        const size_t eq = line.find('=');
        if (eq == std::string::npos)
            return std::nullopt;
        values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    Settings stored;
    if (values.size() != 5 || !parseNumber(values["mode"], stored.mode) ||
        !parseNumber(values["inttime"], stored.intTime) || !parseNumber(values["adcconfig"], stored.adcConfig) ||
        !parseNumber(values["gain"], stored.gain) || !parseNumber(values["offset"], stored.offset))
        return std::nullopt;
    Settings s;
    keepIfAccepted(s.mode, stored.mode, uint8_t{0}, kMaxMode);
    keepIfAccepted(s.intTime, stored.intTime, kMinIntTime, std::numeric_limits<uint32_t>::max());
    s.adcConfig = stored.adcConfig;  // every configuration word is accepted
    keepIfAccepted(s.gain, stored.gain, uint16_t{0}, kMaxGain);
    keepIfAccepted(s.offset, stored.offset, uint16_t{0}, kMaxOffsetWord);
    return s;
}

bool saveSettings(const std::string& serial, const Settings& s)
{
    const auto path = settingsDirectory();
    if (!path || !makeDirectories(*path))
        return false;
    const Fd dir = openOwnFolder(*path);
    if (!dir)
        return false;
    const std::string file = fileNameFor(serial);
    removeTemporariesOfEndedSaves(dir.get(), file);
    const auto temporary = writeTemporary(dir.get(), file, settingsText(s));
    if (!temporary)
        return false;
    // The rename replaces whatever name stands there (a planted link included) and never
    // writes through it: the file is the old one or the new one, whole.
    if (::renameat(dir.get(), temporary->c_str(), dir.get(), file.c_str()) != 0) {
        ::unlinkat(dir.get(), temporary->c_str(), 0);
        return false;
    }
    ::fsync(dir.get());
    return true;
}

}  // namespace simcam
