#pragma once
// The addresses the tests give loggers, low byte first as the logger stores
// them, and how the settings store writes one.

#include <cstdio>
#include <string>

#include "tool/bluetooth_address.h"

namespace skylift::test {

inline const BluetoothAddress kAddressA = {0x5F, 0x4E, 0x3D,
                                           0x2C, 0x1B, 0x0A};  // 0A:1B:2C:3D:4E:5F
inline const BluetoothAddress kAddressB = {0x66, 0x55, 0x44,
                                           0x33, 0x22, 0x11};  // 11:22:33:44:55:66
// An erased address area: the logger has none.
inline const BluetoothAddress kNoAddress = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// The stored text of an address: its bytes in the order the logger holds them.
inline std::string StoredText(const BluetoothAddress& a) {
    char text[32];
    std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", a[0], a[1], a[2], a[3], a[4],
                  a[5]);
    return text;
}

}  // namespace skylift::test
