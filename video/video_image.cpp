/*
 * Works on I420 pictures: the Y plane, then U and V at half width and height, with even sizes kept
 * by Resize. Pictures are centre-cropped and box-scaled to QCIF, converted from packed RGB24,
 * converted to bottom-up BGR at full or half size, and compared by luma PSNR.
 */
#include "video/video_image.h"

#include <algorithm>
#include <cmath>

// Sizes round down to even and negatives to 0, all samples zero: Resize(177, 145) gives 176 x 144
// and 38016 bytes.
void VideoImage::Resize(int w, int h) {
  width = std::max(0, w & ~1);
  height = std::max(0, h & ~1);
  data.assign(static_cast<size_t>(I420Size(width, height)), 0);
}

int I420Size(int width, int height) { return width * height + 2 * (width / 2) * (height / 2); }

namespace {

// Scales one plane of the centre crop (cx, cy, cw, ch) of `in` into `out`.
void ScalePlane(const uint8_t* in, int inStride, int cx, int cy, int cw, int ch, uint8_t* out, int ow, int oh) {
  // Each output sample is the mean of the source block that maps onto it; the max with + 1 keeps a
  // block at least one sample wide when scaling up. Halving 288 rows to 144 averages two rows per
  // sample.
  for (int oy = 0; oy < oh; ++oy) {
    const int y0 = cy + oy * ch / oh;
    const int y1 = std::max(y0 + 1, cy + (oy + 1) * ch / oh);
    for (int ox = 0; ox < ow; ++ox) {
      const int x0 = cx + ox * cw / ow;
      const int x1 = std::max(x0 + 1, cx + (ox + 1) * cw / ow);
      int sum = 0;
      for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) sum += in[y * inStride + x];
      out[oy * ow + ox] = static_cast<uint8_t>(sum / ((y1 - y0) * (x1 - x0)));
    }
  }
}

uint8_t Clamp255(int value) { return static_cast<uint8_t>(std::clamp(value, 0, 255)); }

// y, u and v come in already centred; blue takes u and red takes v, with coefficients in 1/256ths.
void PutBgr(uint8_t* at, int y, int u, int v) {
  at[0] = Clamp255(y + 541 * u / 256);
  at[1] = Clamp255(y + (-137 * u - 55 * v) / 256);
  at[2] = Clamp255(y + 459 * v / 256);
}

}  // namespace

void FitToQcif(const VideoImage& in, VideoImage* out) {
  out->Resize(kQcifWidth, kQcifHeight);
  if (in.Empty()) return;
  // The widest centre part with QCIF's 11:9 shape.
  int cw = in.width;
  // For 640 x 480: 640 * 144 / 176 = 523 rows exceed 480, so the crop is 586 x 480 at x = 26 (27
  // rounded down to even).
  int ch = cw * kQcifHeight / kQcifWidth;
  if (ch > in.height) {
    ch = in.height;
    cw = ch * kQcifWidth / kQcifHeight;
  }
  cw &= ~1;
  ch &= ~1;
  // Even offsets keep cx / 2 and cy / 2 on the chroma samples of the same pixels.
  const int cx = ((in.width - cw) / 2) & ~1;
  const int cy = ((in.height - ch) / 2) & ~1;
  ScalePlane(in.Y(), in.width, cx, cy, cw, ch, out->Y(), kQcifWidth, kQcifHeight);
  ScalePlane(in.U(), in.width / 2, cx / 2, cy / 2, cw / 2, ch / 2, out->U(), kQcifWidth / 2, kQcifHeight / 2);
  ScalePlane(in.V(), in.width / 2, cx / 2, cy / 2, cw / 2, ch / 2, out->V(), kQcifWidth / 2, kQcifHeight / 2);
}

// rgb is read with rows of width * 3 bytes even when width is odd and out is one column narrower.
void RgbToI420(const uint8_t* rgb, int width, int height, VideoImage* out) {
  out->Resize(width, height);
  const int w = out->width;
  const int h = out->height;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const uint8_t* p = rgb + (static_cast<size_t>(y) * width + x) * 3;
      // BT.601 limited range in fixed point, giving luma within 16 to 235.
      out->Y()[y * w + x] = Clamp255(((66 * p[0] + 129 * p[1] + 25 * p[2] + 128) >> 8) + 16);
    }
  }
  for (int y = 0; y < h / 2; ++y) {
    for (int x = 0; x < w / 2; ++x) {
      // Each chroma sample comes from the mean colour of its 2 x 2 block.
      int r = 0, g = 0, b = 0;
      for (int dy = 0; dy < 2; ++dy)
        for (int dx = 0; dx < 2; ++dx) {
          const uint8_t* p = rgb + (static_cast<size_t>(2 * y + dy) * width + 2 * x + dx) * 3;
          r += p[0];
          g += p[1];
          b += p[2];
        }
      r /= 4, g /= 4, b /= 4;
      out->U()[y * (w / 2) + x] = Clamp255(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128);
      out->V()[y * (w / 2) + x] = Clamp255(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128);
    }
  }
}

void I420ToBottomUpBgr(const VideoImage& in, bool halfSize, std::vector<uint8_t>* bgr) {
  const int cw = in.width / 2;
  if (!halfSize) {
    bgr->assign(static_cast<size_t>(in.width) * in.height * 3, 0);
    for (int y = 0; y < in.height; ++y) {
      // Rows are written last first, so the buffer starts with the picture's bottom row.
      uint8_t* row = bgr->data() + static_cast<size_t>(in.height - 1 - y) * in.width * 3;
      for (int x = 0; x < in.width; ++x) {
        // 298 / 256 stretches the 16 to 235 luma range to about 0 to 255.
        const int luma = (in.Y()[y * in.width + x] - 16) * 298 / 256;
        const int u = in.U()[(y / 2) * cw + x / 2] - 128;
        const int v = in.V()[(y / 2) * cw + x / 2] - 128;
        PutBgr(row + x * 3, luma, u, v);
      }
    }
    return;
  }
  const int ow = in.width / 2;
  const int oh = in.height / 2;
  bgr->assign(static_cast<size_t>(ow) * oh * 3, 0);
  for (int y = 0; y < oh; ++y) {
    uint8_t* row = bgr->data() + static_cast<size_t>(oh - 1 - y) * ow * 3;
    for (int x = 0; x < ow; ++x) {
      const uint8_t* l = in.Y() + 2 * y * in.width + 2 * x;
      // The four luma samples lose 4 * 16 = 64 before the same stretch, and / 1024 also averages
      // the four.
      const int luma = (l[0] + l[1] + l[in.width] + l[in.width + 1] - 64) * 298 / 1024;
      // Each 2 x 2 block of output pixels shares one chroma pair.
      const int by = y & ~1;
      const int bx = x & ~1;
      const int ch = in.height / 2;
      // The half-size picture has the chroma plane's size, so pixel (x, y) sits on chroma (x, y);
      // the 2 x 2 chroma block at the even corner, clamped to the last row and column, gives the
      // shared colour.
      auto average = [&](const uint8_t* plane) {
        const int y1 = std::min(by + 1, ch - 1);
        const int x1 = std::min(bx + 1, cw - 1);
        return ((plane[by * cw + bx] + plane[by * cw + x1] + plane[y1 * cw + bx] + plane[y1 * cw + x1]) >> 2) - 128;
      };
      PutBgr(row + x * 3, luma, average(in.U()), average(in.V()));
    }
  }
}

double LumaPsnr(const VideoImage& a, const VideoImage& b) {
  if (a.width != b.width || a.height != b.height || a.Empty()) return -1;
  double sum = 0;
  const int n = a.width * a.height;
  for (int i = 0; i < n; ++i) {
    const double d = static_cast<double>(a.Y()[i]) - b.Y()[i];
    sum += d * d;
  }
  // Identical pictures give 99 rather than infinity; every sample off by 1 gives 10 *
  // log10(65025), about 48.1 dB.
  if (sum == 0) return 99;
  return 10 * std::log10(255.0 * 255.0 * n / sum);
}
