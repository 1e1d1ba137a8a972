#include "settingsstore.h"

#include <cerrno>
#include <fcntl.h>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <cctype>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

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
// blocking, so that a FIFO or a device in its place cannot hang the open of a camera.
constexpr off_t kMaxFileBytes = 4096;

std::optional<std::string> readSmallRegularFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat info {};
    std::optional<std::string> text;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= kMaxFileBytes) {
        std::string read;
        char buf[kMaxFileBytes + 1];
        ssize_t n = 0;
        while (read.size() <= static_cast<size_t>(kMaxFileBytes) &&
               ((n = ::read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)))
            if (n > 0)
                read.append(buf, static_cast<size_t>(n));
        if (n == 0 && read.size() <= static_cast<size_t>(kMaxFileBytes))
            text = std::move(read);
    }
    ::close(fd);
    return text;
}

}  // namespace

std::string settingsDirectory()
{
    if (const char* dir = std::getenv("VEXLO_SIMCAM_STATE_DIR"); dir && *dir)
        return dir;
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state == '/')
        return std::string(state) + "/vexlopi-simcam";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "/tmp") + "/.local/state/vexlopi-simcam";
}

std::optional<Settings> loadSettings(const std::string& serial)
{
    const auto text = readSmallRegularFile(settingsDirectory() + "/" + fileNameFor(serial));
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
    const std::string dir = settingsDirectory();
    if (!makeDirectories(dir))
        return false;
    const std::string path = dir + "/" + fileNameFor(serial);
    const std::string temp = path + ".tmp" + std::to_string(::getpid());
    std::ostringstream text;
    text << "mode=" << unsigned(s.mode) << "\ninttime=" << s.intTime << "\nadcconfig=" << s.adcConfig
         << "\ngain=" << s.gain << "\noffset=" << s.offset << "\n";
    const std::string body = text.str();
    FILE* f = std::fopen(temp.c_str(), "w");
    if (!f)
        return false;
    const bool written = std::fwrite(body.data(), 1, body.size(), f) == body.size() &&
                         std::fflush(f) == 0 && ::fsync(fileno(f)) == 0;
    if (std::fclose(f) != 0 || !written || std::rename(temp.c_str(), path.c_str()) != 0) {
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

}  // namespace simcam
