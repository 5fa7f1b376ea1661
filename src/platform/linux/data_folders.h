#pragma once
// Where an installed program's data files lie, by the XDG base directory rules.

#include <string>
#include <vector>

namespace skylift {

// Each folder with sub under it, in the order to look: $XDG_DATA_HOME (default
// $HOME/.local/share), then each of $XDG_DATA_DIRS split at ':' (default
// /usr/local/share:/usr/share). Unset or empty variables take the default;
// relative entries are ignored, as the rules say; none is named twice. Null
// pointers stand for unset variables.
std::vector<std::string> XdgDataFolders(const char* dataHome, const char* home,
                                        const char* dataDirs, const std::string& sub);

}  // namespace skylift
