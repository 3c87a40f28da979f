/*
 * Lists a plug-in's presets through CLAP preset discovery, finds one by name and loads it into the
 * running instance. Listing plays the host's side: each provider first declares file types and
 * locations to an Indexer, then reports presets through a Receiver that appends to the caller's
 * vector. The search runs a fresh listing, and the PresetRef it yields carries the kind, location
 * and key that loading passes back to the plug-in.
 */
#include "tools/render/presets.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>

namespace zr {

namespace {

struct Indexer {
    clap_preset_discovery_indexer clap{};
    std::vector<std::string> extensions;
    struct Location {
        uint32_t kind;
        std::string path;
    };
    std::vector<Location> locations;
};

bool declareFiletype(const clap_preset_discovery_indexer* ix, const clap_preset_discovery_filetype* t) {
    if (!t) return false;
    // A missing extension is stored as an empty string, which hasExtension takes as matching any
    // file.
    static_cast<Indexer*>(ix->indexer_data)->extensions.push_back(t->file_extension ? t->file_extension : "");
    return true;
}

bool declareLocation(const clap_preset_discovery_indexer* ix, const clap_preset_discovery_location* l) {
    if (!l) return false;
    // The path is copied into a std::string because it is read only later, after init has
    // returned.
    static_cast<Indexer*>(ix->indexer_data)->locations.push_back({l->kind, l->location ? l->location : ""});
    return true;
}

bool declareSoundpack(const clap_preset_discovery_indexer*, const clap_preset_discovery_soundpack*) { return true; }
const void* indexerExtension(const clap_preset_discovery_indexer*, const char*) { return nullptr; }

struct Receiver {
    clap_preset_discovery_metadata_receiver clap{};
    // Points at the caller's vector, so presets from successive files and providers build up in
    // one list.
    std::vector<PresetRef>* out;
    uint32_t kind;
    std::string location;
    std::string error;
};

Receiver* rx(const clap_preset_discovery_metadata_receiver* r) { return static_cast<Receiver*>(r->receiver_data); }
void onError(const clap_preset_discovery_metadata_receiver* r, int32_t, const char* msg) {
    rx(r)->error = msg ? msg : "error";
}
bool beginPreset(const clap_preset_discovery_metadata_receiver* r, const char* name, const char* key) {
    Receiver* me = rx(r);
    // Location and kind come from the receiver, not the callback, so listPresets must set both
    // before it calls get_metadata.
    me->out->push_back({name ? name : "", "", key ? key : "", me->location, me->kind});
    return true;
}
void addPluginId(const clap_preset_discovery_metadata_receiver*, const clap_universal_plugin_id*) {}
void setText(const clap_preset_discovery_metadata_receiver*, const char*) {}
void setFlags(const clap_preset_discovery_metadata_receiver*, uint32_t) {}
void setDescription(const clap_preset_discovery_metadata_receiver* r, const char* d) {
    // A description belongs to the preset begun last, hence the check that the list isn't empty.
    if (!rx(r)->out->empty() && d) rx(r)->out->back().description = d;
}
void setTimestamps(const clap_preset_discovery_metadata_receiver*, clap_timestamp, clap_timestamp) {}
void addExtra(const clap_preset_discovery_metadata_receiver*, const char*, const char*) {}

// Case-sensitive match on the ending, with the extension given without its dot. For "a.xyz" and
// "xyz", 5 > 4 holds, the last three characters agree and index 1 is the dot. A bare ".xyz" fails,
// since 4 > 4 is false.
bool hasExtension(const std::string& file, const std::vector<std::string>& exts) {
    for (const std::string& e : exts)
        if (e.empty() || (file.size() > e.size() + 1 && file.compare(file.size() - e.size(), e.size(), e) == 0 &&
                          file[file.size() - e.size() - 1] == '.'))
            return true;
    return false;
}

}  // namespace

// Appends to out without clearing it. Fails only when there is no discovery factory; a factory
// that yields no presets still returns true with nothing added.
bool listPresets(const Host& h, std::vector<PresetRef>& out, std::string& error) {
    const auto* factory = static_cast<const clap_preset_discovery_factory*>(
        h.entry ? h.entry->get_factory(CLAP_PRESET_DISCOVERY_FACTORY_ID) : nullptr);
    if (!factory) {
        error = "the plug-in offers no presets";
        return false;
    }
    for (uint32_t i = 0; i < factory->count(factory); ++i) {
        const clap_preset_discovery_provider_descriptor* d = factory->get_descriptor(factory, i);
        if (!d) continue;
        Indexer ix;
        // The indexer holds a pointer to ix itself, so ix must stay in place until the provider is
        // destroyed.
        ix.clap = {CLAP_VERSION_INIT, "zorava-render", "lumetra", "", ZOR_VERSION, &ix,
                   declareFiletype, declareLocation, declareSoundpack, indexerExtension};
        const clap_preset_discovery_provider* p = factory->create(factory, &ix.clap, d->id);
        if (!p) continue;
        // The provider makes its declarations during init, so ix.locations and ix.extensions are
        // read only after it succeeds.
        if (p->init(p)) {
            Receiver r;
            r.clap = {&r, onError, beginPreset, addPluginId, setText, setFlags, setText, setDescription,
                      setTimestamps, setText, addExtra};
            r.out = &out;
            for (const Indexer::Location& l : ix.locations) {
                r.kind = l.kind;
                if (l.kind == CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN) {
                    // The receiver is reused across locations, so a file path left from an earlier
                    // one must be cleared.
                    r.location.clear();
                    p->get_metadata(p, l.kind, nullptr, &r.clap);
                    continue;
                }
                std::vector<std::string> files;
                struct stat st {};
                if (stat(l.path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
                    if (DIR* dir = opendir(l.path.c_str())) {
                        // Only the folder's top level is read. Skipping names with a leading dot
                        // also drops "." and "..".
                        while (dirent* e = readdir(dir))
                            if (e->d_name[0] != '.' && hasExtension(e->d_name, ix.extensions))
                                files.push_back(l.path + "/" + e->d_name);
                        closedir(dir);
                    }
                    // readdir gives no fixed order; sorting keeps the listing stable between runs.
                    std::sort(files.begin(), files.end());
                } else {
                    files.push_back(l.path);
                }
                for (const std::string& f : files) {
                    r.location = f;
                    p->get_metadata(p, l.kind, f.c_str(), &r.clap);
                }
            }
        }
        // Runs even when init failed, because create had already succeeded.
        p->destroy(p);
    }
    return true;
}

bool findPreset(const Host& h, const std::string& name, PresetRef& out, std::string& error) {
    std::vector<PresetRef> all;
    if (!listPresets(h, all, error)) return false;
    // The first match in listing order wins when names repeat; out stays untouched if none
    // matches.
    for (const PresetRef& p : all)
        if (strcasecmp(p.name.c_str(), name.c_str()) == 0) {
            out = p;
            return true;
        }
    error = "no preset \"" + name + "\"; see --presets";
    return false;
}

bool loadPreset(Host& h, const PresetRef& p, std::string& error) {
    const clap_plugin_preset_load* pl = nullptr;
    // Tries the identifiers in order and stops at the first the plug-in answers, so older ones
    // serve as fallbacks.
    for (const char* id : {CLAP_EXT_PRESET_LOAD, "clap.preset-load/2", CLAP_EXT_PRESET_LOAD_COMPAT})
        if ((pl = static_cast<const clap_plugin_preset_load*>(h.plugin->get_extension(h.plugin, id)))) break;
    if (!pl) {
        error = "the plug-in cannot load presets";
        return false;
    }
    // The count taken before the call tells errors raised by this load from those left by earlier
    // ones.
    const size_t before = h.instance->host.presetErrors.size();
    const bool ok = pl->from_location(h.plugin, p.kind, p.kind == CLAP_PRESET_DISCOVERY_LOCATION_FILE ? p.location.c_str() : nullptr,
                                      p.key.empty() ? nullptr : p.key.c_str());
    const std::string why = h.instance->host.presetErrors.size() > before ? lastPresetError(h) : std::string();
    if (!ok) error = "preset \"" + p.name + "\" not loaded" + (why.empty() ? std::string() : ": " + why);
    return ok;
}

}  // namespace zr
