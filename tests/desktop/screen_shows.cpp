// What an X screen shows of a picture: whether some place on it holds every
// pixel of one of the given PNG files, at their own size. For the tests
// that run real viewers under Xvfb and judge them by what they show.
//
//   screen_shows SHOT.png NAME=PICTURE.png...
//
// Takes the screen of $DISPLAY whole, writes it to SHOT.png (for a person to
// look at when a test fails) and prints the NAME of the first picture found
// and where ("colours at 12,40"), or "none". Status 0 when one is found, 1
// when none is, 2 when a file or the display cannot be used.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "tests/desktop/rgb_png_file.h"

namespace {

using Rgb = RgbImage;

bool TakeScreen(Rgb *screen) {
  Display *display = XOpenDisplay(nullptr);
  if (!display) return false;
  const Window root = DefaultRootWindow(display);
  XWindowAttributes attributes;
  XGetWindowAttributes(display, root, &attributes);
  XImage *image = XGetImage(display, root, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
  if (!image) {
    XCloseDisplay(display);
    return false;
  }
  screen->width = attributes.width;
  screen->height = attributes.height;
  screen->pixels.resize(static_cast<size_t>(screen->width) * screen->height * 3);
  unsigned char *out = screen->pixels.data();
  for (int y = 0; y < attributes.height; ++y) {
    for (int x = 0; x < attributes.width; ++x, out += 3) {
      const unsigned long pixel = XGetPixel(image, x, y);
      out[0] = (pixel & image->red_mask) >> 16;
      out[1] = (pixel & image->green_mask) >> 8;
      out[2] = pixel & image->blue_mask;
    }
  }
  XDestroyImage(image);
  XCloseDisplay(display);
  return true;
}

// Whether `picture` sits on `screen` with its top-left pixel at x, y.
bool SitsAt(const Rgb &screen, const Rgb &picture, uint32_t x, uint32_t y) {
  const size_t row_bytes = static_cast<size_t>(picture.width) * 3;
  for (uint32_t row = 0; row < picture.height; ++row) {
    const unsigned char *on_screen = screen.pixels.data() + ((static_cast<size_t>(y) + row) * screen.width + x) * 3;
    if (memcmp(on_screen, picture.pixels.data() + row_bytes * row, row_bytes) != 0) return false;
  }
  return true;
}

bool Find(const Rgb &screen, const Rgb &picture, uint32_t *at_x, uint32_t *at_y) {
  if (picture.width > screen.width || picture.height > screen.height) return false;
  for (uint32_t y = 0; y + picture.height <= screen.height; ++y) {
    for (uint32_t x = 0; x + picture.width <= screen.width; ++x) {
      if (memcmp(screen.pixels.data() + (static_cast<size_t>(y) * screen.width + x) * 3, picture.pixels.data(), 3) ==
              0 &&
          SitsAt(screen, picture, x, y)) {
        *at_x = x;
        *at_y = y;
        return true;
      }
    }
  }
  return false;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: screen_shows SHOT.png NAME=PICTURE.png...\n");
    return 2;
  }
  Rgb screen;
  if (!TakeScreen(&screen)) {
    fprintf(stderr, "screen_shows: cannot take the screen of the display\n");
    return 2;
  }
  if (!WriteRgbPng(argv[1], screen)) fprintf(stderr, "screen_shows: cannot write %s\n", argv[1]);
  for (int i = 2; i < argc; ++i) {
    const char *equals = strchr(argv[i], '=');
    Rgb picture;
    if (!equals || !ReadRgbPng(equals + 1, &picture)) {
      fprintf(stderr, "screen_shows: cannot read %s\n", argv[i]);
      return 2;
    }
    uint32_t x, y;
    if (Find(screen, picture, &x, &y)) {
      printf("%s at %u,%u\n", std::string(argv[i], static_cast<size_t>(equals - argv[i])).c_str(), x, y);
      return 0;
    }
  }
  printf("none\n");
  return 1;
}
