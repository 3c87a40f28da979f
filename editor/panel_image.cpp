#include "editor/panel_image.h"

// jpeglib.h names FILE without including what declares it.
#include <climits>
#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace zorgui {

namespace {

// libjpeg ends the process on a damaged stream unless told otherwise: its
// error exit jumps back here instead.
struct Failure {
    jpeg_error_mgr mgr;
    std::jmp_buf back;
};

void failed(j_common_ptr info) { std::longjmp(reinterpret_cast<Failure*>(info->err)->back, 1); }
void quiet(j_common_ptr, int) {}

}  // namespace

// libjpeg-turbo writes each row straight into the cairo surface in its own
// pixel order (B, G, R, unused on a little-endian machine), several times
// faster than decoding to RGB and converting.
cairo_surface_t* decodePanel(const uint8_t* bytes, size_t size) {
    if (!bytes || size == 0 || size > ULONG_MAX) return nullptr;
    jpeg_decompress_struct info{};
    Failure failure{};
    info.err = jpeg_std_error(&failure.mgr);
    failure.mgr.error_exit = failed;
    failure.mgr.emit_message = quiet;
    // Set before the jump point: a failure after the surface exists must free it.
    cairo_surface_t* volatile img = nullptr;
    if (setjmp(failure.back)) {
        jpeg_destroy_decompress(&info);
        if (img) cairo_surface_destroy(img);
        return nullptr;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes, static_cast<unsigned long>(size));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&info);
        return nullptr;
    }
    info.out_color_space = JCS_EXT_BGRX;
    jpeg_start_decompress(&info);
    img = cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(info.output_width),
                                     static_cast<int>(info.output_height));
    if (cairo_surface_status(img) != CAIRO_STATUS_SUCCESS || info.output_components != 4) {
        cairo_surface_destroy(img);
        jpeg_destroy_decompress(&info);
        return nullptr;
    }
    cairo_surface_flush(img);
    unsigned char* data = cairo_image_surface_get_data(img);
    const int stride = cairo_image_surface_get_stride(img);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = data + static_cast<size_t>(info.output_scanline) * static_cast<size_t>(stride);
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    cairo_surface_mark_dirty(img);
    return img;
}

cairo_surface_t* decodePanel() { return decodePanel(ZORPANEL_JPG, ZORPANEL_JPG_SIZE); }

}  // namespace zorgui
