/*
 * Runs the game as an SDL desktop program: it parses options, starts SDL video and optional audio,
 * builds the game and its host from the data directory, opens a window and then runs a fixed-step
 * loop until quit. App owns the game, the host and the GameWindow. handle_event writes keys and
 * buttons into the host's key table through InputLatch, and step_game advances the game and keeps
 * its newest display event. draw then maps that picture's palette indices through a colour table
 * into a streaming 320x240 texture, which is scaled into the field rectangle. PointerConfinement
 * keeps the pointer inside that same rectangle while a grab is wanted, and is re-applied after
 * focus, resize and fullscreen changes. On exit the music fade is rendered and audio drained
 * before the save files are written.
 */
#include "game.h"

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "base_host.h"
#include "bgm.h"
#include "dialog.h"
#include "files.h"
#include "formats/ascii.h"
#include "formats/config.h"
#include "game/start_game.h"
#include "layout.h"
#include "renderer.h"
#include "synth.h"

namespace zt::game {

namespace fs = std::filesystem;
using options::Confine;
using options::Options;
using options::SettingsSnapshot;

// At 44100 frames per second, kExitDrain in milliseconds must cover the synth's queue limit, one
// block and one device period, so that draining for kExitDrain lets all queued audio be played.
static_assert(kExitDrain.count() * 44100 >=
              std::int64_t{1000} * (SynthBackend::kQueueLimitFrames + SynthBackend::kBlockFrames +
                                    kDevicePeriodFrames));

// create_app keeps this snapshot of the loaded config as settings_at_start, and save_on_exit
// passes it to write_save_files beside the snapshot of the running game.
SettingsSnapshot snapshot(const TConfig& s) {
  return {s.last_player_name, s.num_of_fragments, s.score_digits,
          s.score_grouping,   s.highest_rank,     s.flags};
}

SettingsSnapshot snapshot(const TGame& game) {
  SettingsSnapshot s = snapshot(game.settings());
  // The name entry edits the game's player name, not the settings copy.
  s.last_player_name = game.player_name();
  return s;
}

namespace {

void show_error_box(std::string_view message) {
  dialog::show(dialog::kError, message);
}

// In SDL2 the desktop-fullscreen flag includes the SDL_WINDOW_FULLSCREEN bit, so this test is true
// for both kinds of fullscreen.
bool window_fullscreen(SDL_Window* window) {
  return (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0;
}

struct WindowSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Negative sizes become 0, and warp_cursor skips warping on a zero width or height.
WindowSize window_size(SDL_Window* window) {
  int w = 0;
  int h = 0;
  SDL_GetWindowSize(window, &w, &h);
  return {static_cast<std::uint32_t>(std::max(w, 0)), static_cast<std::uint32_t>(std::max(h, 0))};
}

// The field's rectangle in window pixels, from the layout's scale and offsets; drawing and pointer
// confinement both use it, so the grab area matches the picture.
SDL_Rect field_rect(const WindowSize& size) {
  const layout::Layout l = layout::layout(size.width, size.height);
  return {static_cast<int>(l.x_offset), static_cast<int>(l.y_offset),
          static_cast<int>(layout::kFieldWidth * l.scale),
          static_cast<int>(layout::kFieldHeight * l.scale)};
}

// The key table entry of a keyboard key the core reads, or 0.
int key_entry(SDL_Keycode sym) {
  // A result of 0 is false in handle_event's if, which sends unmapped keys on to the shift and F11
  // checks.
  switch (sym) {
    case SDLK_ESCAPE:
      return kKeyEsc;
    case SDLK_c:
      return kKeyC;
    case SDLK_p:
      return kKeyP;
    case SDLK_q:
      return kKeyQ;
    case SDLK_s:
      return kKeyS;
    default:
      return 0;
  }
}

// SDL buttons 1, 2, 3 are left, middle, right.
int button_entry(Uint8 button) {
  switch (button) {
    case SDL_BUTTON_LEFT:
      return kKeyLButton;
    case SDL_BUTTON_MIDDLE:
      return kKeyMButton;
    case SDL_BUTTON_RIGHT:
      return kKeyRButton;
    default:
      return 0;
  }
}

}  // namespace

// ---- GameWindow ----

GameWindow::GameWindow(WindowPtr window, RendererPtr renderer, TexturePtr texture, bool fullscreen)
    : window_(std::move(window)),
      renderer_(std::move(renderer)),
      texture_(std::move(texture)),
      fullscreen_(fullscreen) {}

// The window is 320x240 times scale (scale 3 gives 960x720) and cannot shrink below 320x240. Any
// failure returns SDL's message, and the smart pointers release whatever was already made.
// pick_renderer is only called once the window exists.
std::variant<GameWindow, std::string> GameWindow::open(
    std::uint32_t scale, bool fullscreen,
    const std::function<std::optional<renderer::Picked>()>& pick_renderer) {
  const auto sdl_error = [](std::string_view what) { return std::string(what) + SDL_GetError(); };
  const int w = static_cast<int>(320 * scale);
  const int h = static_cast<int>(240 * scale);
  WindowPtr window(SDL_CreateWindow("Zentropolium", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                    w, h, SDL_WINDOW_RESIZABLE));
  if (!window) return sdl_error("could not create the window: ");
  SDL_SetWindowMinimumSize(window.get(), 320, 240);

  // A failed fullscreen request fails the whole open rather than falling back to a window.
  if (fullscreen && SDL_SetWindowFullscreen(window.get(), SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) {
    return sdl_error("could not enter fullscreen: ");
  }

  // In run, pick_renderer may wait up to kProbeTimeout for the renderer probe's answer.
  RendererPtr renderer(renderer::create(window.get(), pick_renderer()));
  if (!renderer) return sdl_error("could not create the renderer: ");
  TexturePtr texture(SDL_CreateTexture(renderer.get(), SDL_PIXELFORMAT_XRGB8888,
                                       SDL_TEXTUREACCESS_STREAMING, 320, 240));
  if (!texture) return sdl_error("could not create the present texture: ");
  // Nearest scaling keeps the 320x240 pixels sharp when the texture is stretched into the field.
  SDL_SetTextureScaleMode(texture.get(), SDL_ScaleModeNearest);
  return GameWindow(std::move(window), std::move(renderer), std::move(texture), fullscreen);
}

// The window manager can change fullscreen on its own, so run_loop re-reads the flag on every idle
// pass.
void GameWindow::refresh_fullscreen() {
  fullscreen_ = window_fullscreen(window_.get());
}

// fullscreen_ is set before the call and put back if SDL refuses, so it keeps matching the
// window's real mode.
void GameWindow::toggle_fullscreen() {
  const bool want = !fullscreen_;
  fullscreen_ = want;
  if (SDL_SetWindowFullscreen(window_.get(), want ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0) {
    std::cerr << "could not toggle fullscreen: " << SDL_GetError() << std::endl;
    fullscreen_ = !want;
  }
}

// ---- InputLatch ----

void InputLatch::set(KeyTable& keys, int entry, bool down) {
  // A release that arrives before the game has stepped over the press is held back, so the game
  // sees at least one step with the key down. For example, a click pressed and released within one
  // step stays 1 until release_held runs.
  const auto i = static_cast<std::size_t>(entry);
  if (down) {
    keys[i] = 1;
    unseen_press_[i] = true;
    held_release_[i] = false;
  } else if (unseen_press_[i]) {
    held_release_[i] = true;
  } else {
    keys[i] = 0;
  }
}

// Runs after the game has stepped: held-back releases take effect now, and every press counts as
// seen, so the next release clears its key straight away.
void InputLatch::release_held(KeyTable& keys) {
  for (std::size_t i = 0; i < 256; ++i) {
    if (held_release_[i]) keys[i] = 0;
    held_release_[i] = false;
    unseen_press_[i] = false;
  }
}

// ---- PointerConfinement ----

void PointerConfinement::apply(SDL_Window* window, bool want, bool force) {
  // SDL grabs again by itself when the window gains the focus, so a refusal
  // can come after a grab that seemed to hold.
  const bool lost = want && grabbed_ && watch_ != nullptr && watch_->refusal();
  // Repeats are skipped when the wanted state is already in force, unless force is set or a grab
  // that seemed to hold has since been refused.
  const Confinement wanted = want ? Confinement::kConfined : Confinement::kFree;
  if (!force && !lost && state_ == wanted) return;
  state_ = wanted;

  if (want) {
    // The rectangle follows the current window size, which is why handle_event forces a re-apply
    // on resize.
    rect_ = field_rect(window_size(window));
    (void)SDL_SetWindowMouseRect(window, &*rect_);
  } else {
    rect_.reset();
    (void)SDL_SetWindowMouseRect(window, nullptr);
  }
  SDL_SetWindowMouseGrab(window, want ? SDL_TRUE : SDL_FALSE);
  // SDL2 reports no result: the grab in force tells, unless the X server
  // refused it, which only SDL's log says. A window without the input focus
  // yet (just created) gets the grab once the focus arrives.
  const std::optional<std::string> refusal =
      want && watch_ != nullptr ? watch_->refusal() : std::nullopt;
  const Uint32 flags = SDL_GetWindowFlags(window);
  // The grab flag set on a window without focus counts as success, because the grab starts when
  // the focus arrives.
  const bool pending =
      want && (flags & SDL_WINDOW_MOUSE_GRABBED) != 0 && (flags & SDL_WINDOW_INPUT_FOCUS) == 0;
  if (!refusal && (pending || (SDL_GetWindowMouseGrab(window) == SDL_TRUE) == want)) {
    grabbed_ = want;
    return;
  }
  if (refusal) grabbed_ = false;  // the pointer is free whatever SDL says
  // The failure is printed once for the life of this object, so repeated re-applies do not flood
  // stderr.
  if (want && !error_reported_) {
    error_reported_ = true;
    std::cerr << "could not confine the pointer to the play field: "
              << (refusal ? *refusal : std::string(SDL_GetError())) << std::endl;
  }
}

void PointerConfinement::warp(SDL_Window* window, int x, int y) const {
  // SDL2 on X11 drops a warp while a mouse rectangle is set.
  if (rect_) SDL_SetWindowMouseRect(window, nullptr);
  SDL_WarpMouseInWindow(window, x, y);
  // The rectangle is restored after the warp so the confinement resumes.
  if (rect_) SDL_SetWindowMouseRect(window, &*rect_);
}

// ---- App ----

App::App(TGame g, PlayHost h, fs::path dir, std::string text, const Options& opts)
    : game(std::move(g)),
      host(std::move(h)),
      data_dir_(std::move(dir)),
      settings_text_(std::move(text)),
      start_(Clock::now()),
      next_step_(start_),
      cursor_shown_(opts.cursor_shown),
      confine_(opts.confine),
      last_state_(game.state()),
      last_flags_(game.settings().flags),
      show_error_(show_error_box) {}

// Focus changes always force a re-apply because the wanted grab depends on focused_. A resize
// forces one only while focused, because the rectangle depends on the size. F11 forces one because
// fullscreen also feeds the wanted state.
void App::handle_event(const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT:
      quit_ = true;
      break;
    case SDL_WINDOWEVENT:
      switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
          quit_ = true;
          break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
          focused_ = true;
          apply_cursor_grab(true);
          break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
          focused_ = false;
          apply_cursor_grab(true);
          break;
        case SDL_WINDOWEVENT_RESIZED:
          if (focused_) apply_cursor_grab(true);
          break;
        default:
          break;
      }
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      const bool down = event.type == SDL_KEYDOWN;
      const SDL_Keycode sym = event.key.keysym.sym;
      // Auto-repeat is dropped so each physical press reaches the latch once.
      if (sym == SDLK_UNKNOWN || (down && event.key.repeat != 0)) break;
      if (const int entry = key_entry(sym)) {
        input_.set(host.base.key_table(), entry, down);
      } else if (sym == SDLK_LSHIFT || sym == SDLK_RSHIFT) {
        input_.set_fast(down);
      } else if (sym == SDLK_F11 && down) {
        window().toggle_fullscreen();
        apply_cursor_grab(true);
      }
      break;
    }
    case SDL_MOUSEMOTION: {
      const WindowSize size = window_size(window().window());
      // The pointer is stored in game coordinates, converted through the same layout used for
      // drawing.
      host.base.pointer() =
          layout::window_to_game(size.width, size.height, event.motion.x, event.motion.y);
      break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      if (const int entry = button_entry(event.button.button)) {
        input_.set(host.base.key_table(), entry, event.type == SDL_MOUSEBUTTONDOWN);
      }
      break;
    default:
      break;
  }
}

// Only the newest picture is kept; new_frame_ tells run_loop to draw it.
void App::take_frame(DisplayEvent frame) {
  frame_ = std::move(frame);
  new_frame_ = true;
}

// The game's clock is milliseconds since start_, cut to 32 bits, so it wraps after about 49.7 days
// (2^32 ms). Held keys are released after the step even when the step fails, and an error ends the
// loop after it is printed and shown.
void App::step_game() {
  const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start_);
  host.base.clock_ms() = static_cast<std::uint32_t>(static_cast<std::uint64_t>(since.count()));

  const std::optional<GameError> error = game.step_frame(host);
  release_held_keys();
  if (const std::optional<GameError> e = error) {
    const std::string message(text(*e));
    std::cerr << message << std::endl;
    if (show_error_) show_error_(message);
    quit_ = true;
    return;
  }

  game.bgm().zt_bgm_tick(host);
  host.bgm().pump();

  // Only a change in the settings flags touches the sound effects, turning them on or off with
  // kPlaySE.
  if (game.settings().flags != last_flags_) {
    last_flags_ = game.settings().flags;
    host.sfx->set_enabled((last_flags_ & kPlaySE) != 0);
  }

  // If a step produced two display events, only the second is drawn.
  std::vector<DisplayEvent> events = host.base.take_events();
  if (!events.empty()) take_frame(std::move(events.back()));

  warp_cursor();
  apply_cursor_grab(false);
  if (game.quit()) quit_ = true;
}

// Entering the title screen puts the pointer at game point (100,130) and drops any pending warp.
// Otherwise a pending warp from the host is taken once and cleared.
void App::warp_cursor() {
  const std::uint8_t s = game.state();
  Point target;
  bool changed = false;
  if (s == kStateTitle && last_state_ != kStateTitle) {
    host.base.pointer() = {100, 130};
    host.pending_warp.reset();
    target = {100, 130};
    changed = true;
    last_state_ = kStateTitle;
  } else {
    changed = s != last_state_;
    last_state_ = s;
    const std::optional<Point> pending = host.pending_warp;
    host.pending_warp.reset();
    if (!pending) return;
    target = *pending;
  }

  const bool replaying = game.recorder().state() == RecState::Playing;
  // In fullscreen the pointer moves unless a replay runs with the cursor shown. In a window it
  // moves only outside replays, and only on a state change or while the pointer is confined.
  const bool move = window().fullscreen() ? (!replaying || !cursor_shown_)
                                          : (!replaying && (changed || confinement_.grabbed()));
  if (!move) return;
  const WindowSize size = window_size(window().window());
  if (size.width == 0 || size.height == 0) return;
  // The game point is mapped to the window position of that game pixel's centre, then floored to
  // whole window pixels.
  const layout::WindowPoint p =
      layout::game_to_window_center(size.width, size.height, target.x, target.y);
  confinement_.warp(window().window(), static_cast<int>(std::floor(p.x)),
                    static_cast<int>(std::floor(p.y)));
}

// A grab is wanted only with input focus, and then always in fullscreen or with Confine::On, or
// with Confine::Play during live play (not a replay). step_game passes force=false, so per-step
// calls cost nothing unless the wanted state changes.
void App::apply_cursor_grab(bool force) {
  SDL_Window* w = window().window();
  const bool in_play = game.state() == kStatePlay && game.recorder().state() != RecState::Playing;
  const bool want = focused_ && (window_fullscreen(w) || confine_ == Confine::On ||
                                 (confine_ == Confine::Play && in_play));
  confinement_.apply(w, want, force);
}

// A reason is returned only when SDL fell back to its offscreen or dummy driver without it being
// named in the hint. The hint is a comma-separated list compared case-insensitively, so
// "x11,Dummy" with dummy in use returns nothing.
std::optional<std::string> unseen_video_driver(std::string_view in_use, const char* named,
                                               const char* display, const char* wayland_display) {
  const std::string driver = ascii_lower(in_use);
  if (driver != "offscreen" && driver != "dummy") return std::nullopt;
  std::string_view list = named != nullptr ? named : "";
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    if (ascii_lower(list.substr(0, comma)) == driver) return std::nullopt;
    // With no comma, substr(0, npos) took the last item, and the list ends here.
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
  }
  std::string where;
  const auto set = [](const char* v) { return v != nullptr && *v != '\0'; };
  if (set(display)) where = std::string("DISPLAY=") + display;
  if (set(wayland_display)) {
    where += where.empty() ? "" : ", ";
    where += std::string("WAYLAND_DISPLAY=") + wayland_display;
  }
  // The message names whichever display variables are set, so the user sees why no real driver
  // opened.
  if (where.empty()) where = "DISPLAY is not set";
  return "no display could be opened (" + where + "), and SDL's \"" + driver +
         "\" driver shows nothing";
}

void GameWindow::fill_texture(const DisplayEvent& frame) {
  void* memory = nullptr;
  int pitch = 0;
  // If the lock fails, the texture keeps its previous picture.
  if (SDL_LockTexture(texture_.get(), nullptr, &memory, &pitch) != 0) return;
  auto* bytes = static_cast<std::uint8_t*>(memory);
  const std::vector<std::uint8_t>& pixels = frame.pixels;
  // A picture of another size than the field is drawn where it overlaps it.
  const std::size_t w = static_cast<std::size_t>(std::clamp(frame.width, 0, 320));
  const std::size_t h = static_cast<std::size_t>(std::clamp(frame.height, 0, 240));
  const std::size_t stride = static_cast<std::size_t>(std::max(frame.width, 0));
  for (std::size_t y = 0; y < 240; ++y) {
    // Rows step by pitch, which SDL may make wider than 320 four-byte pixels.
    auto* row = reinterpret_cast<std::uint32_t*>(bytes + y * static_cast<std::size_t>(pitch));
    const std::size_t first = y * stride;
    const std::size_t n = y < h && first < pixels.size() ? std::min(w, pixels.size() - first) : 0;
    for (std::size_t x = 0; x < n; ++x) row[x] = colour_table_[pixels[first + x]];
    // The rest of each row is zeroed, which is black in XRGB8888.
    std::fill(row + n, row + 320, 0u);
  }
  SDL_UnlockTexture(texture_.get());
}

namespace {

// Paints black what the field leaves of the window.
void clear_around(SDL_Renderer* renderer, const WindowSize& size, const SDL_Rect& field) {
  // The strips above and below span the full width, and the side strips span only the field's
  // height, so no pixel is painted twice. Empty or negative strips are skipped.
  const int w = static_cast<int>(size.width);
  const int h = static_cast<int>(size.height);
  const int right = field.x + field.w;
  const int bottom = field.y + field.h;
  const SDL_Rect around[] = {{0, 0, w, field.y},
                             {0, bottom, w, h - bottom},
                             {0, field.y, field.x, field.h},
                             {right, field.y, w - right, field.h}};
  for (const SDL_Rect& r : around) {
    if (r.w > 0 && r.h > 0) (void)SDL_RenderFillRect(renderer, &r);
  }
}

}  // namespace

void GameWindow::draw(const DisplayEvent* frame) {
  SDL_Renderer* renderer = renderer_.get();
  SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
  if (frame != nullptr) {
    // The picture covers the field: clearing under it as well would write
    // every pixel of the window twice, which a software renderer feels.
    const WindowSize size = window_size(window_.get());
    const SDL_Rect dst = field_rect(size);
    clear_around(renderer, size, dst);
    // The colour table is rebuilt only when the palette differs from the one it was built from.
    if (!colour_table_valid_ || frame->palette != colour_table_palette_) {
      colour_table_ = layout::rgb_lut(frame->palette);
      colour_table_valid_ = true;
      colour_table_palette_ = frame->palette;
    }
    fill_texture(*frame);
    (void)SDL_RenderCopy(renderer, texture_.get(), nullptr, &dst);
  } else {
    // Before any frame has arrived, the whole window is cleared black.
    SDL_RenderClear(renderer);
  }
  SDL_RenderPresent(renderer);
}

void App::draw() {
  // new_frame_ is cleared before drawing, so only a later step sets it again.
  new_frame_ = false;
  window().draw(frame_ ? &*frame_ : nullptr);
}

void App::save_on_exit() {
  std::optional<std::vector<std::uint8_t>> bytes;
  // The high-score bytes are passed only when the game provides an image.
  if (const std::optional<ScoreFileImage> image = game.hiscore_bytes()) {
    bytes.emplace(image->begin(), image->end());
  }
  // The snapshots and file states read at start go along with the current ones, for
  // write_save_files to compare.
  options::write_save_files(data_dir_, settings_text_, bytes, settings_at_start, snapshot(game),
                            options::report_save_error, save_files_at_start);
}

// Steps in order: check the data directory, remove stale temporary files, read the settings
// (capped, falling back to defaults), build the base host from the images path, create the sound
// and music backends, read the score table and start the game.
std::variant<std::unique_ptr<App>, std::string> create_app(
    const Options& opts, const fs::path& data_dir, const std::optional<AudioSubsystem>& audio) {
  std::variant<fs::path, std::string> images = require_data_dir(data_dir);
  if (std::string* error = std::get_if<std::string>(&images)) return *error;

  // What a run killed while saving left behind.
  for (const fs::path& removed : remove_stale_temp_files(data_dir)) {
    std::cerr << "removed the stale temporary file " << removed.string() << std::endl;
  }

  options::SaveFilesAtStart found;
  const std::optional<std::vector<std::uint8_t>> ini =
      options::read_save_file(data_dir / "Zentria.ini", kSettingsFileCap,
                              "using the default settings", found.settings, std::cerr);
  std::string settings_text = ini ? config_text(*ini) : std::string();
  const TConfig settings = load_config(settings_text);

  std::variant<BaseHost, std::string> base = BaseHost::create(std::get<fs::path>(images));
  if (std::string* error = std::get_if<std::string>(&base)) return *error;

  auto sfx = std::make_unique<SfxBackend>(audio, data_dir);
  std::optional<fs::path> soundfont;
  if (opts.soundfont) soundfont = fs::path(*opts.soundfont);
  std::unique_ptr<BgmBackend> music = create(audio, data_dir, soundfont, opts.midi_port);

  PlayHost host(std::move(std::get<BaseHost>(base)), std::move(sfx), std::move(music));
  host.sfx->set_enabled((settings.flags & kPlaySE) != 0);

  std::optional<std::vector<std::uint8_t>> score =
      options::read_save_file(data_dir / "ZTScore.dat", kScoreFileCap,
                              "using the default score table", found.score, std::cerr);
  StartedGame started = start_game(settings, score, host);
  // A score table the game rejected is marked damaged, and its bytes move into found, which
  // save_on_exit passes on.
  if (started.score == HiScoreLoad::Invalid) {
    found.score.state = options::SaveFileAtStart::State::Damaged;
    found.score.bytes = std::move(*score);
  }
  auto app = std::make_unique<App>(std::move(started.game), std::move(host), data_dir,
                                   std::move(settings_text), opts);
  app->settings_at_start = snapshot(settings);
  app->save_files_at_start = std::move(found);

  // The timing is reset after construction so loading time is not counted as game time and the
  // first step is due at once.
  app->start_ = Clock::now();
  app->next_step_ = app->start_;
  app->last_state_ = app->game.state();
  app->last_flags_ = app->game.settings().flags;
  return app;
}

// The remaining time is turned into an absolute CLOCK_MONOTONIC deadline, so retrying after an
// interruption does not stretch the wait. For example, 5.9 s now plus 200 ms left gives tv_sec 6
// and tv_nsec 100000000. clock_nanosleep returns its error number rather than setting errno.
void sleep_until(Clock::time_point deadline) {
  const Clock::duration left = deadline - Clock::now();
  if (left <= Clock::duration::zero()) return;
  // The deadline as a reading of CLOCK_MONOTONIC, whatever epoch Clock has.
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  constexpr std::int64_t kBillion = 1'000'000'000;
  const std::int64_t ns = std::int64_t{t.tv_sec} * kBillion + t.tv_nsec +
                          std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
  t.tv_sec = static_cast<time_t>(ns / kBillion);
  t.tv_nsec = static_cast<long>(ns % kBillion);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) == EINTR) {
  }
}

// All pending events are handled before any step. In fast mode the game steps repeatedly for
// kFastSlice, and then pacing restarts from the current time. Otherwise one step runs when due.
void App::run_loop() {
  SDL_Event event;
  while (!quit_) {
    if (SDL_PollEvent(&event)) {
      handle_event(event);
      continue;
    }
    window().refresh_fullscreen();
    const Clock::time_point now = Clock::now();
    if (fast()) {
      const Clock::time_point end = now + kFastSlice;
      do {
        step_game();
      } while (!quit_ && Clock::now() < end);
      next_step_ = Clock::now();
    } else if (now >= next_step_) {
      step_game();
      next_step_ += kStep;
      // After a stall, next_step_ is clamped to now, so one step follows at once instead of a
      // burst of catch-up steps.
      if (next_step_ < now) next_step_ = now;
    }
    if (new_frame_) draw();
    if (!fast()) {
      const Clock::time_point t = Clock::now();
      // Sleep is capped at kMaxSleep so events keep being polled during long waits.
      if (t < next_step_) sleep_until(std::min(next_step_, t + kMaxSleep));
    }
  }
}

namespace {

// Quits the given SDL subsystems when it goes out of scope; run declares one only after that
// subsystem started.
class Subsystem {
 public:
  explicit Subsystem(Uint32 flags) : flags_(flags) {}
  Subsystem(const Subsystem&) = delete;
  Subsystem& operator=(const Subsystem&) = delete;
  ~Subsystem() {
    if (flags_ != 0) SDL_QuitSubSystem(flags_);
  }

 private:
  Uint32 flags_;
};

// SDL_Quit once everything else is gone.
struct SdlLibrary {
  SdlLibrary() = default;
  SdlLibrary(const SdlLibrary&) = delete;
  SdlLibrary& operator=(const SdlLibrary&) = delete;
  ~SdlLibrary() { SDL_Quit(); }
};

std::string sdl_error(std::string_view what) {
  return std::string(what) + SDL_GetError();
}

}  // namespace

// Locals are destroyed in reverse order: the event subsystem, then the app and window, then video,
// and finally SDL_Quit. The probe starts before SDL_Init, so no SDL state or threads exist when it
// forks.
std::optional<std::string> run(const std::vector<std::string>& args) {
  std::variant<Options, std::string> parsed = options::parse_options(args);
  if (std::string* error = std::get_if<std::string>(&parsed)) return *error;
  const Options& opts = std::get<Options>(parsed);
  // Help is printed to stdout and also shown in a dialog, then the program returns without error.
  if (opts.help) {
    std::cout << options::usage_text() << std::endl;
    dialog::show(dialog::kInformation, options::usage_text());
    return std::nullopt;
  }
  const fs::path data_dir = options::resolve_data_dir(opts.data_dir);

  // Which renderer SDL would pick is asked in a child process made before
  // SDL or any thread starts; it answers while the game loads.
  std::optional<renderer::Probe> probe =
      renderer::user_chose_renderer() ? std::nullopt : renderer::Probe::start();

  if (SDL_Init(0) != 0) return sdl_error("could not init SDL3: ");
  // Declared right after SDL_Init succeeds, so every later return still calls SDL_Quit.
  SdlLibrary sdl;
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    return sdl_error("could not init the SDL3 video subsystem: ");
  }
  Subsystem video(SDL_INIT_VIDEO);
  const char* driver = SDL_GetCurrentVideoDriver();
  if (const std::optional<std::string> why =
          unseen_video_driver(driver != nullptr ? driver : "", SDL_GetHint(SDL_HINT_VIDEODRIVER),
                              std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"))) {
    return "could not init the SDL3 video subsystem: " + *why;
  }
  // The watch lives for the whole run; the app only holds a pointer to it.
  const GrabRefusalWatch grab_watch;

  std::optional<AudioSubsystem> audio;
  {
    std::variant<AudioSubsystem, std::string> a = AudioSubsystem::init();
    if (std::string* error = std::get_if<std::string>(&a)) {
      // Missing audio is not fatal: the game runs silent.
      std::cerr << "sfx: no audio subsystem (" << *error << ")" << std::endl;
    } else {
      audio.emplace(std::move(std::get<AudioSubsystem>(a)));
    }
  }

  // The app is built before the window, giving the renderer probe time to answer while loading.
  std::variant<std::unique_ptr<App>, std::string> made = create_app(opts, data_dir, audio);
  if (std::string* error = std::get_if<std::string>(&made)) return *error;
  std::unique_ptr<App> app = std::move(std::get<std::unique_ptr<App>>(made));
  app->set_grab_watch(&grab_watch);

  std::variant<GameWindow, std::string> window =
      GameWindow::open(opts.scale, opts.fullscreen, [&probe]() -> std::optional<renderer::Picked> {
        if (probe) return probe->result(kProbeTimeout);
        return std::nullopt;
      });
  if (std::string* error = std::get_if<std::string>(&window)) return *error;
  app->attach(std::move(std::get<GameWindow>(window)));

  SDL_ShowCursor(opts.cursor_shown ? SDL_ENABLE : SDL_DISABLE);
  // Forced so the first confinement is applied whatever state the confinement object starts in.
  app->apply_cursor_grab(true);

  if (SDL_InitSubSystem(SDL_INIT_EVENTS) != 0) {
    return sdl_error("could not create the SDL3 event pump: ");
  }
  Subsystem events(SDL_INIT_EVENTS);

  app->run_loop();
  // The exit screen's fade is still queued when the loop ends, and on a busy
  // machine not yet rendered to its end: it is, and then heard.
  std::chrono::milliseconds drain = kExitDrain;
  // Only the synth backend renders its fade on request, and the drain grows by the time it
  // reports.
  if (auto* synth = dynamic_cast<SynthBackend*>(&app->host.bgm())) {
    drain += synth->render_rest_of_fade_out();
  }
  if (audio) audio->drain(drain);
  // Saving happens after the audio drain, once the exit screen's fade has played.
  app->save_on_exit();
  return std::nullopt;
}

}  // namespace zt::game
