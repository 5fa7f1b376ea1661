#pragma once
// A file made anew for writing, never an existing one reached through a link:
// what the update writes beside the user's image goes only where it says.

#include <cstdio>

namespace skylift {

// Opens path for binary writing only when nothing of that name exists (a link,
// a dangling one included, counts as existing). nullptr otherwise, errno set.
std::FILE* CreateNewFile(const char* path);

}  // namespace skylift
