// The host's side of CLAP preset discovery, as a browser crawls it: the
// provider's declared locations and every preset's metadata, through the
// plug-in loaded by the host core.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "host/host.h"

namespace zortest {

// One preset as the provider reported it. The kind and location are those being read when the
// preset was announced; the location is empty for presets inside the plug-in.
struct Found {
    std::string name, key, location, description;
    uint32_t kind = 0;
    std::vector<std::string> features;
    std::vector<std::string> pluginIds;
};

// The host's side of discovery: declared locations and every preset's metadata.
struct Crawl {
    clap_preset_discovery_indexer indexer{};
    clap_preset_discovery_metadata_receiver receiver{};
    std::vector<clap_preset_discovery_location> locationsRaw;
    std::vector<std::pair<uint32_t, std::string>> locations;  // kind, path
    std::vector<std::string> extensions;
    std::vector<Found> presets;
    std::vector<std::string> errors;
    // The place being read now. run sets both before asking for metadata, because the callback
    // that announces a preset is not told where it comes from.
    uint32_t kind = 0;
    std::string location;

    // Gets back from the C struct to the Crawl that owns it. The callbacks are lambdas without
    // captures, as they must be to convert to C function pointers, so this is their way to the
    // object.
    static Crawl& of(const clap_preset_discovery_indexer* i) { return *static_cast<Crawl*>(i->indexer_data); }
    static Crawl& of(const clap_preset_discovery_metadata_receiver* r) {
        return *static_cast<Crawl*>(r->receiver_data);
    }

    Crawl() {
        // Both structs keep the address of this object, so a copy of a Crawl would still report
        // into the original.
        indexer = {CLAP_VERSION_INIT, "zorava tests", "", "", "", this,
                   [](const clap_preset_discovery_indexer* i, const clap_preset_discovery_filetype* t) {
                       of(i).extensions.push_back(t && t->file_extension ? t->file_extension : "");
                       return true;
                   },
                   [](const clap_preset_discovery_indexer* i, const clap_preset_discovery_location* l) {
                       // Copies the path, and marks a null one as "(null)" to tell it from an
                       // empty string.
                       of(i).locations.push_back({l->kind, l->location ? l->location : "(null)"});
                       return true;
                   },
                   [](const clap_preset_discovery_indexer*, const clap_preset_discovery_soundpack*) { return true; },
                   [](const clap_preset_discovery_indexer*, const char*) -> const void* { return nullptr; }};
        receiver = {
            this,
            [](const clap_preset_discovery_metadata_receiver* r, int32_t, const char* m) { of(r).errors.push_back(m); },
            [](const clap_preset_discovery_metadata_receiver* r, const char* name, const char* key) {
                // Opens a new entry. The callbacks after it write to the last entry, so a provider
                // must announce a preset before describing it; back() on an empty list is
                // undefined.
                of(r).presets.push_back({name ? name : "", key ? key : "", of(r).location, "", of(r).kind, {}, {}});
                return true;
            },
            [](const clap_preset_discovery_metadata_receiver* r, const clap_universal_plugin_id* id) {
                // Joined as abi:id, so "clap" and "a.b" are kept as "clap:a.b".
                of(r).presets.back().pluginIds.push_back(std::string(id->abi) + ":" + id->id);
            },
            [](const clap_preset_discovery_metadata_receiver*, const char*) {},
            [](const clap_preset_discovery_metadata_receiver*, uint32_t) {},
            [](const clap_preset_discovery_metadata_receiver*, const char*) {},
            [](const clap_preset_discovery_metadata_receiver* r, const char* d) { of(r).presets.back().description = d; },
            [](const clap_preset_discovery_metadata_receiver*, clap_timestamp, clap_timestamp) {},
            [](const clap_preset_discovery_metadata_receiver* r, const char* f) {
                of(r).presets.back().features.push_back(f);
            },
            [](const clap_preset_discovery_metadata_receiver*, const char*, const char*) {},
        };
    }

    // Declares, then reads every location as a host's indexer would.
    void run() {
        // A failed ASSERT returns from run alone and the caller goes on, which is also why run
        // returns void.
        const auto* factory = static_cast<const clap_preset_discovery_factory*>(
            zt::library().entry->get_factory(CLAP_PRESET_DISCOVERY_FACTORY_ID));
        ASSERT_NE(factory, nullptr);
        ASSERT_EQ(factory->count(factory), 1u);
        const clap_preset_discovery_provider_descriptor* d = factory->get_descriptor(factory, 0);
        ASSERT_NE(d, nullptr);
        // An index past the count and, below, an unknown provider id must both answer null.
        EXPECT_EQ(factory->get_descriptor(factory, 1), nullptr);
        EXPECT_EQ(factory->create(factory, &indexer, "com.example.other"), nullptr);
        const clap_preset_discovery_provider* p = factory->create(factory, &indexer, d->id);
        ASSERT_NE(p, nullptr);
        // The provider declares its locations and file types during init, which fills the list the
        // loop below walks.
        ASSERT_TRUE(p->init(p));
        for (const auto& [k, path] : locations) {
            kind = k;
            if (k == CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN) {
                // Clears the path a directory before it may have left, since presets inside the
                // plug-in have none.
                location.clear();
                EXPECT_TRUE(p->get_metadata(p, k, nullptr, &receiver));
                continue;
            }
            // Any other kind is taken for a directory and read one level deep, in no fixed order,
            // so tests should not rely on the order of presets.
            for (const auto& e : std::filesystem::directory_iterator(path)) {
                location = e.path();
                // The answer is not checked: a file the provider turns down shows by its missing
                // preset or in errors.
                p->get_metadata(p, k, location.c_str(), &receiver);
            }
        }
        // The results outlive the provider, because the callbacks stored copies of its strings.
        p->destroy(p);
    }
};

}  // namespace zortest
