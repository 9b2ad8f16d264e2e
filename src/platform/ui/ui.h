#pragma once
// Everything game code needs from the user-interface service.
#include "platform/ui/ui_rect.h"
#include "platform/ui/ui_system.h"
#include "platform/ui/widgets.h"
