#pragma once
// The status texts an update ends with, written out so that a changed text in
// the string table shows.

namespace skylift::test {

inline constexpr char kSuccess[] = "Download and Update Successfully";
inline constexpr char kFailed[] = "Download fail,Please Again.";
inline constexpr char kAddressNotRestored[] =
    "Firmware updated, but the Bluetooth address could not be restored!";

}  // namespace skylift::test
