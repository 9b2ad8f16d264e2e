#pragma once
// The "truck" section of the summary: the player's truck (see truck_summary.cpp).
namespace tc::app {
void RegisterTruckSummary();
}
