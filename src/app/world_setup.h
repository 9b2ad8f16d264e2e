#pragma once
// The world's extras on the game scene: each town's props, frozen where the town puts them under
// a manager of their own; the player's trucks tagged "Player", their wheels setting props free.
#include <vector>

#include "platform/core/engine.h"
#include "traffic/city_data.h"

namespace tc::app {

// The props of `city` under `cityRoot`, from the kinds in content/props.json (a kind the file
// does not list is skipped with one console line). Returns the manager's object, or null.
GameObject* AddCityProps(Engine& engine, GameObject* cityRoot, const CityData& city);
// Per-layer draw distances on the game camera, the quality level (chosen on the first launch,
// kept after) on an object "Quality", and the quality buttons shown with the pause panel.
void AddRenderTuning(Engine& engine, GameObject* camera, const std::vector<GameObject*>& layoutRoots);
// The walker the player becomes on getting out, and the GET OUT / GET IN buttons.
void AddDoors(Engine& engine, const std::vector<GameObject*>& layoutRoots);
// Tags the truck and its shapes "Player", lets its wheels set props free, and gives it a door
// to get out by.
void PreparePlayerTruck(GameObject* truckTemplate);

}  // namespace tc::app
