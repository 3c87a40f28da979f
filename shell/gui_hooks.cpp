// The editor's callbacks into the instance (values, gestures, the status line,
// the tone curves and the preset bar) and the status strings they read. The
// preset list is the factory bank followed by the user's files, listed again
// when their folder has changed.
#include "shell/gui_hooks.h"

#include <mutex>
#include <string>

#include "editor/gui.h"
#include "editor/lower.h"
#include "editor/status_line.h"
#include "shell/presets.h"

namespace {

// Bank entries come first, so their indices do not shift when user files come or go.
std::vector<zorpreset::Preset> everyPreset() {
    std::vector<zorpreset::Preset> all = zorpreset::bank();
    for (zorpreset::Preset& p : zorpreset::userPresets()) all.push_back(std::move(p));
    return all;
}

// Loads entry i of the list as a host's load would, and tells the host.
std::string load(Plugin* pl, const std::vector<zorpreset::Preset>& all, size_t i) {
    // Also catches a negative index from presetLoad, which the cast to size_t turns into a huge
    // value. An empty result means there is nothing to report.
    if (i >= all.size()) return {};
    const zorpreset::Preset& p = all[i];
    // An empty path marks a bank entry, which the host is told of by key; a user preset is named
    // by its file path instead.
    if (p.path.empty()) {
        zorpreset::apply(pl, p);
        zorpreset::tellLoaded(pl, CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, p.key.c_str());
        return {};
    }
    // The file may have changed since the list was read.
    zorpreset::Preset fresh;
    int osError;
    std::string error;
    // Reading comes before apply, so a file that fails to load leaves the current values alone and
    // only the sentence goes back.
    if (!zorpreset::readFile(p.path, fresh, osError, error)) return "Not loaded: " + error;
    zorpreset::apply(pl, fresh);
    zorpreset::tellLoaded(pl, CLAP_PRESET_DISCOVERY_LOCATION_FILE, p.path.c_str(), nullptr);
    return {};
}

// The callbacks capture pl as a bare pointer, so the instance must outlive the editor; dropGui
// deletes the editor first.
void bindPresetCallbacks(Plugin* pl, zorgui::Gui& g) {
    g.presetLabel = [pl] {
        if (pl->presetName.empty()) return std::string();
        return pl->presetName + (presetChanged(pl) ? " *" : "");
    };
    g.presetList = [] {
        std::vector<zorgui::Gui::PresetItem> items;
        // A bank item carries its first value rounded to the nearest integer (1.0 becomes 1); a
        // user file carries 6.
        for (const zorpreset::Preset& p : everyPreset())
            items.push_back({p.name, p.path.empty() ? static_cast<int>(p.state.values[0] + 0.5) : 6});
        return items;
    };
    g.presetLoad = [pl](int i) { return load(pl, everyPreset(), static_cast<size_t>(i)); };
    g.presetStep = [pl](int dir) {
        const std::vector<zorpreset::Preset> all = everyPreset();
        if (all.empty()) return;
        const long n = static_cast<long>(all.size());
        long at = -1;
        for (long i = 0; i < n; ++i)
            if (all[size_t(i)].name == pl->presetName) {
                at = i;
                break;
            }
        // An unknown name starts at the first entry going forward and at the last going back.
        // Otherwise the step wraps; adding n keeps the remainder from going negative: with n = 5,
        // at = 0 and dir = -1, (-1 + 5) % 5 gives 4.
        long next = at < 0 ? (dir > 0 ? 0 : n - 1) : ((at + dir) % n + n) % n;
        load(pl, all, size_t(next));
    };
    g.presetDelete = [](int i, const std::string& name, std::string& sentence) {
        const std::vector<zorpreset::Preset> all = everyPreset();
        // The list may have changed since the editor showed it, so the name it passed goes along
        // with the name and path now at that index, both empty when the index is out of range.
        const bool listed = i >= 0 && size_t(i) < all.size();
        return deleteListedPreset(name, listed ? all[size_t(i)].name : std::string(),
                                  listed ? all[size_t(i)].path : std::string(), sentence);
    };
    g.presetSaveName = [pl] { return nextUserPresetName(pl->presetName); };
    g.presetSave = [pl](const std::string& name, bool replace, std::string& sentence) {
        std::string saved, error;
        switch (zorpreset::saveUser(pl, name, replace, saved, error)) {
        case SaveResult::saved:
            // A save can succeed and still carry a message, which is then added in brackets.
            sentence = "Saved as " + saved + (error.empty() ? "" : " (" + error + ")");
            return zorgui::Gui::SaveAnswer::saved;
        case SaveResult::exists:
            return zorgui::Gui::SaveAnswer::exists;
        default:
            sentence = "Not saved: " + error;
            return zorgui::Gui::SaveAnswer::failed;
        }
    };
}

}  // namespace

void bindCallbacks(Plugin* pl, zorgui::Gui& g) {
    g.get = [pl](int i) { return pl->params[i].load(); };
    g.set = [pl](int i, double v) { guiSetParam(pl, i, v); };
    g.status = [pl] {
        // Copies the string under the lock, since updateStatus rewrites it. The mutex is
        // recursive, so a call made while tick holds it does not deadlock.
        std::lock_guard<std::recursive_mutex> lock(pl->guiMutex);
        return pl->statusLine;
    };
    g.gesture = [pl](int i, bool begin) { guiGesture(pl, i, begin); };
    bindPresetCallbacks(pl, g);
}

// Takes no lock itself: the caller must hold guiMutex, as tick does. The load and idle values are
// read through atomics.
void updateStatus(Plugin& pl) {
    zorgui::refreshStatus(pl.statusLine, pl.statusTail, pl.statusTicks, pl.cpuLoad.load(), pl.sampleRate,
                          pl.idle.load());
}
