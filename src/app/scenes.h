#pragma once
// The game's scenes, by index and name: 0 "StartScene" (the start screen and the rating prompt),
// 1 "GameScene" (the towns, the garage and every mode); see game_scene.h.
namespace tc {
class Engine;
}

namespace tc::app {

// Registers every scene (and the summary sections that belong to them) with the engine.
void RegisterScenes(Engine& engine);

}  // namespace tc::app
