// Compiles every public header on its own.
#include "platform/physics/bullet_access.h"
#include "platform/physics/physics.h"
