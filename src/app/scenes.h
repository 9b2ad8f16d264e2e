#pragma once
// The game's scenes, by index and name: 0 "StartScene", 1 "GameScene".
namespace tc {
class Engine;
}

namespace tc::app {

// Registers every scene (and the summary sections that belong to them) with the engine.
void RegisterScenes(Engine& engine);

void BuildStartScene(Engine& engine);
void BuildGameScene(Engine& engine);

}  // namespace tc::app
