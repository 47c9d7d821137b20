/*
 * Draws a simple house scene into an RGB canvas and encodes it as an in-memory JPEG with libjpeg.
 * DrawHouseJpeg paints layers in order (sky, clouds, grass, pavement, wall, roof, windows, door,
 * tree), each later layer overwriting earlier pixels, then hands the canvas to Encode. Every size,
 * colour and noise value comes from the caller's Random, so the same generator state gives the
 * same bytes, and changing the number or order of draws changes every later picture for a seed.
 */
#include "tools/demo/jpeg_writer.h"

#include <algorithm>
#include <csetjmp>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

// jpeglib.h needs FILE declared first.
#include <jpeglib.h>

namespace kv::demo {
namespace {

struct Rgb {
  int r, g, b;
};

// Three bytes per pixel, rows top to bottom, the layout libjpeg reads for JCS_RGB; the buffer
// starts all zero, which is black.
class Canvas {
 public:
  Canvas(int w, int h) : w_(w), h_(h), px_(size_t(w) * size_t(h) * 3) {}
  int W() const { return w_; }
  int H() const { return h_; }
  // Points outside the canvas are dropped and each channel is clamped to 0..255, so shapes may
  // overhang the edges and jittered colours may overshoot.
  void Set(int x, int y, Rgb c) {
    if (x < 0 || y < 0 || x >= w_ || y >= h_) return;
    uint8_t* p = &px_[(size_t(y) * size_t(w_) + size_t(x)) * 3];
    p[0] = uint8_t(std::clamp(c.r, 0, 255));
    p[1] = uint8_t(std::clamp(c.g, 0, 255));
    p[2] = uint8_t(std::clamp(c.b, 0, 255));
  }
  void Rect(int x0, int y0, int x1, int y1, Rgb c) {
    for (int y = std::max(0, y0); y < std::min(h_, y1); ++y)
      for (int x = std::max(0, x0); x < std::min(w_, x1); ++x) Set(x, y, c);
  }
  std::vector<uint8_t>& Pixels() { return px_; }

 private:
  int w_, h_;
  std::vector<uint8_t> px_;
};

// Moves each channel independently by up to amount either way, with three draws per call: with 14,
// {70,140,60} can become anything from {56,126,46} to {84,154,74}.
Rgb Jitter(Random& rnd, Rgb c, int amount) {
  if (amount <= 0) return c;
  return {c.r + rnd.Range(-amount, amount), c.g + rnd.Range(-amount, amount),
          c.b + rnd.Range(-amount, amount)};
}

// pub must stay the first member, because libjpeg hands back a pointer to it and OnJpegError casts
// that pointer to the whole struct.
struct ErrorManager {
  jpeg_error_mgr pub;
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// The library's default error handler ends the process; this one jumps
// back so the failure becomes an exception outside the C code.
void OnJpegError(j_common_ptr info) {
  auto* err = reinterpret_cast<ErrorManager*>(info->err);
  (*info->err->format_message)(info, err->message);
  longjmp(err->jump, 1);
}

std::vector<uint8_t> Encode(Canvas& canvas, int quality) {
  jpeg_compress_struct cinfo;
  ErrorManager err;
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = OnJpegError;
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  uint8_t* pixels = canvas.Pixels().data();
  const size_t stride = size_t(canvas.W()) * 3;
  // A libjpeg error after this point lands here through OnJpegError's longjmp; the compressor and
  // any partly written output are released before the exception.
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    std::free(out);
    throw std::runtime_error(std::string("JPEG encoder: ") + err.message);
  }
  jpeg_create_compress(&cinfo);
  // libjpeg allocates and grows out itself; it is freed with free once its bytes are copied.
  jpeg_mem_dest(&cinfo, &out, &outSize);
  cinfo.image_width = JDIMENSION(canvas.W());
  cinfo.image_height = JDIMENSION(canvas.H());
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = pixels + size_t(cinfo.next_scanline) * stride;
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::vector<uint8_t> bytes(out, out + outSize);
  std::free(out);
  return bytes;
}

}  // namespace

std::vector<uint8_t> DrawHouseJpeg(Random& rnd, int width, int height, int quality) {
  Canvas c(width, height);
  // With height 480 and a draw of 60, the horizon lies at row 288; everything above it is sky.
  const int horizon = height * rnd.Range(55, 70) / 100;
  // Sky: a vertical gradient, blue on a fine day, grey on a Dutch one.
  bool grey = rnd.Chance(40);
  Rgb top = grey ? Rgb{150, 155, 165} : Rgb{70, 130, 210};
  Rgb low = grey ? Rgb{205, 208, 212} : Rgb{175, 210, 240};
  for (int y = 0; y < horizon; ++y) {
    double t = double(y) / std::max(1, horizon);
    Rgb row{int(top.r + (low.r - top.r) * t), int(top.g + (low.g - top.g) * t),
            int(top.b + (low.b - top.b) * t)};
    for (int x = 0; x < width; ++x) c.Set(x, y, row);
  }
  // A few clouds.
  for (int k = rnd.Range(0, 4); k > 0; --k) {
    int cx = rnd.Range(0, width), cy = rnd.Range(0, horizon / 2), r = rnd.Range(width / 20, width / 8) + 1;
    // Ellipses twice as wide as high: dividing the x term by 4 lets x reach cx ± 2r.
    for (int y = cy - r; y < cy + r; ++y)
      for (int x = cx - 2 * r; x < cx + 2 * r; ++x)
        if ((x - cx) * (x - cx) / 4 + (y - cy) * (y - cy) < r * r) c.Set(x, y, Rgb{240, 240, 245});
  }
  // Ground: grass with noise, a grey pavement strip in front.
  const int noise = quality >= 80 ? 28 : 14;
  for (int y = horizon; y < height; ++y)
    for (int x = 0; x < width; ++x) c.Set(x, y, Jitter(rnd, Rgb{70, 140, 60}, noise));
  c.Rect(0, height - height / 10, width, height, Rgb{150, 150, 150});

  // The house: brick, white render or yellow brick.
  const std::vector<Rgb> walls = {{150, 60, 45}, {170, 85, 55}, {235, 232, 222}, {200, 170, 110}, {120, 50, 40}};
  const std::vector<Rgb> roofs = {{60, 60, 65}, {140, 50, 35}, {35, 35, 40}, {100, 70, 50}};
  Rgb wall = rnd.Pick(walls), roof = rnd.Pick(roofs);
  // The house takes 40..70% of the width and keeps at least a twentieth of the width free on each
  // side.
  int hw = width * rnd.Range(40, 70) / 100, hx = rnd.Range(width / 20, width - hw - width / 20);
  int hTop = horizon - (height * rnd.Range(25, 40) / 100), hBottom = height - height / 10;
  // Height 480 gives bricks of 8 by 24 pixels; small pictures still get at least 3 by 9.
  int brickH = std::max(3, height / 60), brickW = brickH * 3;
  for (int y = hTop; y < hBottom; ++y)
    for (int x = hx; x < hx + hw; ++x) {
      int row = (y - hTop) / brickH;
      // A mortar line on the first row of each brick course and every brickW along it, shifted
      // half a brick on odd courses for a staggered bond.
      bool mortar = (y - hTop) % brickH == 0 || ((x - hx + (row % 2) * brickW / 2) % brickW) == 0;
      c.Set(x, y, mortar ? Rgb{190, 185, 175} : Jitter(rnd, wall, noise / 2));
    }
  // A pitched roof: a triangle over the full width.
  int roofH = (hBottom - hTop) * rnd.Range(40, 80) / 100;
  for (int y = 0; y < roofH; ++y) {
    // The half-width grows from hw/20 at the peak to about hw/2 + hw/20 at the eaves, so the roof
    // overhangs the wall on both sides.
    int half = hw / 2 * (y + 1) / roofH + hw / 20;
    int mid = hx + hw / 2;
    for (int x = mid - half; x < mid + half; ++x) c.Set(x, hTop - roofH + y, Jitter(rnd, roof, noise / 3));
  }
  // Windows in a grid, with white frames; a door.
  int cols = rnd.Range(2, 4), floors = rnd.Range(1, 3);
  // The width is split into 2*cols+1 equal slots with windows in the odd ones: hw 300 with 3
  // columns gives 42-pixel windows and gaps.
  int winW = hw / (cols * 2 + 1), winH = (hBottom - hTop) / (floors * 2 + 1);
  for (int f = 0; f < floors; ++f)
    for (int k = 0; k < cols; ++k) {
      int x0 = hx + winW * (2 * k + 1), y0 = hTop + winH * (2 * f + 1) - winH / 3;
      c.Rect(x0 - 2, y0 - 2, x0 + winW + 2, y0 + winH + 2, Rgb{245, 245, 245});
      c.Rect(x0, y0, x0 + winW, y0 + winH, Rgb{90, 120, 150});
      c.Rect(x0 + winW / 2 - 1, y0, x0 + winW / 2 + 1, y0 + winH, Rgb{245, 245, 245});
    }
  const std::vector<Rgb> doors = {{30, 70, 40}, {120, 20, 25}, {30, 40, 90}, {60, 40, 25}};
  int dW = std::max(4, hw / 8), dX = hx + rnd.Range(hw / 8, hw - hw / 4);
  c.Rect(dX, hBottom - (hBottom - hTop) / 3, dX + dW, hBottom, rnd.Pick(doors));
  // A tree beside the house.
  if (rnd.Chance(70)) {
    // The tree goes right of the house when that stays inside the picture, otherwise left of it.
    int tx = hx + hw + width / 12 < width ? hx + hw + width / 12 : hx - width / 12;
    int r = std::max(4, height / 8);
    c.Rect(tx - r / 6, horizon - r / 2, tx + r / 6, hBottom, Rgb{90, 60, 35});
    // The crown is a disc of radius r centred r above the horizon, drawn over the top of the
    // trunk.
    for (int y = horizon - 2 * r; y < horizon; ++y)
      for (int x = tx - r; x < tx + r; ++x)
        if ((x - tx) * (x - tx) + (y - (horizon - r)) * (y - (horizon - r)) < r * r)
          c.Set(x, y, Jitter(rnd, Rgb{40, 110, 45}, noise));
  }
  return Encode(c, quality);
}

}  // namespace kv::demo
