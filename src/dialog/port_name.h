#pragma once
// Reading the logger's port out of the names that port discovery reports.

#include <string>
#include <string_view>

namespace skylift {

// The text between the first "(" and the first ")" of a friendly name, cut to
// the name's end; empty when either is missing or they stand the wrong way round.
std::string PortNameInFriendlyName(std::string_view friendlyName);

// The decimal number after the first "COM" of a port name: leading white space,
// an optional sign, then digits up to the first non-digit; 0 without "COM" or
// digits. The magnitude saturates far above any port number.
int PortNumberInFoundName(std::string_view portName);

}  // namespace skylift
