#pragma once
// What a traffic vehicle template and the traffic manager need so that hit vehicles smoke, burn,
// explode and drive themselves back: wheel colliders wired into the handler, the handler's
// tuning, the burning sound and the body renderer on the template; the smoke, fire, explosion
// and spark templates, the hit sounds, the shared hit source and the burnt material on the
// manager. The game scene, the traffic simulator and the tests share it.
#include "ai/ai_car_settings.h"
#include "platform/core/engine.h"

namespace tc {

class TrafficLaneManager;
struct TrafficVehicleTemplateData;

// Adds to a vehicle template (one with a VehicleRefData and an AICarHandler) one wheel collider
// per wheel visual, at the visual's place raised by half the suspension travel, and hands the
// handler its wheel lists (front wheels: the visuals ahead of the body's centre), its wheel
// meshes, its tuning, a looping burning sound and the body's renderer (the first mesh renderer
// on the template's first child). False, with a console line, when the template lacks a part.
bool EquipTrafficVehicleForFreeDriving(Engine& engine, GameObject* vehicleTemplate,
                                       const AICarHandlerSettings& settings);

// Fills the manager's effect templates, hit sounds, hit source and burnt material. Call it
// before the manager's set-up runs (its spark pool is made from HitParticle there), for
// example from the configure step of the manager's creation.
void AddTrafficDamageEffects(Engine& engine, TrafficLaneManager& manager);

// A vehicle template's handler tuning: the catalog's values for its name, overridden by the
// template's own "AICarHandler" object when it has one. False with "file: path: reason".
bool HandlerSettingsForTemplate(const TrafficVehicleTemplateData& vehicle, const AICarHandlerCatalog& catalog,
                                const std::string& fileName, AICarHandlerSettings& out, std::string& error);

// Both of the above for a manager whose templates are in place: the damage effects, then every
// template equipped with the catalog's settings for its object's name. Call it before the
// manager's set-up. False when a template could not be equipped.
bool PrepareTrafficForHits(TrafficLaneManager& manager, const AICarHandlerCatalog& catalog);

}  // namespace tc
