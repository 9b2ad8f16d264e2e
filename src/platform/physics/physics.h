#pragma once
// Rigid-body and wheel physics: bodies, colliders, wheels, queries and the world that steps them.
#include "platform/physics/collider.h"
#include "platform/physics/physics_types.h"
#include "platform/physics/physics_world.h"
#include "platform/physics/rigidbody.h"
#include "platform/physics/wheel_collider.h"
