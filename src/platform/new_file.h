#pragma once
// A file made anew for writing, never an existing one reached through a link:
// what the update writes beside the user's image goes only where it says.

#include <cstdio>
#include <memory>

namespace skylift {

// Opens path for binary writing only when nothing of that name exists (a link,
// a dangling one included, counts as existing). nullptr otherwise, errno set.
std::FILE* CreateNewFile(const char* path);

// An exclusive hold on a file (the staging file) for as long as it lives, so
// that a second update in the same folder keeps off it. The file stays open to
// every reader, however strictly it opens it (the flash library reads it by path).
class FileHold {
  public:
    virtual ~FileHold() = default;
};

// Holds the file just made at path and still open as file; nullptr when another
// holds it or it cannot be held.
std::unique_ptr<FileHold> HoldFile(std::FILE* file, const char* path);

// True when a plain file stands at path and another update holds it.
bool FileHeldElsewhere(const char* path);

}  // namespace skylift
