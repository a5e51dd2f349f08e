// What save i of the save_loop helper stores: shared by the helper and the tests that check its files.
#pragma once

#include "window_facts.h"

#include <cstdint>
#include <string>

inline std::string RoomOf(long I, long Rooms) {
    return I % Rooms == 4 ? "B\xC3\xBCro 4" : "room" + std::to_string(I % Rooms);
}

inline int32_t CountOf(long I) { return 1 + static_cast<int32_t>((7 * I) % 40); }

// The record of tile N of a row of Count made by BT_Create, as BT_Save writes it.
inline std::string RecordOf(int32_t N, int32_t Count) {
    const int32_t DX = (Panel1Width - TileSize) / Count;
    return "PC," + std::to_string((N - 1) * DX + 10) + "," + std::to_string((N - 1) * 10 + 10);
}
