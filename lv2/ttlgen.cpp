// Writes the bundle's Turtle from the parameter table and the factory bank, so
// the LV2 description can never drift from what the CLAP plug-in offers:
//   zorava-lv2-ttl <bundle-dir>
// gives manifest.ttl, zorava-reverb.ttl and presets.ttl in bundle-dir.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/bank.h"
#include "core/c_locale.h"
#include "core/params.h"
#include "core/state_text.h"
#include "core/version.h"
#include "lv2/plugin_ports.h"

namespace {

const char* const PREFIXES =
    "@prefix atom:  <http://lv2plug.in/ns/ext/atom#> .\n"
    "@prefix doap:  <http://usefulinc.com/ns/doap#> .\n"
    "@prefix foaf:  <http://xmlns.com/foaf/0.1/> .\n"
    "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
    "@prefix opts:  <http://lv2plug.in/ns/ext/options#> .\n"
    "@prefix pprops: <http://lv2plug.in/ns/ext/port-props#> .\n"
    "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
    "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
    "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
    "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
    "@prefix ui:    <http://lv2plug.in/ns/extensions/ui#> .\n"
    "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
    "@prefix urid:  <http://lv2plug.in/ns/ext/urid#> .\n\n";

// A Turtle string literal.
std::string quoted(const std::string& s) {
    std::string q = "\"";
    for (char c : s) {
        switch (c) {
            case '"': q += "\\\""; break;
            case '\\': q += "\\\\"; break;
            case '\n': q += "\\n"; break;
            case '\r': q += "\\r"; break;
            case '\t': q += "\\t"; break;
            default: q += c;
        }
    }
    return q + "\"";
}

// Shortest text that reads back as the same double.
std::string num(double v) {
    char buf[40];
    for (int prec = 1; prec <= 17; ++prec) {
        std::snprintf(buf, sizeof buf, "%.*g", prec, v);
        if (std::strtod(buf, nullptr) == v) break;
    }
    std::string s = buf;
    // A Turtle decimal needs a point; an integer literal would be xsd:integer.
    if (s.find_first_of(".e") == std::string::npos) s += ".0";
    return s;
}

std::string uri(const std::string& s) { return "<" + s + ">"; }

using Preset = BankPreset;

std::string presetUri(const Preset& p) { return std::string(zlv2::URI) + "#preset-" + p.key; }

// The bank of each mode, so that a host groups the presets by mode.
int modeOf(const Preset& p) {
    const ParamDesc& m = PD[0];
    return int(std::clamp(std::lround(p.text.state.values[0]), long(m.min), long(m.max)));
}

std::string bankUri(int mode) {
    std::string name = PD[0].names[mode];
    for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
    return std::string(zlv2::URI) + "#bank-" + name;
}

void controlPort(std::ostream& o, int i) {
    const ParamDesc& d = PD[i];
    o << "    [\n        a lv2:InputPort , lv2:ControlPort ;\n";
    o << "        lv2:index " << i << " ;\n        lv2:symbol \"" << d.symbol << "\" ;\n";
    o << "        lv2:name " << quoted(d.name) << " ;\n";
    o << "        lv2:default " << num(d.def) << " ;\n        lv2:minimum " << num(d.min) << " ;\n";
    o << "        lv2:maximum " << num(d.max) << " ;\n";
    if (d.names && d.count == 2 && d.min == 0 && d.max == 1) {
        o << "        lv2:portProperty lv2:toggled ;\n";
    } else if (d.names) {
        o << "        lv2:portProperty lv2:integer , lv2:enumeration ;\n";
        for (int k = 0; k < d.count; ++k)
            o << "        lv2:scalePoint [ rdfs:label " << quoted(d.names[k]) << " ; rdf:value " << num(d.min + k)
              << " ] ;\n";
    }
    // Knobs are positions 0 to 10 whose meaning depends on the mode, so they
    // carry no unit.
    o << "    ] ,\n";
}

void audioPort(std::ostream& o, uint32_t index, bool input, const char* symbol, const char* name, bool optional) {
    o << "    [\n        a lv2:" << (input ? "InputPort" : "OutputPort") << " , lv2:AudioPort ;\n";
    o << "        lv2:index " << index << " ;\n        lv2:symbol \"" << symbol << "\" ;\n";
    o << "        lv2:name \"" << name << "\" ;\n";
    if (optional) o << "        lv2:portProperty lv2:connectionOptional ;\n";
    o << "    ] ,\n";
}

// A message port between the editor and the plug-in; a host without the
// editor may leave it unconnected.
void atomPort(std::ostream& o, uint32_t index, bool input, const char* symbol, const char* name) {
    o << "    [\n        a lv2:" << (input ? "InputPort" : "OutputPort") << " , atom:AtomPort ;\n";
    o << "        atom:bufferType atom:Sequence ;\n        atom:supports " << uri(zlv2::PRESET);
    if (input) o << " , " << uri(zlv2::ASK);
    o << " ;\n";
    o << "        lv2:index " << index << " ;\n        lv2:symbol \"" << symbol << "\" ;\n";
    o << "        lv2:name \"" << name << "\" ;\n";
    o << "        lv2:portProperty lv2:connectionOptional ;\n    ] ,\n";
}

std::string pluginTtl() {
    std::ostringstream o;
    o << PREFIXES;
    o << uri(zlv2::STATE_KEY) << "\n    a rdf:Property ;\n    rdfs:label \"state text\" ;\n"
      << "    rdfs:comment \"The nine values and the preset's name as lines of text, the same text the CLAP "
         "plug-in saves.\" ;\n    rdfs:range atom:String .\n\n";
    // The editor's messages about the preset the values came from.
    o << uri(zlv2::PRESET) << "\n    a rdfs:Class ;\n    rdfs:label \"preset\" ;\n"
      << "    rdfs:comment \"The preset the values came from: its name, its nine values and whether they were "
         "edited since.\" .\n\n";
    o << uri(zlv2::ASK) << "\n    a rdfs:Class ;\n    rdfs:label \"preset question\" ;\n"
      << "    rdfs:comment \"The editor asks for the preset the values came from.\" .\n\n";
    o << uri(zlv2::PRESET_NAME) << "\n    a rdf:Property ;\n    rdfs:label \"preset name\" ;\n"
      << "    rdfs:range atom:String .\n\n";
    o << uri(zlv2::PRESET_VALUES) << "\n    a rdf:Property ;\n    rdfs:label \"preset values\" ;\n"
      << "    rdfs:range atom:Vector .\n\n";
    o << uri(zlv2::PRESET_EDITED) << "\n    a rdf:Property ;\n    rdfs:label \"preset edited\" ;\n"
      << "    rdfs:range atom:Bool .\n\n";
    o << uri(zlv2::PRESET_RESTORED) << "\n    a rdf:Property ;\n    rdfs:label \"preset restored\" ;\n"
      << "    rdfs:range atom:Bool .\n\n";
    o << uri(zlv2::URI) << "\n    a lv2:Plugin , lv2:ReverbPlugin , doap:Project ;\n";
    o << "    doap:name \"Zorava Reverb\" ;\n";
    o << "    doap:maintainer [ foaf:name \"Lumetra\" ] ;\n";
    o << "    rdfs:comment \"A stereo reverb with six modes: Hall, Plate, Spring, Room, Modulated and Sparkle.\" ;\n";
    // The release as LV2 versions: hosts take an odd minor or micro version, or
    // minor 0, for a development build (and may hide it), and load the highest
    // of several installed copies. Doubled, a release's numbers are even and grow
    // with every release: 1.0.0 is minor 200, micro 0. doap:release carries the
    // version as people write it.
    o << "    lv2:minorVersion " << 2 * (100 * zor::VERSION_MAJOR + zor::VERSION_MINOR) << " ;\n"
      << "    lv2:microVersion " << 2 * zor::VERSION_PATCH << " ;\n";
    o << "    doap:release [ doap:revision \"" << zor::VERSION << "\" ] ;\n";
    // The map serves the state alone; a host without one still gets the sound.
    o << "    lv2:optionalFeature urid:map , lv2:hardRTCapable ;\n";
    o << "    lv2:extensionData state:interface ;\n";
    o << "    ui:ui " << uri(zlv2::UI_URI) << " ;\n";
    o << "    lv2:port\n";
    for (int i = 0; i < NPARAMS; ++i) controlPort(o, i);
    audioPort(o, zlv2::IN_L, true, "in_l", "In L", false);
    // Unconnected, the plug-in takes the left input as a mono source.
    audioPort(o, zlv2::IN_R, true, "in_r", "In R", true);
    audioPort(o, zlv2::OUT_L, false, "out_l", "Out L", false);
    audioPort(o, zlv2::OUT_R, false, "out_r", "Out R", false);
    o << "    [\n        a lv2:OutputPort , lv2:ControlPort ;\n        lv2:index " << zlv2::LATENCY
      << " ;\n        lv2:symbol \"latency\" ;\n        lv2:name \"Latency\" ;\n"
         "        lv2:designation lv2:latency ;\n"
         "        lv2:portProperty lv2:reportsLatency , lv2:integer , pprops:notOnGUI ;\n"
         "        units:unit units:frame ;\n        lv2:minimum 0 ;\n        lv2:maximum 0 ;\n    ] ,\n";
    o << "    [\n        a lv2:OutputPort , lv2:ControlPort ;\n        lv2:index " << zlv2::LOAD
      << " ;\n        lv2:symbol \"load\" ;\n        lv2:name \"Load\" ;\n"
         "        units:unit units:pc ;\n        lv2:minimum 0.0 ;\n        lv2:maximum 100.0 ;\n    ] ,\n";
    atomPort(o, zlv2::CONTROL, true, "control", "Editor messages");
    atomPort(o, zlv2::NOTIFY, false, "notify", "Messages to the editor");
    o.seekp(-3, std::ios::cur);  // the last port's " ,\n"
    o << " .\n";
    return o.str();
}

std::string manifestTtl(const std::vector<Preset>& presets) {
    std::ostringstream o;
    o << PREFIXES;
    o << uri(zlv2::URI) << "\n    a lv2:Plugin ;\n    lv2:binary <zorava-reverb.so> ;\n"
      << "    rdfs:seeAlso <zorava-reverb.ttl> .\n\n";
    // The editor: an X11 window inside the host's, driven by the host's idle calls.
    o << uri(zlv2::UI_URI) << "\n    a ui:X11UI ;\n    ui:binary <zorava-reverb-ui.so> ;\n"
      << "    lv2:requiredFeature ui:parent ;\n"
      << "    lv2:optionalFeature ui:resize , ui:touch , urid:map , opts:options ,\n"
      << "        <http://lv2plug.in/ns/ext/instance-access> , <http://lv2plug.in/ns/ext/data-access> ;\n"
      << "    opts:supportedOption ui:scaleFactor ;\n"
      << "    lv2:extensionData ui:idleInterface , ui:resize ;\n"
      << "    ui:portNotification [\n        ui:plugin " << uri(zlv2::URI)
      << " ;\n        lv2:symbol \"load\" ;\n        ui:protocol ui:floatProtocol ;\n    ] , [\n        ui:plugin "
      << uri(zlv2::URI) << " ;\n        lv2:symbol \"notify\" ;\n        ui:protocol atom:eventTransfer ;\n    ] .\n";
    for (int m = 0; m < PD[0].count; ++m)
        o << "\n" << uri(bankUri(m)) << "\n    a pset:Bank ;\n    rdfs:label " << quoted(PD[0].names[m]) << " .\n";
    for (const Preset& p : presets)
        o << "\n" << uri(presetUri(p)) << "\n    a pset:Preset ;\n    lv2:appliesTo " << uri(zlv2::URI)
          << " ;\n    pset:bank " << uri(bankUri(modeOf(p))) << " ;\n    rdfs:seeAlso <presets.ttl> .\n";
    return o.str();
}

std::string presetsTtl(const std::vector<Preset>& presets) {
    std::ostringstream o;
    o << PREFIXES;
    for (const Preset& p : presets) {
        const StateText& st = p.text.state;
        o << uri(presetUri(p)) << "\n    a pset:Preset ;\n    lv2:appliesTo " << uri(zlv2::URI) << " ;\n";
        o << "    rdfs:label " << quoted(p.text.name) << " ;\n";
        o << "    pset:bank " << uri(bankUri(modeOf(p))) << " ;\n";
        if (!p.text.description.empty()) o << "    rdfs:comment " << quoted(p.text.description) << " ;\n";
        o << "    lv2:port\n";
        for (int i = 0; i < NPARAMS; ++i)
            o << "        [ lv2:symbol \"" << PD[i].symbol << "\" ; pset:value " << num(st.values[i]) << " ]"
              << (i + 1 < NPARAMS ? " ,\n" : " ;\n");
        // The state text carries the preset's name into the instance, as the CLAP
        // plug-in's preset load does.
        o << "    state:state [\n        " << uri(zlv2::STATE_KEY) << " "
          << quoted(stateText(st.values, p.text.name, false)) << " ;\n    ] .\n\n";
    }
    return o.str();
}

bool write(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary);
    f << text;
    f.close();
    if (!f) std::fprintf(stderr, "zorava-lv2-ttl: cannot write %s\n", path.c_str());
    return bool(f);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: zorava-lv2-ttl <bundle-dir>\n");
        return 2;
    }
    CLocale cl;
    const std::string dir = argv[1];
    const std::vector<Preset>& presets = factoryBank();
    const bool ok = write(dir + "/zorava-reverb.ttl", pluginTtl()) && write(dir + "/manifest.ttl", manifestTtl(presets)) &&
                    write(dir + "/presets.ttl", presetsTtl(presets));
    return ok ? 0 : 1;
}
