// Types keys through the X server (XTest) and times each one from the moment it
// is sent until the pixels of a screen rectangle change: the time a user waits
// from pressing a key to seeing its character. The rectangle starts at the
// caret's cell and moves one cell to the right per key, so every key is judged
// by the cell it draws (and the caret it moves). Prints one line per key: the
// key, then the milliseconds, or "timeout".
//
// usage: key_to_screen X Y W H ADVANCE INTERVAL_MS TEXT
//   X Y W H     the first rectangle, in root window pixels
//   ADVANCE     pixels the rectangle moves right after each key (a character's width)
//   INTERVAL_MS the least time between two key presses (a typist's pace)
//   TEXT        the characters to type (ASCII)
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

std::vector<unsigned char> grab(Display* dpy, int x, int y, int w, int h) {
  XImage* img = XGetImage(dpy, DefaultRootWindow(dpy), x, y, static_cast<unsigned>(w), static_cast<unsigned>(h),
                          AllPlanes, ZPixmap);
  if (!img) return {};
  std::vector<unsigned char> out(img->data, img->data + static_cast<std::size_t>(img->bytes_per_line) * h);
  XDestroyImage(img);
  return out;
}

KeySym keysym_of(char c) {
  switch (c) {
    case ' ': return XK_space;
    case '=': return XK_equal;
    case ';': return XK_semicolon;
    case '.': return XK_period;
    case ',': return XK_comma;
    case '(': return XK_parenleft;
    case ')': return XK_parenright;
    case '+': return XK_plus;
    case '-': return XK_minus;
    default: {
      char name[2] = {c, 0};
      return XStringToKeysym(name);
    }
  }
}

// Presses and releases the key of `c`, with Shift when the key's plain level is another symbol.
bool send_key(Display* dpy, char c) {
  KeySym sym = keysym_of(c);
  KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(dpy, sym);
  if (code == 0) return false;
  bool shift = XkbKeycodeToKeysym(dpy, code, 0, 0) != sym;
  KeyCode shift_code = XKeysymToKeycode(dpy, XK_Shift_L);
  if (shift) XTestFakeKeyEvent(dpy, shift_code, True, CurrentTime);
  XTestFakeKeyEvent(dpy, code, True, CurrentTime);
  XTestFakeKeyEvent(dpy, code, False, CurrentTime);
  if (shift) XTestFakeKeyEvent(dpy, shift_code, False, CurrentTime);
  XFlush(dpy);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 8) {
    std::fprintf(stderr, "usage: %s X Y W H ADVANCE INTERVAL_MS TEXT\n", argv[0]);
    return 2;
  }
  int x = std::atoi(argv[1]);
  const int y = std::atoi(argv[2]);
  const int w = std::atoi(argv[3]);
  const int h = std::atoi(argv[4]);
  const double advance = std::atof(argv[5]);
  const double interval = std::atof(argv[6]);
  const std::string text = argv[7];
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) {
    std::fprintf(stderr, "cannot open the display\n");
    return 1;
  }
  const int screen_w = DisplayWidth(dpy, DefaultScreen(dpy));
  const int screen_h = DisplayHeight(dpy, DefaultScreen(dpy));
  const double timeout = 5000;
  const double x0 = x;
  auto last_sent = Clock::now() - std::chrono::hours(1);
  for (std::size_t i = 0; i < text.size(); i++) {
    x = static_cast<int>(x0 + advance * static_cast<double>(i));
    if (x < 0 || y < 0 || x + w > screen_w || y + h > screen_h) {
      std::fprintf(stderr, "rectangle off the screen at key %zu\n", i);
      return 1;
    }
    while (ms_since(last_sent) < interval) std::this_thread::sleep_for(std::chrono::microseconds(200));
    const auto before = grab(dpy, x, y, w, h);
    const auto t0 = Clock::now();
    last_sent = t0;
    if (!send_key(dpy, text[i])) {
      std::fprintf(stderr, "no key for '%c'\n", text[i]);
      return 1;
    }
    double took = -1;
    while (ms_since(t0) < timeout) {
      if (grab(dpy, x, y, w, h) != before) {
        took = ms_since(t0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(250));
    }
    if (took < 0)
      std::printf("%c timeout\n", text[i]);
    else
      std::printf("%c %.2f\n", text[i], took);
    std::fflush(stdout);
  }
  XCloseDisplay(dpy);
  return 0;
}
