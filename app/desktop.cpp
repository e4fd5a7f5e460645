#include "app/desktop.h"

#include <SDL.h>
#include <cairo.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/driver.h"
#include "app/links.h"
#include "app/pace.h"
#include "app/present.h"
#include "app/status.h"
#include "app/view.h"
#include "app/watchdog.h"
#include "player/message.h"
#include "player/render.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace quelmoria {

namespace {

using Clock = std::chrono::steady_clock;

// Hands freed heap back to the system where the C library can.
void trimHeap() {
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}

struct Free {
  void operator()(SDL_Window* w) const { SDL_DestroyWindow(w); }
  void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
template <class T>
using Owned = std::unique_ptr<T, Free>;

// SDL itself, shut down last.
struct SdlSession {
  SdlSession() = default;
  ~SdlSession() { SDL_Quit(); }
  SdlSession(const SdlSession&) = delete;
  SdlSession& operator=(const SdlSession&) = delete;
};

// Keeps a library's own complaints (the sound system's probing of absent
// cards) off the terminal, so a missing device gives our one line only.
class QuietStderr {
 public:
  QuietStderr() {
    std::fflush(stderr);
    saved_ = dup(STDERR_FILENO);
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
      dup2(null, STDERR_FILENO);
      close(null);
    }
  }
  ~QuietStderr() {
    if (saved_ >= 0) {
      dup2(saved_, STDERR_FILENO);
      close(saved_);
    }
  }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  int saved_ = -1;
};

void audioCallback(void* userdata, Uint8* stream, int len) {
  auto* mixer = static_cast<player::SoundMixer*>(userdata);
  mixer->mix(reinterpret_cast<int16_t*>(stream), static_cast<size_t>(len) / 4);
}

// The sound device, pulling samples from the player's mixer on its own
// thread. Closing it waits for the callback to end, so it must go before the
// mixer does: declare it after the player.
class AudioDevice {
 public:
  // Without a device the game plays silently, after one line saying so.
  explicit AudioDevice(player::SoundMixer& mixer) {
    std::string why;
    {
      QuietStderr quiet;
      if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        why = SDL_GetError();
      } else {
        SDL_AudioSpec want{}, have{};
        want.freq = player::SoundMixer::kRate;
        want.format = AUDIO_S16SYS;
        want.channels = 2;
        want.samples = 1024;
        want.callback = audioCallback;
        want.userdata = &mixer;
        id_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (!id_) why = SDL_GetError();
      }
    }
    if (!id_) std::fprintf(stderr, "quelmoria: no audio device (%s); playing silently\n", player::oneLine(why).c_str());
  }
  ~AudioDevice() {
    if (id_) SDL_CloseAudioDevice(id_);
  }
  AudioDevice(const AudioDevice&) = delete;
  AudioDevice& operator=(const AudioDevice&) = delete;

  explicit operator bool() const { return id_ != 0; }
  void play() {
    if (id_) SDL_PauseAudioDevice(id_, 0);
  }

 private:
  SDL_AudioDeviceID id_ = 0;
};

// The window's pixels, with Cairo drawing into them.
class Window {
 public:
  Window(SDL_Window* w, player::Player& p) : win_(w), player_(p) {}
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Draws into the window's pixels what changed on the stage since the last
  // drawing; `bars` draws the whole window instead, as fresh pixels need.
  bool draw(bool bars) {
    if (!surface_) {
      if (!acquire()) return false;
      bars = true;
    }
    if (SDL_MUSTLOCK(surface_)) SDL_LockSurface(surface_);
    cairo_t* cr = cairo_create(cairo_.get());
    drawn_.clear();
    if (bars) {
      damage_.collect(player_, view_.scale);
      drawWindow(cr, player_, view_, true);
      drawn_.push_back({0, 0, surface_->w, surface_->h});
    } else {
      for (const auto& r : drawStageChanges(cr, player_, view_, damage_)) drawn_.push_back({r.x, r.y, r.w, r.h});
    }
    cairo_destroy(cr);
    cairo_surface_flush(cairo_.get());
    if (SDL_MUSTLOCK(surface_)) SDL_UnlockSurface(surface_);
    if (staging_)
      for (const SDL_Rect& r : drawn_) {
        SDL_Rect to = r;
        SDL_BlitSurface(staging_.get(), &r, surface_, &to);
      }
    return true;
  }

  // Puts drawn pixels on screen: the whole window, or what the last drawing drew.
  void showWindow() { SDL_UpdateWindowSurface(win_); }
  void showDrawn() {
    if (!drawn_.empty()) SDL_UpdateWindowSurfaceRects(win_, drawn_.data(), int(drawn_.size()));
  }

  // The window's pixels go away on resize: fetched again on the next draw.
  void release() {
    staging_.reset();
    cairo_.reset();
    surface_ = nullptr;
  }

  // Window point -> stage point, through the view last drawn.
  void toStage(double wx, double wy, double& sx, double& sy) const { quelmoria::toStage(view_, wx, wy, sx, sy); }
  void pixelToStage(int px, int py, double& sx, double& sy) const { quelmoria::pixelToStage(view_, px, py, sx, sy); }
  // Where the mouse stands on the stage now, without an event from it. The
  // window may have moved under a still pointer too (maximized): where the
  // system can tell, the pointer is asked for on the screen.
  void mouseToStage(double& sx, double& sy) const {
    int x = 0, y = 0;
    bool over = SDL_GetMouseFocus() == win_;
    const char* driver = SDL_GetCurrentVideoDriver();
    if (over && driver && std::string_view(driver) == "x11") {
      int wx = 0, wy = 0;
      SDL_GetGlobalMouseState(&x, &y);
      SDL_GetWindowPosition(win_, &wx, &wy);
      x -= wx;
      y -= wy;
    } else if (over) {
      SDL_GetMouseState(&x, &y);
    }
    restingPointer(view_, over, x, y, sx, sy);
  }

  void windowSize(int& w, int& h) const { SDL_GetWindowSize(win_, &w, &h); }

 private:
  bool acquire() {
    surface_ = SDL_GetWindowSurface(win_);
    if (!surface_) return false;
    int w = surface_->w, h = surface_->h;
    const auto& m = player_.movie();
    view_ = fitStage(w, h, m.width, m.height);
    // Draw straight into the window's pixels when their layout is Cairo's.
    Uint32 fmt = surface_->format->format;
    if (fmt == SDL_PIXELFORMAT_ARGB8888 || fmt == SDL_PIXELFORMAT_RGB888) {
      cairo_.reset(cairo_image_surface_create_for_data(static_cast<unsigned char*>(surface_->pixels),
                                                       fmt == SDL_PIXELFORMAT_RGB888 ? CAIRO_FORMAT_RGB24
                                                                                     : CAIRO_FORMAT_ARGB32,
                                                       w, h, surface_->pitch));
    } else {
      cairo_.reset(cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h));
      staging_.reset(SDL_CreateRGBSurfaceWithFormatFrom(cairo_image_surface_get_data(cairo_.get()), w, h, 32,
                                                        cairo_image_surface_get_stride(cairo_.get()),
                                                        SDL_PIXELFORMAT_RGB888));
      if (!staging_) {
        release();
        return false;
      }
    }
    if (cairo_surface_status(cairo_.get()) != CAIRO_STATUS_SUCCESS) {
      release();
      return false;
    }
    return true;
  }

  SDL_Window* win_;
  player::Player& player_;
  SDL_Surface* surface_ = nullptr;  // the window's own: SDL frees it
  Owned<cairo_surface_t> cairo_;
  Owned<SDL_Surface> staging_;  // borrows cairo_'s pixels: declared after it, so freed first
  StageView view_;
  player::StageDamage damage_;
  std::vector<SDL_Rect> drawn_;  // by the last drawing
};

// Opens SDL's video; kExitOk or, after one line saying why, kExitFailure.
int openVideo() {
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  // Touch arrives as finger events; a copy as mouse events would tap twice.
  SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
  SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
  // Without a display SDL would fall back to drawing off screen, unseen.
  const char* wanted = std::getenv("SDL_VIDEODRIVER");
  bool explicitDriver = wanted && *wanted;
  auto envSet = [](const char* n) {
    const char* v = std::getenv(n);
    return v && *v;
  };
  if (!explicitDriver && !envSet("DISPLAY") && !envSet("WAYLAND_DISPLAY")) {
    std::fprintf(stderr, "quelmoria: cannot open a window: no display (DISPLAY is not set)\n");
    return kExitFailure;
  }
  int initResult;
  {
    QuietStderr quiet;
    initResult = SDL_Init(SDL_INIT_VIDEO);
  }
  if (initResult != 0) {
    std::fprintf(stderr, "quelmoria: cannot open a window: %s\n", player::oneLine(SDL_GetError()).c_str());
    return kExitFailure;
  }
  std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
  if (!explicitDriver && (driver == "offscreen" || driver == "dummy")) {
    std::fprintf(stderr, "quelmoria: cannot open a window: display '%s' cannot be reached\n",
                 player::oneLine(envSet("DISPLAY") ? std::getenv("DISPLAY") : std::getenv("WAYLAND_DISPLAY")).c_str());
    return kExitFailure;
  }
  return kExitOk;
}

// The window's icon: the game's elbow piece on a dark tile, drawn from the
// movie's own drawing, so there is no icon file to keep in step. Without it
// the window simply has none.
void setIcon(SDL_Window* win, const std::string& dir, const std::string& rel) {
  constexpr int kSide = 64;
  Owned<cairo_surface_t> img(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSide, kSide));
  cairo_t* cr = cairo_create(img.get());
  player::roundedRectPath(cr, 0, 0, kSide, kSide, 12);
  cairo_set_source_rgb(cr, 0x33 / 255.0, 0x3a / 255.0, 0x40 / 255.0);
  cairo_fill(cr);
  bool drawn = player::drawSvgFile(cr, dir, rel, 4, 4, kSide - 8, kSide - 8);
  cairo_destroy(cr);
  cairo_surface_flush(img.get());
  if (!drawn || cairo_surface_status(img.get()) != CAIRO_STATUS_SUCCESS) return;
  Owned<SDL_Surface> icon(SDL_CreateRGBSurfaceWithFormat(0, kSide, kSide, 32, SDL_PIXELFORMAT_ARGB8888));
  if (!icon) return;
  // Cairo keeps colours multiplied by their alpha; SDL wants them plain.
  const unsigned char* src = cairo_image_surface_get_data(img.get());
  int stride = cairo_image_surface_get_stride(img.get());
  for (int y = 0; y < kSide; ++y) {
    auto* in = reinterpret_cast<const uint32_t*>(src + y * stride);
    auto* out = reinterpret_cast<uint32_t*>(static_cast<unsigned char*>(icon->pixels) + y * icon->pitch);
    for (int x = 0; x < kSide; ++x) {
      uint32_t p = in[x], a = p >> 24;
      auto plain = [&](int shift) { return a ? std::min(255u, ((p >> shift & 255u) * 255u + a / 2) / a) : 0u; };
      out[x] = a << 24 | plain(16) << 16 | plain(8) << 8 | plain(0);
    }
  }
  SDL_SetWindowIcon(win, icon.get());
}

// The window, hidden until its first frame is drawn, at the size that fits
// the screen; a forced scale too large for it is reduced, with one line.
Owned<SDL_Window> openWindow(const player::Movie& m, double forced) {
  SDL_Rect r{0, 0, 0, 0};
  if (SDL_GetDisplayUsableBounds(0, &r) != 0 && SDL_GetDisplayBounds(0, &r) != 0) r = {0, 0, 0, 0};
  WindowSize size = firstWindowSize(m.width, m.height, r.w, r.h, forced);
  if (size.reduced)
    std::fprintf(stderr, "quelmoria: --scale %s does not fit the screen's %d x %d; using %s\n",
                 formatNumber(forced).c_str(), r.w, r.h, formatNumber(size.scale).c_str());
  Owned<SDL_Window> win(SDL_CreateWindow("QUELMORIA", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.w, size.h,
                                         SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE));
  if (!win) {
    std::fprintf(stderr, "quelmoria: cannot open a window: %s\n", player::oneLine(SDL_GetError()).c_str());
    return win;
  }
  SDL_SetWindowMinimumSize(win.get(), m.width / 4, m.height / 4);
  return win;
}

// Events are read in bounded batches, so that a flood of them still lets
// the movie and the screen move.
constexpr int kMaxEventsPerTurn = 256;

// Plays the started movie in the window until it is closed.
void runLoop(SDL_Window* sdlWin, player::Player& p, AudioDevice& audio) {
  Window window(sdlWin, p);
  auto t0 = Clock::now();
  Pacer pace(p, [t0] { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); });
  p.setMixerFollowsClock(!audio);
  {
    watch::Step loading;
    p.start();
  }

  using Input = void (player::Player::*)(double, double);
  auto mouse = [&](int x, int y, Input fn) {
    pace.runDue();  // ticks due before the input come first
    double sx, sy;
    window.pixelToStage(x, y, sx, sy);
    (p.*fn)(sx, sy);
  };
  auto finger = [&](const SDL_TouchFingerEvent& f, Input fn) {
    pace.runDue();
    int w, h;
    window.windowSize(w, h);
    double sx, sy;
    window.toStage(f.x * w, f.y * h, sx, sy);
    (p.*fn)(sx, sy);
  };
  // What the pointer hovers, found again where it stands now, without an
  // event from it.
  auto followPointer = [&] {
    double sx, sy;
    window.mouseToStage(sx, sy);
    p.pointerMove(sx, sy);
  };
  // Whether the loop goes on after the event.
  auto handle = [&](const SDL_Event& ev, PresentInput& pending) {
    switch (ev.type) {
      case SDL_QUIT:
        watch::noteClose();
        return false;
      case SDL_WINDOWEVENT:
        if (ev.window.event == SDL_WINDOWEVENT_LEAVE) {
          followPointer();  // nothing is under a pointer that left the window
        } else if (ev.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
          window.release();
          player::dropDrawnImages(p);
          pending.resized = true;
        } else if (ev.window.event == SDL_WINDOWEVENT_EXPOSED) {
          pending.exposed = true;
        }
        break;
      case SDL_MOUSEMOTION:
        if (ev.motion.which != SDL_TOUCH_MOUSEID) mouse(ev.motion.x, ev.motion.y, &player::Player::pointerMove);
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
        if (ev.button.which != SDL_TOUCH_MOUSEID && ev.button.button == SDL_BUTTON_LEFT)
          mouse(ev.button.x, ev.button.y,
                ev.type == SDL_MOUSEBUTTONDOWN ? &player::Player::pointerDown : &player::Player::pointerUp);
        break;
      case SDL_FINGERMOTION:
        finger(ev.tfinger, &player::Player::pointerMove);
        break;
      case SDL_FINGERDOWN:
        finger(ev.tfinger, &player::Player::pointerMove);
        finger(ev.tfinger, &player::Player::pointerDown);
        break;
      case SDL_FINGERUP:
        finger(ev.tfinger, &player::Player::pointerUp);
        break;
      default:
        break;
    }
    return true;
  };

  uint64_t drawnVersion = 0, drawnTick = 0;
  // Draws and shows what the turn calls for; what cannot be drawn yet stays
  // pending for the next turn.
  auto present = [&](PresentInput& pending) {
    pending.changed = p.displayVersion() != drawnVersion;
    pending.ticked = p.frameTicks() != drawnTick;
    PresentPlan plan = planPresent(pending);
    if (plan.draw != PresentPlan::Draw::Nothing) {
      if (!window.draw(plan.draw == PresentPlan::Draw::Window)) return;
      drawnVersion = p.displayVersion();
      drawnTick = p.frameTicks();
    }
    if (plan.show == PresentPlan::Show::Window) window.showWindow();
    else if (plan.show == PresentPlan::Show::Drawn) window.showDrawn();
    pending = {};
  };

  // The first frame is drawn before the window shows, so it never maps empty.
  PresentInput pending{.resized = true};
  {
    watch::Step first;
    present(pending);
    SDL_ShowWindow(sdlWin);
    window.showWindow();
    // After the first frame is on screen: the icon costs start-up nothing.
    setIcon(sdlWin, p.movie().baseDir, "drawings/pipe_elbow.svg");
  }
  audio.play();

  bool trimmed = false;
  for (;;) {
    SDL_Event ev;
    int timeout = pace.msUntilDue(1000);
    int got = timeout > 0 ? SDL_WaitEventTimeout(&ev, timeout) : SDL_PollEvent(&ev);
    // The turn is one step for the watchdog, each tick in it one of its own.
    watch::Step turn;
    pace.beginTurn();
    for (int n = 0; got; got = ++n < kMaxEventsPerTurn && SDL_PollEvent(&ev))
      if (!handle(ev, pending)) return;
    pace.runDue();
    if (!trimmed && p.movie().fullyLoaded()) {
      // Decoding leaves freed heap behind; hand it back once, when all is in.
      trimHeap();
      trimmed = true;
    }
    bool resized = pending.resized;
    uint64_t decoded = player::decodedPictures(p);
    present(pending);
    if (resized && !pending.resized) {
      followPointer();  // the stage moved under a pointer that may not move
      trimHeap();  // a large window's images are gone: hand their memory back
    } else if (player::decodedPictures(p) != decoded) {
      trimHeap();  // a decode's large buffers, freed
    }
  }
}

}  // namespace

int runDesktop(const DesktopOptions& opts, player::ClassRegistry classes) {
  // Declared in the order they may be let go in reverse: the audio device
  // stops calling into the player's mixer before the player goes, and SDL
  // shuts down last. A fault anywhere unwinds the same way.
  std::shared_ptr<player::Movie> movie;
  {
    watch::Step reading;
    movie = player::loadMovieDefinitions(opts.assetsDir);
  }
  SdlSession session;
  if (int status = openVideo(); status != kExitOk) return status;
  watch::watchCloseSignals();  // after SDL's own handlers, which it passes the signals on to
  Owned<SDL_Window> win = openWindow(*movie, opts.scale);
  if (!win) return kExitFailure;

  player::PlayerOptions popts;
  popts.seed = opts.seed;
  popts.loadUpFront = false;
  popts.onScriptError = printScriptError;
  player::Player p(movie, std::move(classes), popts);
  p.openUrl = [](const std::string& url) { openUrlInBrowser(url); };
  AudioDevice audio(p.mixer());
  runLoop(win.get(), p, audio);
  return kExitOk;
}

}  // namespace quelmoria
