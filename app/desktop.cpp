#include "app/desktop.h"

#include <SDL.h>
#include <cairo.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/links.h"
#include "player/render.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace quelmoria {

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint8_t kBarGrey = 0x20;
constexpr int64_t kMaxWindowSide = 16384;

void audioCallback(void* userdata, Uint8* stream, int len) {
  auto* mixer = static_cast<player::SoundMixer*>(userdata);
  mixer->mix(reinterpret_cast<int16_t*>(stream), static_cast<size_t>(len) / 4);
}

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

class Window {
 public:
  Window(SDL_Window* w, player::Player& p) : win_(w), player_(p) {}
  ~Window() { release(); }
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Draws the stage; `full` also paints the bars and shows the whole window.
  bool draw(bool full) {
    if (!surface_ && !acquire()) return false;
    if (SDL_MUSTLOCK(surface_)) SDL_LockSurface(surface_);
    cairo_t* cr = cairo_create(cairo_);
    if (full) {
      cairo_set_source_rgb(cr, kBarGrey / 255.0, kBarGrey / 255.0, kBarGrey / 255.0);
      cairo_paint(cr);
    }
    cairo_translate(cr, stage_.x, stage_.y);
    cairo_rectangle(cr, 0, 0, stage_.w, stage_.h);
    cairo_clip(cr);
    player::renderStage(cr, player_, scale_);
    cairo_destroy(cr);
    cairo_surface_flush(cairo_);
    if (SDL_MUSTLOCK(surface_)) SDL_UnlockSurface(surface_);
    if (staging_) SDL_BlitSurface(staging_, full ? nullptr : &stage_, surface_, full ? nullptr : &stage_);
    return full ? SDL_UpdateWindowSurface(win_) == 0 : SDL_UpdateWindowSurfaceRects(win_, &stage_, 1) == 0;
  }

  // The window's memory goes away on resize: fetch it again on next draw.
  void release() {
    if (cairo_) cairo_surface_destroy(cairo_);
    if (staging_) SDL_FreeSurface(staging_);
    cairo_ = nullptr;
    staging_ = nullptr;
    surface_ = nullptr;
  }

  void present() { SDL_UpdateWindowSurface(win_); }

  // Window point -> stage point.
  void toStage(double wx, double wy, double& sx, double& sy) const {
    sx = (wx - stage_.x) / scale_;
    sy = (wy - stage_.y) / scale_;
  }

  void windowSize(int& w, int& h) const { SDL_GetWindowSize(win_, &w, &h); }

 private:
  bool acquire() {
    surface_ = SDL_GetWindowSurface(win_);
    if (!surface_) return false;
    int w = surface_->w, h = surface_->h;
    const auto& m = player_.movie();
    scale_ = std::min(double(w) / m.width, double(h) / m.height);
    int sw = std::max(1, int(std::lround(m.width * scale_)));
    int sh = std::max(1, int(std::lround(m.height * scale_)));
    stage_ = {(w - sw) / 2, (h - sh) / 2, sw, sh};
    // Draw straight into the window's pixels when their layout is Cairo's.
    Uint32 fmt = surface_->format->format;
    if (fmt == SDL_PIXELFORMAT_ARGB8888 || fmt == SDL_PIXELFORMAT_RGB888) {
      cairo_ = cairo_image_surface_create_for_data(static_cast<unsigned char*>(surface_->pixels),
                                                   fmt == SDL_PIXELFORMAT_RGB888 ? CAIRO_FORMAT_RGB24
                                                                                 : CAIRO_FORMAT_ARGB32,
                                                   w, h, surface_->pitch);
    } else {
      cairo_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
      staging_ = SDL_CreateRGBSurfaceWithFormatFrom(cairo_image_surface_get_data(cairo_), w, h, 32,
                                                    cairo_image_surface_get_stride(cairo_),
                                                    SDL_PIXELFORMAT_RGB888);
    }
    if (cairo_surface_status(cairo_) != CAIRO_STATUS_SUCCESS) {
      release();
      return false;
    }
    return true;
  }

  SDL_Window* win_;
  player::Player& player_;
  SDL_Surface* surface_ = nullptr;
  SDL_Surface* staging_ = nullptr;
  cairo_surface_t* cairo_ = nullptr;
  double scale_ = 1;
  SDL_Rect stage_{0, 0, 1, 1};
};

struct SdlSession {
  ~SdlSession() { SDL_Quit(); }
};

int pickScale(const player::Movie& m, int forced) {
  if (forced > 0) return forced;
  SDL_Rect r;
  if (SDL_GetDisplayUsableBounds(0, &r) != 0 && SDL_GetDisplayBounds(0, &r) != 0) return 1;
  return std::max(1, std::min(r.w / m.width, r.h / m.height));
}

}  // namespace

int runDesktop(const DesktopOptions& opts, player::ClassRegistry classes) {
  std::shared_ptr<player::Movie> movie;
  try {
    movie = player::loadMovieDefinitions(opts.assetsDir);
  } catch (const player::LoadError& e) {
    std::fprintf(stderr, "quelmoria: %s\n", e.what());
    return 1;
  }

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
    return 1;
  }
  int initResult;
  {
    QuietStderr quiet;
    initResult = SDL_Init(SDL_INIT_VIDEO);
  }
  if (initResult != 0) {
    std::fprintf(stderr, "quelmoria: cannot open a window: %s\n", SDL_GetError());
    return 1;
  }
  SdlSession session;
  std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
  if (!explicitDriver && (driver == "offscreen" || driver == "dummy")) {
    std::fprintf(stderr, "quelmoria: cannot open a window: display '%s' cannot be reached\n",
                 envSet("DISPLAY") ? std::getenv("DISPLAY") : std::getenv("WAYLAND_DISPLAY"));
    return 1;
  }

  int scale = pickScale(*movie, opts.scale);
  // Sizes in 64 bits, then held to what a window can be.
  auto side = [](int stageSide, int s) {
    return static_cast<int>(std::min<int64_t>(int64_t{stageSide} * s, kMaxWindowSide));
  };
  SDL_Window* sdlWin = SDL_CreateWindow("QUELMORIA", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                        side(movie->width, scale), side(movie->height, scale),
                                        SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE);
  if (!sdlWin) {
    std::fprintf(stderr, "quelmoria: cannot open a window: %s\n", SDL_GetError());
    return 1;
  }
  SDL_SetWindowMinimumSize(sdlWin, movie->width / 4, movie->height / 4);

  player::PlayerOptions popts;
  popts.seed = opts.seed;
  popts.loadUpFront = false;
  player::Player p(movie, std::move(classes), popts);
  p.openUrl = [](const std::string& url) { openUrlInBrowser(url); };

  SDL_AudioDeviceID audio = 0;
  std::string noAudio;
  {
    QuietStderr quiet;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      noAudio = SDL_GetError();
    } else {
      SDL_AudioSpec want{}, have{};
      want.freq = player::SoundMixer::kRate;
      want.format = AUDIO_S16SYS;
      want.channels = 2;
      want.samples = 1024;
      want.callback = audioCallback;
      want.userdata = &p.mixer();
      audio = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
      if (!audio) noAudio = SDL_GetError();
    }
  }
  if (!audio) std::fprintf(stderr, "quelmoria: no audio device (%s); playing silently\n", noAudio.c_str());

  int status = 0;
  try {
    Window window(sdlWin, p);
    // The first frame is drawn before the window shows, so it never maps empty.
    auto t0 = Clock::now();
    p.start();
    window.draw(true);
    uint64_t drawn = p.displayVersion();
    uint64_t drawnTick = p.frameTicks();
    SDL_ShowWindow(sdlWin);
    window.present();
    if (audio) SDL_PauseAudioDevice(audio, 0);

    auto elapsedMs = [&] { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); };
    p.setMixerFollowsClock(!audio);
    auto catchUp = [&] { p.advanceTo(elapsedMs()); };
    auto pointer = [&](double wx, double wy, void (player::Player::*fn)(double, double)) {
      catchUp();  // ticks due before the input come first
      double sx, sy;
      window.toStage(wx, wy, sx, sy);
      (p.*fn)(sx, sy);
    };
    auto finger = [&](const SDL_TouchFingerEvent& f, void (player::Player::*fn)(double, double)) {
      int w, h;
      window.windowSize(w, h);
      pointer(f.x * w, f.y * h, fn);
    };

    bool running = true, full = false, exposed = false, trimmed = false;
    while (running) {
      int timeout = static_cast<int>(std::ceil(p.nextEventTime() - elapsedMs()));
      SDL_Event ev;
      int got = timeout > 0 ? SDL_WaitEventTimeout(&ev, std::min(timeout, 1000)) : SDL_PollEvent(&ev);
      while (got) {
        switch (ev.type) {
          case SDL_QUIT:
            running = false;
            break;
          case SDL_WINDOWEVENT:
            if (ev.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
              window.release();
              full = true;
            } else if (ev.window.event == SDL_WINDOWEVENT_EXPOSED) {
              exposed = true;
            }
            break;
          case SDL_MOUSEMOTION:
            if (ev.motion.which != SDL_TOUCH_MOUSEID) pointer(ev.motion.x, ev.motion.y, &player::Player::pointerMove);
            break;
          case SDL_MOUSEBUTTONDOWN:
          case SDL_MOUSEBUTTONUP:
            if (ev.button.which != SDL_TOUCH_MOUSEID && ev.button.button == SDL_BUTTON_LEFT)
              pointer(ev.button.x, ev.button.y,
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
        got = SDL_PollEvent(&ev);
      }
      if (!running) break;
      catchUp();
      if (!trimmed && p.movie().fullyLoaded()) {
        // Decoding leaves freed heap behind; hand it back once, when all is in.
#ifdef __GLIBC__
        malloc_trim(0);
#endif
        trimmed = true;
      }
      // Changes show at frame ticks, as the movie's frames do: input between
      // two ticks costs no extra drawing.
      uint64_t version = p.displayVersion();
      if (full || (version != drawn && p.frameTicks() != drawnTick)) {
        window.draw(full);
        drawn = version;
        drawnTick = p.frameTicks();
        full = exposed = false;
      } else if (exposed) {
        window.present();
        exposed = false;
      }
    }
  } catch (const player::LoadError& e) {
    std::fprintf(stderr, "quelmoria: %s\n", e.what());
    status = 1;
  }
  if (audio) SDL_CloseAudioDevice(audio);
  SDL_DestroyWindow(sdlWin);
  return status;
}

}  // namespace quelmoria
