/*
 * Opens an SDL window with an OpenGL context and drives the engine from it, one frame at a time.
 * Open builds things in dependency order: video, window, context, GL functions, renderers,
 * gamepads, then the engine's services. Close takes them down again and also cleans up after an
 * Open that failed halfway. Run repeats one cycle: drain SDL events into the input and the
 * widgets, advance the engine, draw the scene with the widgets over it, then swap. The drawable
 * size in pixels is shared by pointer scaling, drawing and screenshots, so UpdateSize must follow
 * each change of it.
 */
#include "platform/window/game_window.h"

#include <SDL.h>
#include <spawn.h>
#include <stb/stb_image_write.h>
#include <sys/wait.h>

#include <GL/glew.h>

#include <chrono>
#include <ctime>
#include <thread>
#include <vector>

#include "platform/audio/audio_system.h"
#include "platform/core/log.h"
#include "platform/render/gl_scene_renderer.h"
#include "platform/render/gl_util.h"
#include "platform/render/render_system.h"
#include "platform/ui/gl_ui_renderer.h"
#include "platform/ui/ui_system.h"

// Handed to the spawned opener so that it inherits this process's environment, which it needs to
// find the desktop session.
extern char** environ;

namespace tc {

namespace {

// Maps by key symbol, so letters follow the user's keyboard layout, not the physical position.
// Keys not listed become None, which HandleEvent ignores.
KeyCode KeyOf(SDL_Keycode k) {
  switch (k) {
    case SDLK_ESCAPE: return KeyCode::Escape;
    case SDLK_AC_BACK: return KeyCode::Escape;  // a phone's back button
    case SDLK_SPACE: return KeyCode::Space;
    case SDLK_RETURN: return KeyCode::Return;
    case SDLK_UP: return KeyCode::Up;
    case SDLK_DOWN: return KeyCode::Down;
    case SDLK_LEFT: return KeyCode::Left;
    case SDLK_RIGHT: return KeyCode::Right;
    case SDLK_w: return KeyCode::W;
    case SDLK_a: return KeyCode::A;
    case SDLK_s: return KeyCode::S;
    case SDLK_d: return KeyCode::D;
    case SDLK_c: return KeyCode::C;
    case SDLK_e: return KeyCode::E;
    case SDLK_f: return KeyCode::F;
    case SDLK_g: return KeyCode::G;
    case SDLK_h: return KeyCode::H;
    case SDLK_m: return KeyCode::M;
    case SDLK_p: return KeyCode::P;
    case SDLK_r: return KeyCode::R;
    case SDLK_q: return KeyCode::Q;
    case SDLK_TAB: return KeyCode::Tab;
    case SDLK_F11: return KeyCode::F11;
    case SDLK_LSHIFT: return KeyCode::LeftShift;
    default: return KeyCode::None;
  }
}

// Opens an address with the desktop's opener, as a plain argument list (no shell).
void OpenWithDesktop(const std::string& url) {
  const char* argv[] = {"xdg-open", url.c_str(), nullptr};
  pid_t pid = 0;
  // Returns an error number directly, with 0 for success. The cast only satisfies the signature,
  // which wants non-const strings.
  if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) {
    Console::Warning("Cannot start xdg-open for " + url);
    return;
  }
  // Reap it in the background so it leaves no zombie.
  std::thread([pid] {
    int status = 0;
    waitpid(pid, &status, 0);
  }).detach();
}

}  // namespace

GameWindow::GameWindow() = default;
GameWindow::~GameWindow() { Close(); }

// Keeps a pointer to the engine that Close uses again, even from the destructor, so the engine
// must outlive this window. Once the window exists, each failure goes through Close.
bool GameWindow::Open(Engine& engine, const WindowConfig& config, std::string& error) {
  engine_ = &engine;
  config_ = config;
  SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");  // touches arrive once, as touches
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    error = std::string("SDL video: ") + SDL_GetError();
    return false;
  }
  // These must be set before the window is created, because SDL picks the window's pixel format
  // from them.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (config.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  window_ = SDL_CreateWindow(config.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, config.width,
                             config.height, flags);
  if (!window_) {
    error = std::string("SDL window: ") + SDL_GetError();
    // Undone by hand, because Close leaves the video subsystem alone when there is no window.
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    return false;
  }
  fullscreen_ = config.fullscreen;
  context_ = SDL_GL_CreateContext(window_);
  if (!context_) {
    error = std::string("OpenGL 3.3 context: ") + SDL_GetError();
    Close();
    return false;
  }
  // Needs a current context, which SDL_GL_CreateContext has just provided.
  if (!gl::LoadFunctions(error)) {
    error = "OpenGL functions: " + error;
    Close();
    return false;
  }
  gl::BeginContextGeneration();
  // Vsync at the display's rate; adaptive when the driver offers it.
  if (config.vsync) {
    // An interval of -1 asks for adaptive vsync: a late frame is shown at once instead of waiting
    // for the next refresh. A driver without it returns non-zero, and plain vsync is used.
    if (SDL_GL_SetSwapInterval(-1) != 0) SDL_GL_SetSwapInterval(1);
  } else {
    SDL_GL_SetSwapInterval(0);
  }
  scene_ = std::make_unique<GLSceneRenderer>();
  if (!scene_->Init(error)) {
    error = "scene shaders: " + error;
    Close();
    return false;
  }
  const std::string renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  // These are names of Mesa's software renderers, where the processor would pay for every extra
  // sample.
  if (renderer.find("llvmpipe") != std::string::npos || renderer.find("softpipe") != std::string::npos ||
      renderer.find("swrast") != std::string::npos) {
    scene_->SetMaxSamples(0);
    Console::Log("Window: software rasteriser, anti-aliasing off");
  }
  ui_ = std::make_unique<GLUIRenderer>();
  if (!ui_->Init(error)) {
    error = "widget shaders: " + error;
    Close();
    return false;
  }
  // Gamepads: the ones plugged in now, and later ones as they arrive (SDL_CONTROLLERDEVICEADDED).
  if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0) {
    padsStarted_ = true;
    for (int i = 0; i < SDL_NumJoysticks(); ++i)
      if (SDL_IsGameController(i)) OpenPad(i);
  } else {
    Console::Warning(std::string("Window: no gamepads (") + SDL_GetError() + ")");
  }
  RenderSystem::Install(engine);
  UISystem::Install(engine);
  AudioSystem& audio = AudioSystem::Install(engine);
  if (config.openAudio) audio.OpenDevice();
  engine.application().urlOpener = OpenWithDesktop;
  UpdateSize();
  Console::Log(std::string("Window: ") + reinterpret_cast<const char*>(glGetString(GL_RENDERER)) + ", OpenGL " +
               reinterpret_cast<const char*>(glGetString(GL_VERSION)));
  return true;
}

void GameWindow::OpenPad(int deviceIndex) {
  // A device index shifts as pads come and go, while the instance id stays with a pad as long as
  // it is connected. That makes the id the right key, and removal events carry it too. It is
  // negative when the index is no longer valid.
  SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(deviceIndex);
  if (id < 0 || pads_.count(id)) return;  // the start-up scan and the arrival event both report it
  SDL_GameController* pad = SDL_GameControllerOpen(deviceIndex);
  if (!pad) {
    Console::Warning(std::string("Window: cannot open gamepad: ") + SDL_GetError());
    return;
  }
  pads_[id] = pad;
  const char* name = SDL_GameControllerName(pad);
  Console::Log(std::string("Window: gamepad ") + (name ? name : "(unnamed)"));
}

void GameWindow::ClosePads() {
  // The controllers have to be closed before their subsystem is shut down below.
  for (auto& [id, pad] : pads_) SDL_GameControllerClose(static_cast<SDL_GameController*>(pad));
  pads_.clear();
  if (engine_) padInput_.ReleaseAll(engine_->input());
  if (padsStarted_) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
  padsStarted_ = false;
}

// The order matters: the renderers shut down while the context still exists, since GL objects
// cannot be deleted without one, and the context goes before its window. Pointers are cleared and
// tested on the way, so calling it twice, or after a partial Open, is fine.
void GameWindow::Close() {
  ClosePads();
  if (engine_)
    if (auto* a = AudioSystem::Of(*engine_)) a->CloseDevice();
  if (ui_) ui_->Shutdown();
  if (scene_) scene_->Shutdown();
  ui_.reset();
  scene_.reset();
  if (context_) SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context_));
  context_ = nullptr;
  if (window_) {
    SDL_DestroyWindow(window_);
    // SDL counts subsystem starts, so this balances the one in Open and leaves video running if
    // other code started it too.
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    // The window brought SDL up; take it down with everything it started (desktop bus, drivers).
    if (SDL_WasInit(0) == 0) SDL_Quit();
  }
  window_ = nullptr;
  if (engine_) engine_->application().urlOpener = nullptr;
}

void GameWindow::UpdateSize() {
  int w = 0, h = 0;
  SDL_GL_GetDrawableSize(window_, &w, &h);
  // At least one pixel a side, so later sizes and ratios never work with zero.
  width_ = std::max(1, w);
  height_ = std::max(1, h);
  RenderSystem::Install(*engine_).SetScreenSize(width_, height_);
  UISystem::Install(*engine_).SetScreenSize(width_, height_);
}

void GameWindow::ToggleFullscreen() {
  fullscreen_ = !fullscreen_;
  // The desktop kind of fullscreen keeps the display's current mode, and 0 returns to a window.
  // The size is read again at once, so it is right before the next frame is drawn.
  SDL_SetWindowFullscreen(window_, fullscreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  UpdateSize();
}

void GameWindow::HandleEvent(const SDL_Event& e) {
  Input& in = engine_->input();
  UISystem& ui = UISystem::Install(*engine_);
  // Mouse positions are in window points; the drawable may have more pixels (high DPI).
  int ww = 1, wh = 1;
  SDL_GetWindowSize(window_, &ww, &wh);
  // With a window 1280 points wide and a drawable of 2560 pixels, sx is 2 and a click at x = 100
  // reaches the widgets at 200.
  float sx = static_cast<float>(width_) / static_cast<float>(std::max(1, ww));
  float sy = static_cast<float>(height_) / static_cast<float>(std::max(1, wh));
  switch (e.type) {
    case SDL_QUIT: closeRequested_ = true; break;
    case SDL_WINDOWEVENT:
      if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) UpdateSize();
      if (e.window.event == SDL_WINDOWEVENT_MINIMIZED) engine_->Pause(true);
      if (e.window.event == SDL_WINDOWEVENT_RESTORED && engine_->application().IsPaused()) engine_->Pause(false);
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      // Auto-repeat is dropped, so a held key is one press. Otherwise holding F11 would keep
      // switching fullscreen.
      if (e.key.repeat) break;
      KeyCode k = KeyOf(e.key.keysym.sym);
      if (k == KeyCode::None) break;
      in.SetKey(k, e.type == SDL_KEYDOWN);
      if (k == KeyCode::F11 && e.type == SDL_KEYDOWN) ToggleFullscreen();
      break;
    }
    case SDL_MOUSEBUTTONDOWN:
      if (e.button.button == SDL_BUTTON_LEFT)
        ui.PointerDown(0, static_cast<float>(e.button.x) * sx, static_cast<float>(e.button.y) * sy);
      break;
    case SDL_MOUSEMOTION:
      ui.PointerHover(static_cast<float>(e.motion.x) * sx, static_cast<float>(e.motion.y) * sy);
      break;
    case SDL_MOUSEBUTTONUP:
      if (e.button.button == SDL_BUTTON_LEFT)
        ui.PointerUp(0, static_cast<float>(e.button.x) * sx, static_cast<float>(e.button.y) * sy);
      break;
    case SDL_CONTROLLERDEVICEADDED: OpenPad(e.cdevice.which); break;  // a device index here
    case SDL_CONTROLLERDEVICEREMOVED:
      // Here the event carries an instance id, not an index. The input mapping hears of the
      // removal before the controller is closed.
      padInput_.Handle(e, in);
      if (auto it = pads_.find(e.cdevice.which); it != pads_.end()) {
        SDL_GameControllerClose(static_cast<SDL_GameController*>(it->second));
        pads_.erase(it);
      }
      break;
    case SDL_CONTROLLERAXISMOTION:
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP: padInput_.Handle(e, in); break;
    case SDL_FINGERDOWN:
    case SDL_FINGERUP: {
      // Finger ids are device-wide; keep them apart from the mouse's pointer 0.
      int id = 1 + static_cast<int>(e.tfinger.fingerId & 0x3fffffff);
      // SDL gives finger positions as fractions of the window, so they scale by the drawable
      // directly: 0.5 of 2560 pixels is 1280. The mouse factors do not apply.
      float x = e.tfinger.x * static_cast<float>(width_), y = e.tfinger.y * static_cast<float>(height_);
      if (e.type == SDL_FINGERDOWN)
        ui.PointerDown(id, x, y);
      else
        ui.PointerUp(id, x, y);
      break;
    }
    default: break;
  }
}

void GameWindow::Draw() {
  RenderSystem& rs = RenderSystem::Install(*engine_);
  rs.ClearExpensiveChange();  // the off-screen target follows the quality level by itself
  // The scene goes first because the widgets are drawn over it.
  scene_->Render(rs, width_, height_);
  std::vector<UIDrawItem> items;
  UISystem::Install(*engine_).BuildDrawList(items);
  ui_->Render(items, width_, height_);
}

bool GameWindow::SaveScreenshot(const std::string& path) {
  std::vector<uint8_t> px(static_cast<size_t>(width_) * static_cast<size_t>(height_) * 4);
  // Reads the window's own back buffer, which holds the finished frame only until the swap. After
  // that its contents are undefined.
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  glReadBuffer(GL_BACK);
  // Rows are packed without padding, which matches the stride of width * 4 given to the PNG
  // writer.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
  for (size_t i = 3; i < px.size(); i += 4) px[i] = 255;  // the window has no meaningful alpha
  // GL rows run bottom-up.
  stbi_flip_vertically_on_write(1);
  int ok = stbi_write_png(path.c_str(), width_, height_, 4, px.data(), width_ * 4);
  // The flip setting is global to stb, so it is put back for other writers.
  stbi_flip_vertically_on_write(0);
  if (!ok) {
    Console::Error("Screenshot: cannot write " + path);
    return false;
  }
  Console::Log("Screenshot: " + path + " (" + std::to_string(width_) + "x" + std::to_string(height_) + ")");
  return true;
}

int GameWindow::Run(const FrameHook& beforeFrame) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  auto last = start;
  double seconds = 0;
  int result = 0;
  // No path means nothing to save, so the screenshot counts as done from the start.
  bool screenshotDone = config_.screenshotPath.empty();
  frames_ = 0;
  closeRequested_ = false;
  double frameSum = 0, drawSum = 0, swapSum = 0, cpuSum = 0;
  auto processorSeconds = [] {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
  };
  while (!closeRequested_) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) HandleEvent(e);
    // Leaves before another frame is advanced or drawn once a close was requested.
    if (closeRequested_) break;
    auto now = Clock::now();
    double real = std::chrono::duration<double>(now - last).count();
    last = now;
    // A fixed step makes game time independent of the clock: 50 frames of 0.02 advance it by one
    // second, however long they took. The limits below count this time too.
    double dt = config_.frameStep > 0 ? config_.frameStep : real;
    if (beforeFrame) beforeFrame(frames_, seconds);
    // The game asks that the screen never dims while it runs.
    bool keepOn = engine_->application().KeepScreenOn();
    // SDL is called only when the wish differs from the current setting, not on every frame.
    if (keepOn != (SDL_IsScreenSaverEnabled() == SDL_FALSE)) keepOn ? SDL_DisableScreenSaver() : SDL_EnableScreenSaver();
    auto t0 = Clock::now();
    const double cpu0 = processorSeconds();
    engine_->Frame(static_cast<float>(dt));
    ++frames_;
    seconds += dt;
    // The game has ended, so this last frame is counted but not drawn.
    if (engine_->application().QuitRequested()) break;
    auto t1 = Clock::now();
    Draw();
    glFinish();  // so that the drawing time is the drawing's, not the swap's
    auto t2 = Clock::now();
    frameSum += std::chrono::duration<double>(t1 - t0).count();
    drawSum += std::chrono::duration<double>(t2 - t1).count();
    cpuSum += processorSeconds() - cpu0;
    // The small margin absorbs rounding in the sum: ten steps of 0.1 add up to just under 1.0 and
    // would otherwise need an eleventh frame. The picture is taken before the swap, while the back
    // buffer is still valid.
    if (!screenshotDone && seconds + 1e-9 >= config_.screenshotAt) {
      screenshotDone = true;
      if (!SaveScreenshot(config_.screenshotPath)) result = 1;
      break;
    }
    SDL_GL_SwapWindow(window_);
    swapSum += std::chrono::duration<double>(Clock::now() - t2).count();
    if (config_.quitAfter > 0 && seconds + 1e-9 >= config_.quitAfter) break;
  }
  double wall = std::chrono::duration<double>(Clock::now() - start).count();
  // Uses wall time, not the summed steps, so a scripted run reports its real speed.
  fps_ = wall > 0 ? static_cast<double>(frames_) / wall : 0;
  // At least 1, so a run closed before its first frame does not divide by zero.
  double n = static_cast<double>(std::max(1LL, frames_));
  // The sums are in seconds: 0.5 over 100 frames becomes 5 ms each.
  timing_ = {frameSum * 1000 / n, drawSum * 1000 / n, swapSum * 1000 / n, cpuSum * 1000 / n,
             scene_ ? scene_->LastStats().drawCalls : 0, scene_ ? scene_->LastStats().triangles : 0};
  return result;
}

}  // namespace tc
