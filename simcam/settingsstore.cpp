#include "settingsstore.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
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
    std::ifstream in(settingsDirectory() + "/" + fileNameFor(serial));
    if (!in)
        return std::nullopt;
    std::map<std::string, std::string> values;
    std::string line;
    while (std::getline(in, line)) {
        const size_t eq = line.find('=');
        if (eq == std::string::npos)
            return std::nullopt;
        values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    Settings s;
    if (values.size() != 5 || !parseNumber(values["mode"], s.mode) ||
        !parseNumber(values["inttime"], s.intTime) || !parseNumber(values["adcconfig"], s.adcConfig) ||
        !parseNumber(values["gain"], s.gain) || !parseNumber(values["offset"], s.offset))
        return std::nullopt;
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
