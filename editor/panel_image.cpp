#include "editor/panel_image.h"

#include <climits>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include <stb_image.h>
#pragma GCC diagnostic pop

namespace zorgui {

cairo_surface_t* decodePanel(const uint8_t* bytes, size_t size) {
    if (!bytes || size == 0 || size > INT_MAX) return nullptr;
    int w = 0, h = 0, n = 0;
    unsigned char* rgb = stbi_load_from_memory(bytes, static_cast<int>(size), &w, &h, &n, 3);
    if (!rgb) return nullptr;
    cairo_surface_t* img = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    if (cairo_surface_status(img) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(img);
        stbi_image_free(rgb);
        return nullptr;
    }
    cairo_surface_flush(img);
    unsigned char* data = cairo_image_surface_get_data(img);
    int stride = cairo_image_surface_get_stride(img);
    for (int y = 0; y < h; ++y) {
        const unsigned char* src = rgb + static_cast<size_t>(y) * w * 3;
        unsigned char* dst = data + static_cast<size_t>(y) * stride;
        for (int x = 0; x < w; ++x, src += 3, dst += 4) {
            dst[0] = src[2];
            dst[1] = src[1];
            dst[2] = src[0];
            dst[3] = 255;
        }
    }
    cairo_surface_mark_dirty(img);
    stbi_image_free(rgb);
    return img;
}

cairo_surface_t* decodePanel() { return decodePanel(ZORPANEL_JPG, ZORPANEL_JPG_SIZE); }

}  // namespace zorgui
