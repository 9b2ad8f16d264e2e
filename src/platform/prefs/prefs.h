#pragma once
// The preferences service: include this from game code.
#include "platform/prefs/player_prefs.h"
#include "platform/prefs/prefs_store.h"
#include "platform/prefs/prefs_system.h"
