#include "tools/render/audio_file.h"

#include <sndfile.h>
#include <unistd.h>

#include <cstdio>
#include <strings.h>

namespace zr {

bool readAudio(const std::string& path, Audio& a, std::string& error) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) {
        error = "cannot read " + path + ": " + sf_strerror(nullptr);
        return false;
    }
    if (info.channels < 1 || info.channels > 2 || info.samplerate <= 0) {
        sf_close(f);
        error = path + ": " + std::to_string(info.channels) + " channels; only mono or stereo input is taken";
        return false;
    }
    a.rate = info.samplerate;
    a.channels = info.channels;
    a.format = info.format;
    std::vector<float> inter(size_t(info.frames) * size_t(info.channels));
    sf_count_t got = sf_readf_float(f, inter.data(), info.frames);
    sf_close(f);
    if (got < 0) got = 0;
    a.l.resize(size_t(got));
    a.r.resize(size_t(got));
    for (size_t i = 0; i < size_t(got); ++i) {
        a.l[i] = inter[i * size_t(info.channels)];
        a.r[i] = inter[i * size_t(info.channels) + size_t(info.channels) - 1];
    }
    return true;
}

namespace {

int containerOf(const std::string& path, int like) {
    static const struct { const char* ext; int major; } MAP[] = {
        {"wav", SF_FORMAT_WAV}, {"wave", SF_FORMAT_WAV}, {"aif", SF_FORMAT_AIFF}, {"aiff", SF_FORMAT_AIFF},
        {"aifc", SF_FORMAT_AIFF}, {"au", SF_FORMAT_AU}, {"snd", SF_FORMAT_AU}, {"caf", SF_FORMAT_CAF},
        {"w64", SF_FORMAT_W64}, {"rf64", SF_FORMAT_RF64}, {"flac", SF_FORMAT_FLAC}, {"ogg", SF_FORMAT_OGG},
        {"oga", SF_FORMAT_OGG}, {"opus", SF_FORMAT_OGG}};
    size_t dot = path.rfind('.');
    if (dot != std::string::npos) {
        std::string ext = path.substr(dot + 1);
        for (const auto& m : MAP)
            if (strcasecmp(ext.c_str(), m.ext) == 0) return m.major;
    }
    return like ? (like & SF_FORMAT_TYPEMASK) : SF_FORMAT_WAV;
}

int subtypeFor(int major, int like, bool keep, const std::string& path) {
    const int likeSub = like & SF_FORMAT_SUBMASK;
    if (major == SF_FORMAT_OGG) {
        size_t dot = path.rfind('.');
        if (dot != std::string::npos && strcasecmp(path.c_str() + dot + 1, "opus") == 0) return SF_FORMAT_OPUS;
        return SF_FORMAT_VORBIS;
    }
    if (keep && likeSub) return likeSub;
    if (major == SF_FORMAT_FLAC) return likeSub == SF_FORMAT_PCM_16 ? SF_FORMAT_PCM_16 : SF_FORMAT_PCM_24;
    return SF_FORMAT_FLOAT;
}

}  // namespace

Writer::~Writer() { discard(); }

bool Writer::open(const std::string& p, double rate, int like, bool keep, std::string& error) {
    path = p;
    SF_INFO info{};
    info.samplerate = int(rate);
    info.channels = 2;
    const int major = containerOf(p, like);
    info.format = major | subtypeFor(major, like, keep, p);
    if (!sf_format_check(&info)) {
        info.format = major | SF_FORMAT_FLOAT;
        if (!sf_format_check(&info)) {
            error = "cannot write " + p + " in that format";
            return false;
        }
    }
    size_t slash = p.rfind('/');
    std::string dir = slash == std::string::npos ? std::string() : p.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? p : p.substr(slash + 1);
    temp = dir + "." + base + ".part" + std::to_string(getpid());
    file = sf_open(temp.c_str(), SFM_WRITE, &info);
    if (!file) {
        error = "cannot write " + p + ": " + sf_strerror(nullptr);
        temp.clear();
        return false;
    }
    return true;
}

bool Writer::write(const float* l, const float* r, size_t n) {
    inter.resize(2 * n);
    for (size_t i = 0; i < n; ++i) {
        inter[2 * i] = l[i];
        inter[2 * i + 1] = r[i];
    }
    return sf_writef_float(static_cast<SNDFILE*>(file), inter.data(), sf_count_t(n)) == sf_count_t(n);
}

bool Writer::commit(std::string& error) {
    int rc = sf_close(static_cast<SNDFILE*>(file));
    file = nullptr;
    if (rc != 0 || std::rename(temp.c_str(), path.c_str()) != 0) {
        error = "cannot write " + path;
        discard();
        return false;
    }
    temp.clear();
    return true;
}

void Writer::discard() {
    if (file) sf_close(static_cast<SNDFILE*>(file));
    file = nullptr;
    if (!temp.empty()) std::remove(temp.c_str());
    temp.clear();
}

}  // namespace zr
