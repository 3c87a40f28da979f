/*
 * Converts the preset records of the core code into the shell's Preset, and carries presets
 * between an instance, the disk and the host. Bank entries come out with a load key and user files
 * with a path; past that point both are handled alike. Applying a preset goes through the same
 * state path as a saved state, and saving one makes it the instance's current preset. Reports to
 * the host are dropped quietly when it lacks the preset-load extension.
 */
#include "shell/presets.h"

#include "core/bank.h"

namespace zorpreset {

namespace {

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

Preset fromUser(UserPreset&& u) {
    Preset p;
    p.path = std::move(u.path);
    p.name = std::move(u.text.name);
    p.description = std::move(u.text.description);
    p.features = std::move(u.text.features);
    p.state = std::move(u.text.state);
    return p;
}

const clap_host_preset_load* hostPresetLoad(const Plugin* pl) {
    const clap_host* h = pl->host;
    if (!h || !h->get_extension) return nullptr;
    // The ids are tried in this order and the first one the host answers is used; all three are
    // read as the same struct.
    for (const char* id : {CLAP_EXT_PRESET_LOAD, "clap.preset-load/2", CLAP_EXT_PRESET_LOAD_COMPAT})
        if (const void* e = h->get_extension(h, id)) return static_cast<const clap_host_preset_load*>(e);
    return nullptr;
}

}  // namespace

bool parse(const std::string& text, Preset& out, std::string& error) {
    PresetText t;
    // On failure out is left untouched and error has been passed to the parser to fill; out is
    // written only after the whole text has parsed.
    if (!parsePresetText(text, t, error)) return false;
    out.name = std::move(t.name);
    out.description = std::move(t.description);
    out.features = std::move(t.features);
    out.state = std::move(t.state);
    return true;
}

const std::vector<Preset>& bank() {
    // Parsed on the first call and once only, as C++ makes the initialization of a local static
    // thread-safe. The vector is const from then on, so pointers from findBank stay valid while
    // the program runs.
    static const std::vector<Preset> presets = parseBank();
    return presets;
}

const Preset* findBank(const char* key) {
    if (!key) return nullptr;
    for (const Preset& p : bank())
        if (p.key == key) return &p;
    return nullptr;
}

std::string userDir() { return userPresetDir(); }

bool readFile(const std::string& path, Preset& out, int& osError, std::string& error) {
    UserPreset u;
    if (!readUserPreset(path, u, osError, error)) return false;
    out = fromUser(std::move(u));
    return true;
}

std::vector<Preset> userPresets() {
    std::vector<Preset> out;
    for (UserPreset& u : listUserPresets()) out.push_back(fromUser(std::move(u)));
    return out;
}

void apply(Plugin* pl, const Preset& p) {
    // Works on a copy, since p may be an entry of the shared bank. The preset's own name replaces
    // any in its state, and the edited mark is cleared because the values are exactly the
    // preset's.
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

SaveResult saveUser(Plugin* pl, const std::string& name, bool replace, std::string& savedName, std::string& error) {
    // The values are read once and used for both the file and presetValues: the params can change
    // from other threads during the write, and a second read could then record values the file
    // does not hold.
    double values[NPARAMS];
    for (int i = 0; i < NPARAMS; ++i) values[i] = pl->params[i].load();
    const SaveResult r = writeUserPreset(values, name, pl->presetName, replace, savedName, error);
    // Any result but saved leaves the instance's preset name, values and edited mark as they were.
    if (r != SaveResult::saved) return r;
    pl->presetName = savedName;
    for (int i = 0; i < NPARAMS; ++i) pl->presetValues[i] = values[i];
    pl->presetEdited = false;
    return r;
}

}  // namespace zorpreset
