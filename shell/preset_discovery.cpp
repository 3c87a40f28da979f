// The preset-discovery factory: one provider that offers the factory bank
// (inside the plug-in, one load key per preset) and the user's preset folder.
// Every call may come from any thread; the provider keeps only what it was
// created with.
#include <sys/stat.h>

#include <new>
#include <string>

#include "shell/presets.h"

namespace {

const clap_preset_discovery_provider_descriptor PROVIDER_DESC = {
    CLAP_VERSION_INIT,
    "com.lumetra.zorava-reverb.presets",
    "Zorava Reverb presets",
    "lumetra",
};

// One heap object per provider: the C struct handed to the host sits inside it, and its
// provider_data points back to the whole, so the callbacks can reach the indexer.
struct Provider {
    clap_preset_discovery_provider clap{};
    const clap_preset_discovery_indexer* indexer = nullptr;
};

const clap_preset_discovery_filetype FILETYPE = {
    "Zorava Reverb preset",
    "Plug-in state text with a name, a description and feature tags",
    zorpreset::EXTENSION,
};

// Declares the file type, then the locations. If the indexer refuses the file type or the factory
// bank, init fails.
bool prov_init(const clap_preset_discovery_provider* p) {
    const auto* self = static_cast<const Provider*>(p->provider_data);
    const clap_preset_discovery_indexer* ix = self->indexer;
    if (!ix || !ix->declare_filetype || !ix->declare_location) return false;
    if (!ix->declare_filetype(ix, &FILETYPE)) return false;
    // The presets are inside the plug-in, so this location has no path; the kind alone leads
    // prov_get_metadata to the bank.
    const clap_preset_discovery_location factory = {CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT, "Factory presets",
                                                     CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr};
    if (!ix->declare_location(ix, &factory)) return false;
    // The user folder is offered once it exists (the editor's first save makes it).
    const std::string dir = zorpreset::userDir();
    // A path that is empty, missing or not a directory is simply not offered, and init still
    // succeeds.
    struct stat st {};
    if (!dir.empty() && stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        const clap_preset_discovery_location user = {CLAP_PRESET_DISCOVERY_IS_USER_CONTENT, "User presets",
                                                      CLAP_PRESET_DISCOVERY_LOCATION_FILE, dir.c_str()};
        // The result is ignored on purpose of keeping the factory bank: a refused user folder does
        // not fail init.
        ix->declare_location(ix, &user);
    }
    return true;
}

// Frees the whole Provider, including the struct p points to, so p is dead afterwards.
void prov_destroy(const clap_preset_discovery_provider* p) { delete static_cast<Provider*>(p->provider_data); }

// What every preset says beyond its name.
void describe(const clap_preset_discovery_metadata_receiver* r, const zorpreset::Preset& p) {
    const clap_universal_plugin_id id = {"clap", DESC.id};
    // Each receiver callback is tested before use, so a host that leaves some out still gets the
    // rest.
    if (r->add_plugin_id) r->add_plugin_id(r, &id);
    if (r->add_creator) r->add_creator(r, "lumetra");
    if (r->set_description && !p.description.empty()) r->set_description(r, p.description.c_str());
    if (r->add_feature)
        for (const std::string& f : p.features) r->add_feature(r, f.c_str());
}

bool prov_get_metadata(const clap_preset_discovery_provider*, uint32_t kind, const char* location,
                       const clap_preset_discovery_metadata_receiver* r) {
    if (!r || !r->begin_preset) return false;
    // The plug-in location ignores the path and reports the whole bank, one begin_preset per entry
    // with its load key; the details that follow belong to the preset last begun.
    if (kind == CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN) {
        for (const zorpreset::Preset& p : zorpreset::bank()) {
            // A false return means the host wants no more presets, which ends the loop but is not
            // an error.
            if (!r->begin_preset(r, p.name.c_str(), p.key.c_str())) break;
            describe(r, p);
        }
        return true;
    }
    zorpreset::Preset p;
    int osError = 0;
    std::string error;
    // The null test must come before readFile, which takes a std::string and cannot be built from
    // a null pointer. On this branch osError stays 0, as no system call failed.
    if (kind != CLAP_PRESET_DISCOVERY_LOCATION_FILE || !location) {
        error = "unknown preset location";
    } else if (zorpreset::readFile(location, p, osError, error)) {
        // A file holds a single preset, so it has no load key. If the host declines it, the
        // details are skipped and the call still succeeds.
        if (r->begin_preset(r, p.name.c_str(), nullptr)) describe(r, p);
        return true;
    }
    if (r->on_error) r->on_error(r, osError, error.c_str());
    return false;
}

const void* prov_get_extension(const clap_preset_discovery_provider*, const char*) { return nullptr; }

uint32_t pdf_count(const clap_preset_discovery_factory*) { return 1; }

const clap_preset_discovery_provider_descriptor* pdf_get_descriptor(const clap_preset_discovery_factory*,
                                                                    uint32_t index) {
    return index == 0 ? &PROVIDER_DESC : nullptr;
}

const clap_preset_discovery_provider* pdf_create(const clap_preset_discovery_factory*,
                                                 const clap_preset_discovery_indexer* indexer, const char* id) {
    // The null test on id comes first because the std::string comparison needs a real string.
    if (!indexer || !id || std::string(id) != PROVIDER_DESC.id) return nullptr;
    // The nothrow form turns a failed allocation into a null provider instead of an exception
    // crossing the C interface.
    auto* p = new (std::nothrow) Provider();
    if (!p) return nullptr;
    p->indexer = indexer;
    p->clap = {&PROVIDER_DESC, p, prov_init, prov_destroy, prov_get_metadata, prov_get_extension};
    return &p->clap;
}

}  // namespace

extern const clap_preset_discovery_factory PRESET_DISCOVERY_FACTORY = {pdf_count, pdf_get_descriptor, pdf_create};
