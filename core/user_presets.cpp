#include "core/user_presets.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t MAX_FILE = 65536;

// A name as a file name: path separators and leading dots would put it elsewhere.
std::string fileNameOf(const std::string& name) {
    std::string f;
    for (char c : name) f += (c == '/' || c == '\\') ? '-' : c;
    while (!f.empty() && f[0] == '.') f.erase(0, 1);
    return f.empty() ? "User" : f;
}

// "Vocal Plate 3" -> "Vocal Plate".
std::string baseOf(const std::string& name) {
    size_t end = name.size();
    while (end > 0 && name[end - 1] >= '0' && name[end - 1] <= '9') --end;
    if (end < name.size() && end > 1 && name[end - 1] == ' ') return name.substr(0, end - 1);
    return name.empty() ? "User" : name;
}

bool makeDirs(const std::string& path) {
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at < path.size() && path[at] != '/') continue;
        std::string part = path.substr(0, at);
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    return true;
}

}  // namespace

std::string userPresetDir() {
    const char* data = std::getenv("XDG_DATA_HOME");
    std::string base;
    // The XDG rules ignore a relative XDG_DATA_HOME.
    if (data && data[0] == '/') {
        base = data;
    } else if (const char* home = std::getenv("HOME"); home && home[0]) {
        base = std::string(home) + "/.local/share";
    } else {
        return {};
    }
    return base + "/zorava-reverb/presets";
}

bool readUserPreset(const std::string& path, UserPreset& out, int& osError, std::string& error) {
    osError = 0;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        osError = errno;
        error = "cannot open " + path + ": " + std::strerror(osError);
        return false;
    }
    struct stat st {};
    std::string text;
    bool ok = true;
    if (fstat(fd, &st) != 0) {
        osError = errno;
        error = "cannot read " + path + ": " + std::strerror(osError);
        ok = false;
    } else if (!S_ISREG(st.st_mode)) {
        error = path + " is not a preset file but a folder or device";
        ok = false;
    }
    char buf[4096];
    while (ok) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            osError = errno;
            error = "cannot read " + path + ": " + std::strerror(osError);
            ok = false;
        } else if (n == 0) {
            break;
        } else {
            text.append(buf, size_t(n));
            if (text.size() > MAX_FILE) {
                error = path + " is larger than 64 KiB: not a Zorava Reverb preset";
                ok = false;
            }
        }
    }
    close(fd);
    if (!ok) return false;
    out.text = PresetText();
    if (!parsePresetText(text, out.text, error)) {
        error = path + " is " + error;
        return false;
    }
    if (out.text.name.empty()) {
        std::string file = path.substr(path.rfind('/') + 1);
        out.text.name = file.substr(0, file.rfind('.'));
        out.text.state.name = out.text.name;
    }
    out.path = path;
    return true;
}

std::vector<UserPreset> listUserPresets() {
    std::vector<UserPreset> out;
    const std::string dir = userPresetDir();
    if (dir.empty()) return out;
    DIR* d = opendir(dir.c_str());
    if (!d) return out;
    const std::string ext = std::string(".") + USER_PRESET_EXTENSION;
    while (dirent* e = readdir(d)) {
        std::string f = e->d_name;
        if (f.size() <= ext.size() || f.compare(f.size() - ext.size(), ext.size(), ext) != 0) continue;
        UserPreset p;
        int osError;
        std::string error;
        if (readUserPreset(dir + "/" + f, p, osError, error)) out.push_back(std::move(p));
    }
    closedir(d);
    std::sort(out.begin(), out.end(),
              [](const UserPreset& a, const UserPreset& b) { return a.text.name < b.text.name; });
    return out;
}

bool saveUserPreset(const double* values, const std::string& current, std::string& name, std::string& error) {
    const std::string dir = userPresetDir();
    if (dir.empty()) {
        error = "no folder for user presets (neither XDG_DATA_HOME nor HOME is set)";
        return false;
    }
    if (!makeDirs(dir)) {
        error = "cannot create " + dir + ": " + std::strerror(errno);
        return false;
    }
    const std::string base = baseOf(current);
    for (int n = 1; n < 10000; ++n) {
        name = base + " " + std::to_string(n);
        const std::string path = dir + "/" + fileNameOf(name) + "." + USER_PRESET_EXTENSION;
        // O_EXCL: an existing file, even one made since the name was chosen, is never replaced.
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) {
            error = "cannot create " + path + ": " + std::strerror(errno);
            return false;
        }
        const std::string text = "name=" + name + "\ndescription=Saved from " +
                                 (current.empty() ? "the editor" : current) + "\n" + stateText(values, "", false);
        size_t pos = 0;
        while (pos < text.size()) {
            ssize_t w = write(fd, text.data() + pos, text.size() - pos);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) break;
            pos += size_t(w);
        }
        const bool written = pos == text.size();
        if (close(fd) != 0 || !written) {
            error = "cannot write " + path;
            unlink(path.c_str());
            return false;
        }
        return true;
    }
    error = "no free name for " + base;
    return false;
}
