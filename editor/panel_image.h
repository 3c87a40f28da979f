// The built-in panel picture as a cairo image. Decoded once per editor.
#pragma once
#include <cairo/cairo.h>

#include <cstddef>
#include <cstdint>

extern const uint8_t ZORPANEL_JPG[];
extern const size_t ZORPANEL_JPG_SIZE;

namespace zorgui {

// RGB24 image of the JPEG bytes, or null when they cannot be decoded.
cairo_surface_t* decodePanel(const uint8_t* bytes, size_t size);
cairo_surface_t* decodePanel();

}  // namespace zorgui
