// Sound files through libsndfile. Output goes to a temporary name beside the
// target and is renamed only when complete, so an error leaves nothing behind.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace zr {

struct Audio {
    double rate = 0;
    int channels = 0;
    int format = 0;  // libsndfile format of the source file
    std::vector<float> l, r;  // r equals l for a mono file
    size_t frames() const { return l.size(); }
};

bool readAudio(const std::string& path, Audio& a, std::string& error);

// The container follows the file name's extension (or `like`'s container when
// the extension is unknown); the samples are 32-bit float where the container
// holds them, else the subtype of `like`.
struct Writer {
    ~Writer();
    bool open(const std::string& path, double rate, int likeFormat, bool keepFormat, std::string& error);
    bool write(const float* l, const float* r, size_t n);
    bool commit(std::string& error);  // close and rename into place
    void discard();

    void* file = nullptr;
    std::string path, temp;
    std::vector<float> inter;
};

}  // namespace zr
