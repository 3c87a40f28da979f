#include "shell/presets.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/bank.h"

namespace zorpreset {

namespace {

constexpr size_t MAX_FILE = 65536;
std::vector<Preset> parseBank() {
    std::vector<Preset> out;
    for (const BankPreset& b : factoryBank()) {
        Preset p;
        p.key = b.key;
        p.name = b.text.name;
        p.description = b.text.description;
        p.features = b.text.features;
        p.state = b.text.state;
        out.push_back(std::move(p));
    }
    return out;
}

const clap_host_preset_load* hostPresetLoad(const Plugin* pl) {
    const clap_host* h = pl->host;
    if (!h || !h->get_extension) return nullptr;
    for (const char* id : {CLAP_EXT_PRESET_LOAD, "clap.preset-load/2", CLAP_EXT_PRESET_LOAD_COMPAT})
        if (const void* e = h->get_extension(h, id)) return static_cast<const clap_host_preset_load*>(e);
    return nullptr;
}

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

bool parse(const std::string& text, Preset& out, std::string& error) {
    PresetText t;
    if (!parsePresetText(text, t, error)) return false;
    out.name = std::move(t.name);
    out.description = std::move(t.description);
    out.features = std::move(t.features);
    out.state = std::move(t.state);
    return true;
}

const std::vector<Preset>& bank() {
    static const std::vector<Preset> presets = parseBank();
    return presets;
}

const Preset* findBank(const char* key) {
    if (!key) return nullptr;
    for (const Preset& p : bank())
        if (p.key == key) return &p;
    return nullptr;
}

std::string userDir() {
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

bool readFile(const std::string& path, Preset& out, int& osError, std::string& error) {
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
    if (!parse(text, out, error)) {
        error = path + " is " + error;
        return false;
    }
    if (out.name.empty()) {
        std::string file = path.substr(path.rfind('/') + 1);
        out.name = file.substr(0, file.rfind('.'));
        out.state.name = out.name;
    }
    out.path = path;
    out.key.clear();
    return true;
}

std::vector<Preset> userPresets() {
    std::vector<Preset> out;
    const std::string dir = userDir();
    if (dir.empty()) return out;
    DIR* d = opendir(dir.c_str());
    if (!d) return out;
    const std::string ext = std::string(".") + EXTENSION;
    while (dirent* e = readdir(d)) {
        std::string f = e->d_name;
        if (f.size() <= ext.size() || f.compare(f.size() - ext.size(), ext.size(), ext) != 0) continue;
        Preset p;
        int osError;
        std::string error;
        if (readFile(dir + "/" + f, p, osError, error)) out.push_back(std::move(p));
    }
    closedir(d);
    std::sort(out.begin(), out.end(), [](const Preset& a, const Preset& b) { return a.name < b.name; });
    return out;
}

void apply(Plugin* pl, const Preset& p) {
    StateText st = p.state;
    st.name = p.name;
    st.edited = false;
    applyStateText(pl, st);
}

void tellLoaded(Plugin* pl, uint32_t kind, const char* location, const char* key) {
    const clap_host_preset_load* h = hostPresetLoad(pl);
    if (h && h->loaded) h->loaded(pl->host, kind, location, key);
}

void tellError(Plugin* pl, uint32_t kind, const char* location, const char* key, int32_t osError,
               const std::string& message) {
    const clap_host_preset_load* h = hostPresetLoad(pl);
    if (h && h->on_error) h->on_error(pl->host, kind, location, key, osError, message.c_str());
}

bool saveUser(Plugin* pl, std::string& name, std::string& error) {
    const std::string dir = userDir();
    if (dir.empty()) {
        error = "no folder for user presets (neither XDG_DATA_HOME nor HOME is set)";
        return false;
    }
    if (!makeDirs(dir)) {
        error = "cannot create " + dir + ": " + std::strerror(errno);
        return false;
    }
    const std::string base = baseOf(pl->presetName);
    for (int n = 1; n < 10000; ++n) {
        name = base + " " + std::to_string(n);
        const std::string path = dir + "/" + fileNameOf(name) + "." + EXTENSION;
        // O_EXCL: an existing file, even one made since the name was chosen, is never replaced.
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) {
            error = "cannot create " + path + ": " + std::strerror(errno);
            return false;
        }
        Preset p;
        p.name = name;
        for (int i = 0; i < NPARAMS; ++i) p.state.values[i] = pl->params[i].load();
        const std::string old = pl->presetName;
        pl->presetName.clear();
        std::string text = "name=" + name + "\ndescription=Saved from " + (old.empty() ? "the editor" : old) +
                           "\n" + stateText(pl);
        pl->presetName = old;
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
        pl->presetName = name;
        for (int i = 0; i < NPARAMS; ++i) pl->presetValues[i] = p.state.values[i];
        pl->presetEdited = false;
        return true;
    }
    error = "no free name for " + base;
    return false;
}

}  // namespace zorpreset
