#pragma once
// What a loaded city puts into a scene: its static colliders (road surface, ground, kerbs,
// buildings, bridge parts) on their layers, and the input the navigation mesh is baked from.
// The lane network itself needs no scene objects (see traffic_data.h); the props are made by the
// world's prop code from CityData::props.
#include <string>

#include "platform/core/engine.h"
#include "platform/nav/nav_mesh.h"
#include "traffic/city_data.h"

namespace tc {

// Makes a root object named "City <name>" holding one static MeshCollider per mesh and one static
// BoxCollider per box, each object on the layer its entry names. Returns the root.
GameObject* BuildCityColliders(Engine& engine, const CityData& city);

// How the cities' navigation mesh is baked: the mesh keeps about a car's width from the kerbs.
NavBakeSettings CityNavSettings();

// The road-surface triangles as the walkable surface and every box (kerbs, buildings, rails,
// piers) as a solid obstacle; ground and terrain triangles are left out, so traffic plans only
// over the roads.
NavBakeInput CityNavInput(const CityData& city, const NavBakeSettings& settings = CityNavSettings());

// The nearest point to `near` (searched outwards in rings 5 units apart, up to 400 units away) on
// the ground plane at `near`'s height that lies at least `clearance` units from every lane of the
// city, so that a monitored point there stands on no lane and holds up no vehicle; `near` itself
// when no such point is found.
inline constexpr float kOffLaneClearance = 12.0f;
Vector3 OffLanePoint(const CityData& city, const Vector3& near, float clearance = kOffLaneClearance);
// Where the traffic anchor stands while no truck exists: the off-lane point nearest the city's
// traffic anchor start.
inline Vector3 OffLaneAnchor(const CityData& city) { return OffLanePoint(city, city.trafficAnchorStart); }

// Bakes (or loads from the cache) the city's navigation mesh and makes it the engine's active
// one. False, with a console line, when the bake fails.
bool InstallCityNavMesh(Engine& engine, const CityData& city, const NavBakeSettings& settings = CityNavSettings(),
                        const std::string& cacheDir = {});

}  // namespace tc
