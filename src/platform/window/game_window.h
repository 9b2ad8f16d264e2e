#pragma once
// The game in a desktop window: an SDL2 window with an OpenGL 3.3 core context, the frame loop,
// keyboard, mouse, touch and gamepads fed to the engine's input and the widgets, resizing, a fullscreen
// switch (F11), the sound device, and screenshots of the frame to PNG.
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/core/engine.h"
#include "platform/window/pad_input.h"

struct SDL_Window;
union SDL_Event;

namespace tc {

class GLSceneRenderer;
class GLUIRenderer;

struct WindowConfig {
  std::string title = "truckcity";
  int width = 1280, height = 720;
  bool fullscreen = false;
  bool vsync = true;          // wait for the display's refresh
  bool openAudio = true;      // without a sound device the game runs silent
  double frameStep = 0;       // > 0: each frame advances the game by exactly this (scripted runs); 0: real time
  double quitAfter = 0;       // > 0: quit after this many seconds of frames
  std::string screenshotPath; // non-empty: save the frame at screenshotAt, then quit
  double screenshotAt = 0;
};

class GameWindow {
 public:
  GameWindow();
  ~GameWindow();
  GameWindow(const GameWindow&) = delete;
  GameWindow& operator=(const GameWindow&) = delete;

  // Opens the window for `engine` and installs the render, UI and audio services on it.
  bool Open(Engine& engine, const WindowConfig& config, std::string& error);
  void Close();

  // Called before every frame with the frame number and the seconds of frames so far.
  using FrameHook = std::function<void(long long frame, double seconds)>;
  // Runs frames until the game quits, the window is closed or the configured time is up.
  // 0 when all went well; 1 when a requested screenshot could not be written.
  int Run(const FrameHook& beforeFrame = {});

  // Saves what the window shows now (call after drawing, before the buffers swap).
  bool SaveScreenshot(const std::string& path);
  void ToggleFullscreen();
  bool Fullscreen() const { return fullscreen_; }
  int Width() const { return width_; }
  int Height() const { return height_; }

  // Frames per second of the last Run, measured on the wall clock.
  double MeasuredFps() const { return fps_; }
  long long FramesRun() const { return frames_; }
  // Average milliseconds per frame spent in the game's frame, in drawing, and in the swap.
  struct Timing {
    double frameMs = 0, drawMs = 0, swapMs = 0;
    // Processor time of the whole process (the software rasteriser's threads too) per frame:
    // what a frame costs however busy the machine is.
    double cpuMs = 0;
    int drawCalls = 0, triangles = 0;  // of the last frame
  };
  const Timing& LastTiming() const { return timing_; }

 private:
  void HandleEvent(const SDL_Event& e);
  void UpdateSize();
  void OpenPad(int deviceIndex);
  void ClosePads();
  void Draw();

  Engine* engine_ = nullptr;
  WindowConfig config_;
  SDL_Window* window_ = nullptr;
  void* context_ = nullptr;
  std::unique_ptr<GLSceneRenderer> scene_;
  std::unique_ptr<GLUIRenderer> ui_;
  int width_ = 0, height_ = 0;
  bool fullscreen_ = false;
  bool closeRequested_ = false;
  bool padsStarted_ = false;
  std::map<int32_t, void*> pads_;  // open game controllers by joystick instance id
  PadInput padInput_;
  double fps_ = 0;
  long long frames_ = 0;
  Timing timing_;
};

}  // namespace tc
