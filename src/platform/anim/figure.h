#pragma once
// A person made of boxes and capsules on a hierarchy of joints, with an Animator whose four
// limbs are set: hips > spine > chest > head, chest > shoulders > elbows > hands, hips > hips'
// joints > knees > feet. The joints are named ("Hips", "LeftUpperArm", "RightLowerLeg",
// "LeftHand", ...) and the figure's origin is between its feet, facing +z.
#include <string>

#include "platform/core/engine.h"
#include "platform/anim/animator.h"

namespace tc {

struct FigureLook {
  float height = 1.78f;  // standing, metres
  Color skin{0.93f, 0.76f, 0.62f};
  Color shirt{0.2f, 0.35f, 0.7f};
  Color trousers{0.18f, 0.18f, 0.22f};
  Color helmet{0.95f, 0.95f, 0.95f};  // a driver's helmet; alpha 0 for bare heads
  bool seated = false;  // the rest pose: sitting (thighs forward, hands forward) or standing
};

// Builds the figure under `parent` (may be null) with its rest pose captured.
GameObject* BuildFigure(Engine& engine, const std::string& name, Transform* parent, const FigureLook& look);

}  // namespace tc
