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
#include "app/view.h"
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
    drawWindow(cr, player_, view_, full);
    cairo_destroy(cr);
    cairo_surface_flush(cairo_);
    if (SDL_MUSTLOCK(surface_)) SDL_UnlockSurface(surface_);
    SDL_Rect box{view_.x, view_.y, view_.w, view_.h};
    if (staging_) SDL_BlitSurface(staging_, full ? nullptr : &box, surface_, full ? nullptr : &box);
    return full ? SDL_UpdateWindowSurface(win_) == 0 : SDL_UpdateWindowSurfaceRects(win_, &box, 1) == 0;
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

  // Window point -> stage point, through the view last drawn.
  void toStage(double wx, double wy, double& sx, double& sy) const { quelmoria::toStage(view_, wx, wy, sx, sy); }
  void pixelToStage(int px, int py, double& sx, double& sy) const { quelmoria::pixelToStage(view_, px, py, sx, sy); }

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
  StageView view_;
};

struct SdlSession {
  ~SdlSession() { SDL_Quit(); }
};

WindowSize pickSize(const player::Movie& m, double forced) {
  SDL_Rect r{0, 0, 0, 0};
  if (forced <= 0 && SDL_GetDisplayUsableBounds(0, &r) != 0 && SDL_GetDisplayBounds(0, &r) != 0) forced = 1;
  return firstWindowSize(m.width, m.height, r.w, r.h, forced);
}

// The window's icon: the game's elbow piece on a dark tile, drawn from the
// movie's own drawing, so there is no icon file to keep in step. Without it
// the window simply has none.
void setIcon(SDL_Window* win, const std::string& svgPath) {
  constexpr int kSide = 64;
  cairo_surface_t* img = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSide, kSide);
  cairo_t* cr = cairo_create(img);
  constexpr double kCorner = 12;
  cairo_new_sub_path(cr);
  cairo_arc(cr, kSide - kCorner, kCorner, kCorner, -M_PI / 2, 0);
  cairo_arc(cr, kSide - kCorner, kSide - kCorner, kCorner, 0, M_PI / 2);
  cairo_arc(cr, kCorner, kSide - kCorner, kCorner, M_PI / 2, M_PI);
  cairo_arc(cr, kCorner, kCorner, kCorner, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
  cairo_set_source_rgb(cr, 0x33 / 255.0, 0x3a / 255.0, 0x40 / 255.0);
  cairo_fill(cr);
  bool drawn = player::drawSvgFile(cr, svgPath, 4, 4, kSide - 8, kSide - 8);
  cairo_destroy(cr);
  cairo_surface_flush(img);
  if (drawn && cairo_surface_status(img) == CAIRO_STATUS_SUCCESS) {
    // Cairo keeps colours multiplied by their alpha; SDL wants them plain.
    SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormat(0, kSide, kSide, 32, SDL_PIXELFORMAT_ARGB8888);
    if (icon) {
      const unsigned char* src = cairo_image_surface_get_data(img);
      int stride = cairo_image_surface_get_stride(img);
      for (int y = 0; y < kSide; ++y) {
        auto* in = reinterpret_cast<const uint32_t*>(src + y * stride);
        auto* out = reinterpret_cast<uint32_t*>(static_cast<unsigned char*>(icon->pixels) + y * icon->pitch);
        for (int x = 0; x < kSide; ++x) {
          uint32_t p = in[x], a = p >> 24;
          auto plain = [&](int shift) { return a ? std::min(255u, ((p >> shift & 255u) * 255u + a / 2) / a) : 0u; };
          out[x] = a << 24 | plain(16) << 16 | plain(8) << 8 | plain(0);
        }
      }
      SDL_SetWindowIcon(win, icon);
      SDL_FreeSurface(icon);
    }
  }
  cairo_surface_destroy(img);
}

}  // namespace

int runDesktop(const DesktopOptions& opts, player::ClassRegistry classes) {
  std::shared_ptr<player::Movie> movie;
  try {
    movie = player::loadMovieDefinitions(opts.assetsDir);
  } catch (const player::LoadError& e) {
    std::fprintf(stderr, "quelmoria: %s\n", player::oneLine(e.what()).c_str());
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
    std::fprintf(stderr, "quelmoria: cannot open a window: %s\n", player::oneLine(SDL_GetError()).c_str());
    return 1;
  }
  SdlSession session;
  std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
  if (!explicitDriver && (driver == "offscreen" || driver == "dummy")) {
    std::fprintf(stderr, "quelmoria: cannot open a window: display '%s' cannot be reached\n",
                 player::oneLine(envSet("DISPLAY") ? std::getenv("DISPLAY") : std::getenv("WAYLAND_DISPLAY")).c_str());
    return 1;
  }

  WindowSize size = pickSize(*movie, opts.scale);
  SDL_Window* sdlWin = SDL_CreateWindow("QUELMORIA", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.w, size.h,
                                        SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE);
  if (!sdlWin) {
    std::fprintf(stderr, "quelmoria: cannot open a window: %s\n", player::oneLine(SDL_GetError()).c_str());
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
  if (!audio) std::fprintf(stderr, "quelmoria: no audio device (%s); playing silently\n", player::oneLine(noAudio).c_str());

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
    // After the first frame is on screen: the icon costs start-up nothing.
    setIcon(sdlWin, movie->path("drawings/pipe_elbow.svg"));
    if (audio) SDL_PauseAudioDevice(audio, 0);

    auto elapsedMs = [&] { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); };
    p.setMixerFollowsClock(!audio);
    auto catchUp = [&] { p.advanceTo(elapsedMs()); };
    using Input = void (player::Player::*)(double, double);
    auto mouse = [&](int x, int y, Input fn) {
      catchUp();  // ticks due before the input come first
      double sx, sy;
      window.pixelToStage(x, y, sx, sy);
      (p.*fn)(sx, sy);
    };
    auto finger = [&](const SDL_TouchFingerEvent& f, Input fn) {
      catchUp();
      int w, h;
      window.windowSize(w, h);
      double sx, sy;
      window.toStage(f.x * w, f.y * h, sx, sy);
      (p.*fn)(sx, sy);
    };

    bool running = true, full = false, exposed = false, trimmed = false, resized = false;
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
              player::dropDrawnImages(p);
              full = resized = true;
            } else if (ev.window.event == SDL_WINDOWEVENT_EXPOSED) {
              exposed = true;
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
        got = SDL_PollEvent(&ev);
      }
      if (!running) break;
      catchUp();
      if (!trimmed && p.movie().fullyLoaded()) {
        // Decoding leaves freed heap behind; hand it back once, when all is in.
        trimHeap();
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
        if (resized) {
          // A large window's images are gone: hand their memory back.
          trimHeap();
          resized = false;
        }
      } else if (exposed) {
        window.present();
        exposed = false;
      }
    }
  } catch (const player::LoadError& e) {
    std::fprintf(stderr, "quelmoria: %s\n", player::oneLine(e.what()).c_str());
    status = 1;
  }
  if (audio) SDL_CloseAudioDevice(audio);
  SDL_DestroyWindow(sdlWin);
  return status;
}

}  // namespace quelmoria
