#include "core/user_presets.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

#include "core/lv2_presets.h"
#include "core/utf8.h"

namespace {

constexpr size_t MAX_FILE = 65536;
// File names stay well under the 255 bytes most file systems allow, with room
// for a " (n)" to tell apart names that the cut makes equal, the extension and
// the temporary file's dot and random tail.
constexpr size_t MAX_STEM = 180;
constexpr size_t MAX_DESCRIPTION = 1000;
constexpr size_t MAX_FEATURE = 64;
// File systems keep modification times in steps of up to 2 s (FAT): a folder
// changed less than that before it was listed may change again without its time
// moving, so it is listed again.
constexpr time_t SETTLED_S = 2;
// Files being written start so; one an hour old was left by a save that never finished.
constexpr const char* TEMP_PREFIX = ".zrpreset-tmp-";
constexpr time_t STALE_S = 3600;

// A path as it may appear in a message: the host shows it, so it must be valid text.
std::string shown(const std::string& path) { return validUtf8(path); }

// A name as a file name: path separators and leading dots would put it
// elsewhere or hide it; the length is kept within what file systems take.
std::string fileStemOf(const std::string& name) {
    std::string f;
    for (char c : name) f += (c == '/' || c == '\\') ? '-' : c;
    const size_t dots = f.find_first_not_of('.');
    f.erase(0, dots == std::string::npos ? f.size() : dots);
    f.resize(utf8Cut(f, MAX_STEM));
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

bool endsWithExtension(const std::string& f) {
    static const std::string ext = std::string(".") + USER_PRESET_EXTENSION;
    return f.size() > ext.size() && f.compare(f.size() - ext.size(), ext.size(), ext) == 0;
}

bool sameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// A file read whole through an open descriptor; st is what fstat said of it.
bool readFd(int fd, const std::string& path, struct stat& st, std::string& text, int& osError, std::string& error) {
    if (fstat(fd, &st) != 0) {
        osError = errno;
        error = "cannot read " + shown(path) + ": " + std::strerror(osError);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        error = shown(path) + " is not a preset file but a folder, pipe or device";
        return false;
    }
    if (st.st_size > off_t(MAX_FILE)) {
        error = shown(path) + " is larger than 64 KiB: not a Zorava Reverb preset";
        return false;
    }
    // Read in one call where the size holds; a file that grows meanwhile is still cut off past the limit.
    text.resize(MAX_FILE + 1);
    size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = read(fd, text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            osError = errno;
            error = "cannot read " + shown(path) + ": " + std::strerror(osError);
            return false;
        }
        if (n == 0) break;
        got += size_t(n);
    }
    if (got > MAX_FILE) {
        error = shown(path) + " is larger than 64 KiB: not a Zorava Reverb preset";
        return false;
    }
    text.resize(got);
    return true;
}

// The file `name` in the folder open as dirFd (AT_FDCWD with a whole path).
bool readAt(int dirFd, const char* name, const std::string& path, UserPreset& out, struct stat& st, int& osError,
            std::string& error) {
    osError = 0;
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer, forever.
    const int fd = openat(dirFd, name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        osError = errno;
        error = "cannot open " + shown(path) + ": " + std::strerror(osError);
        return false;
    }
    std::string text;
    const bool ok = readFd(fd, path, st, text, osError, error);
    close(fd);
    if (!ok) return false;
    out.text = PresetText();
    const bool lv2 = path.size() > 4 && path.compare(path.size() - 4, 4, ".ttl") == 0;
    bool parsed = false;
    try {  // nothing a file holds may end the host
        parsed = lv2 ? parseLv2Preset(text, out.text, error) : parsePresetText(text, out.text, error);
    } catch (...) {
        error = "not a Zorava Reverb preset";
    }
    if (!parsed) {
        error = shown(path) + " is " + error;
        return false;
    }
    if (out.text.name.empty()) {
        std::string file = path.substr(path.rfind('/') + 1);
        out.text.name = cleanLine(file.substr(0, file.rfind('.')), MAX_NAME_BYTES);
        if (out.text.name.empty()) out.text.name = "Untitled";
        out.text.state.name = out.text.name;
    }
    out.text.description = cleanLine(out.text.description, MAX_DESCRIPTION);
    std::vector<std::string> features;
    for (const std::string& f : out.text.features)
        if (std::string c = cleanLine(f, MAX_FEATURE); !c.empty()) features.push_back(std::move(c));
    out.text.features = std::move(features);
    out.path = path;
    return true;
}

// What the folder held when it was last listed.
struct Listed {
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{}, ctime{};
    bool ok = false;  // a preset, or a file that is not one (kept so it is not read again)
    UserPreset preset;
};

struct Cache {
    std::mutex mutex;
    std::string dir;
    dev_t dev = 0;
    ino_t ino = 0;
    timespec mtime{};
    bool settled = false;  // the folder's time can be trusted to move with its next change
    std::map<std::string, Listed> files;
    std::vector<UserPreset> sorted;
};

Cache& cache() {
    static Cache c;
    return c;
}

void listInto(Cache& c, const std::string& dir, int dirFd) {
    DIR* d = fdopendir(dirFd);
    if (!d) {
        close(dirFd);
        c.files.clear();
        return;
    }
    std::map<std::string, Listed> next;
    const time_t now = time(nullptr);
    while (dirent* e = readdir(d)) {
        const std::string f = e->d_name;
        if (f.rfind(TEMP_PREFIX, 0) == 0) {
            struct stat st {};
            if (fstatat(dirFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
                st.st_mtime + STALE_S < now)
                unlinkat(dirFd, e->d_name, 0);
            continue;
        }
        if (!endsWithExtension(f)) continue;
        struct stat st {};
        // A name's own stat never blocks; only regular files are opened.
        if (fstatat(dirFd, e->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
        auto old = c.files.find(f);
        if (old != c.files.end() && old->second.ino == st.st_ino && old->second.size == st.st_size &&
            sameTime(old->second.mtime, st.st_mtim) && sameTime(old->second.ctime, st.st_ctim)) {
            next.emplace(f, std::move(old->second));
            continue;
        }
        Listed l;
        int osError;
        std::string error;
        l.ok = readAt(dirFd, e->d_name, dir + "/" + f, l.preset, st, osError, error);
        l.ino = st.st_ino;
        l.size = st.st_size;
        l.mtime = st.st_mtim;
        l.ctime = st.st_ctim;
        next.emplace(f, std::move(l));
    }
    closedir(d);
    c.files = std::move(next);
}

void forget() {
    Cache& c = cache();
    std::lock_guard<std::mutex> lock(c.mutex);
    c.settled = false;
}

std::string presetText(const double* values, const std::string& name, const std::string& from) {
    return "name=" + name + "\ndescription=Saved from " + (from.empty() ? std::string("the editor") : from) + "\n" +
           stateText(values, "", false);
}

bool writeAll(int fd, const std::string& text) {
    size_t pos = 0;
    while (pos < text.size()) {
        const ssize_t w = write(fd, text.data() + pos, text.size() - pos);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            if (w == 0) errno = EIO;
            return false;
        }
        pos += size_t(w);
    }
    return true;
}

// The file name for the k-th try at a stem: "Hall", "Hall (2)", ...
std::string candidate(const std::string& dir, const std::string& stem, int k) {
    return dir + "/" + stem + (k > 1 ? " (" + std::to_string(k) + ")" : std::string()) + "." +
           USER_PRESET_EXTENSION;
}

// Moves tmp to a name of its own without replacing anything; the path it got.
bool placeNew(const std::string& tmp, const std::string& dir, const std::string& stem, std::string& path,
              std::string& error) {
    for (int k = 1; k < 1000; ++k) {
        path = candidate(dir, stem, k);
        if (renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) return true;
        if (errno == EEXIST) continue;
        if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) break;
        // A file system without an exclusive rename: a new link fails as well on an existing name.
        if (link(tmp.c_str(), path.c_str()) == 0) {
            unlink(tmp.c_str());
            return true;
        }
        if (errno != EEXIST) break;
    }
    error = "cannot create " + shown(path) + ": " + std::strerror(errno);
    return false;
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
    struct stat st {};
    return readAt(AT_FDCWD, path.c_str(), path, out, st, osError, error);
}

namespace {

std::vector<UserPreset> listPresetFiles() {
    const std::string dir = userPresetDir();
    if (dir.empty()) return {};
    Cache& c = cache();
    std::lock_guard<std::mutex> lock(c.mutex);
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const int dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    struct stat ds {};
    if (dirFd < 0 || fstat(dirFd, &ds) != 0) {
        if (dirFd >= 0) close(dirFd);
        c.dir.clear();
        c.files.clear();
        c.sorted.clear();
        c.settled = false;
        return {};
    }
    if (c.settled && c.dir == dir && c.dev == ds.st_dev && c.ino == ds.st_ino && sameTime(c.mtime, ds.st_mtim)) {
        close(dirFd);
        return c.sorted;
    }
    if (c.dir != dir) c.files.clear();
    listInto(c, dir, dirFd);
    c.dir = dir;
    c.dev = ds.st_dev;
    c.ino = ds.st_ino;
    c.mtime = ds.st_mtim;
    c.settled = ds.st_mtim.tv_sec + SETTLED_S < now.tv_sec;
    c.sorted.clear();
    for (const auto& [file, l] : c.files)
        if (l.ok) c.sorted.push_back(l.preset);
    std::stable_sort(c.sorted.begin(), c.sorted.end(),
                     [](const UserPreset& a, const UserPreset& b) { return a.text.name < b.text.name; });
    return c.sorted;
}

bool isPresetFile(const std::string& path) { return endsWithExtension(path); }

}  // namespace

std::vector<UserPreset> listUserPresets() {
    std::vector<UserPreset> all = listPresetFiles();
    std::vector<UserPreset> lv2 = listLv2Presets();
    if (lv2.empty()) return all;
    all.insert(all.end(), std::make_move_iterator(lv2.begin()), std::make_move_iterator(lv2.end()));
    std::stable_sort(all.begin(), all.end(),
                     [](const UserPreset& a, const UserPreset& b) { return a.text.name < b.text.name; });
    return all;
}

std::string nextUserPresetName(const std::string& current) {
    // Room for " 9999" within the longest name.
    std::string base = cleanLine(baseOf(cleanLine(current, MAX_NAME_BYTES)), MAX_NAME_BYTES - 5);
    if (base.empty()) base = "User";
    std::set<std::string> taken;
    for (const UserPreset& u : listUserPresets()) taken.insert(u.text.name);
    for (int n = 1; n < 10000; ++n) {
        std::string name = base + " " + std::to_string(n);
        if (!taken.count(name)) return name;
    }
    return base;
}

SaveResult writeUserPreset(const double* values, const std::string& name, const std::string& from, bool replace,
                           std::string& savedName, std::string& error) {
    savedName = cleanLine(name, MAX_NAME_BYTES);
    if (savedName.empty()) {
        error = "a preset needs a name";
        return SaveResult::failed;
    }
    const std::string dir = userPresetDir();
    if (dir.empty()) {
        error = "no folder for user presets (neither XDG_DATA_HOME nor HOME is set)";
        return SaveResult::failed;
    }
    if (!makeDirs(dir)) {
        error = "cannot create " + shown(dir) + ": " + std::strerror(errno);
        return SaveResult::failed;
    }
    // A preset file of that name is written over; a host's LV2 preset of that
    // name goes once the file is saved, so that the name is not listed twice.
    std::string target;
    for (const UserPreset& u : listPresetFiles())
        if (u.text.name == savedName && isPresetFile(u.path)) target = u.path;
    std::vector<std::string> hostPresets;
    for (const UserPreset& u : listLv2Presets())
        if (u.text.name == savedName) hostPresets.push_back(u.path);
    if ((!target.empty() || !hostPresets.empty()) && !replace) return SaveResult::exists;

    const std::string stem = fileStemOf(savedName);
    // A hidden name that does not end in the extension: never listed, and removed by a later listing if left behind.
    std::string tmp = dir + "/" + TEMP_PREFIX + stem + ".XXXXXX";
    const int fd = mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) {
        error = "cannot create a file in " + shown(dir) + ": " + std::strerror(errno);
        return SaveResult::failed;
    }
    fchmod(fd, 0644);
    const bool written = writeAll(fd, presetText(values, savedName, cleanLine(from, MAX_NAME_BYTES))) && fsync(fd) == 0;
    const int writeErrno = errno;
    if (close(fd) != 0 || !written) {
        error = "cannot write " + shown(tmp) + ": " + std::strerror(written ? errno : writeErrno);
        unlink(tmp.c_str());
        return SaveResult::failed;
    }
    std::string path = target;
    if (!target.empty()) {
        if (rename(tmp.c_str(), target.c_str()) != 0) {
            error = "cannot replace " + shown(target) + ": " + std::strerror(errno);
            unlink(tmp.c_str());
            return SaveResult::failed;
        }
    } else if (!placeNew(tmp, dir, stem, path, error)) {
        unlink(tmp.c_str());
        return SaveResult::failed;
    }
    // The new name itself is on disk only once the folder is.
    if (const int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
        fsync(dfd);
        close(dfd);
    }
    forget();
    // The same preset for LV2 hosts' own preset lists; the preset file is saved either way.
    error.clear();
    if (!writeLv2Preset(values, savedName, error)) error = "not in LV2 hosts' lists: " + error;
    for (const std::string& p : hostPresets) {
        std::string why;
        if (!deleteHostLv2Preset(p, why)) error += (error.empty() ? "" : "; ") + ("the host's copy stays: " + why);
    }
    return SaveResult::saved;
}

bool deleteUserPreset(const std::string& path, std::string& error) {
    error.clear();
    if (path.size() > 4 && path.compare(path.size() - 4, 4, ".ttl") == 0) return deleteHostLv2Preset(path, error);
    const std::string dir = userPresetDir();
    // <user folder>/<file>.zrpreset, the file name with no folder in it.
    const std::string file = !dir.empty() && path.rfind(dir + "/", 0) == 0 ? path.substr(dir.size() + 1) : std::string();
    if (file.empty() || file.find('/') != std::string::npos || !endsWithExtension(file) ||
        file.rfind(TEMP_PREFIX, 0) == 0) {
        error = shown(path) + " is not a preset in " + shown(dir.empty() ? std::string("the user's folder") : dir);
        return false;
    }
    const int dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) {
        error = "cannot open " + shown(dir) + ": " + std::strerror(errno);
        return false;
    }
    // A link is removed itself, never what it points to; a pipe or folder is no preset.
    struct stat st {};
    const bool found = fstatat(dirFd, file.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (!found || !(S_ISREG(st.st_mode) || S_ISLNK(st.st_mode))) {
        error = found ? shown(path) + " is not a preset file"
                      : "cannot delete " + shown(path) + ": " + std::strerror(errno);
        close(dirFd);
        return false;
    }
    // Its name, for the LV2 copy; a file that cannot be read has none to remove.
    UserPreset preset;
    int osError;
    std::string why;
    const std::string name = readUserPreset(path, preset, osError, why) ? preset.text.name : std::string();
    if (unlinkat(dirFd, file.c_str(), 0) != 0) {
        error = "cannot delete " + shown(path) + ": " + std::strerror(errno);
        close(dirFd);
        return false;
    }
    fsync(dirFd);
    close(dirFd);
    forget();
    if (name.empty()) return true;
    // Another file of the same name keeps the copy, with its own values.
    for (const UserPreset& u : listPresetFiles())
        if (u.text.name == name) {
            if (!writeLv2Preset(u.text.state.values, name, why)) error = "the LV2 copy keeps the deleted values: " + why;
            return true;
        }
    if (!removeLv2Preset(name, why)) error = "the LV2 copy stays: " + why;
    return true;
}

bool deleteListedPreset(const std::string& name, const std::string& listedName, const std::string& path,
                        std::string& sentence) {
    if (listedName != name || path.empty()) {
        sentence = "Not deleted: " + name + " is no longer a user preset";
        return false;
    }
    std::string error;
    if (!deleteUserPreset(path, error)) {
        sentence = "Not deleted: " + error;
        return false;
    }
    sentence = "Deleted " + name + (error.empty() ? "" : " (" + error + ")");
    return true;
}

bool saveUserPreset(const double* values, const std::string& current, std::string& name, std::string& error) {
    for (int tries = 0; tries < 100; ++tries) {
        const std::string next = nextUserPresetName(current);
        switch (writeUserPreset(values, next, current, false, name, error)) {
        case SaveResult::saved:
            return true;
        case SaveResult::failed:
            return false;
        case SaveResult::exists:
            forget();  // another process took the name since the folder was listed
            break;
        }
    }
    error = "no free name for " + cleanLine(current, MAX_NAME_BYTES);
    return false;
}
