#pragma once
// A file that appears whole or not at all: its bytes go to a temporary file
// beside it, are flushed to the disk and renamed into place in one step. Until
// then nothing lies at the path; a file given up (or never committed) leaves
// nothing behind. One implementation in each platform folder.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace skylift {

enum class OutputFileError {
    kNone,
    kExists,        // the path holds a file and replacing it was not allowed
    kCannotCreate,  // the folder cannot take the temporary file
    kWriteFailed,   // writing, flushing or renaming failed
};

class OutputFile {
  public:
    virtual ~OutputFile() = default;
    // Writes the bytes, flushes them to the disk and renames the temporary file to
    // the path (replacing a plain file there only when allowed at creation). When
    // writing fails the temporary file is removed; when only the rename fails the
    // complete file stays under its temporary name, which error names. Either way
    // nothing lies at the path that was not there before.
    virtual OutputFileError Commit(const std::uint8_t* data, std::size_t size,
                                   std::string* error) = 0;
    // Makes the temporary file take size bytes on the disk now, so that a disk
    // or a file-size limit too small is known before the work; false, with error
    // set, when it cannot. Commit's bytes replace them.
    virtual bool Reserve(std::uint64_t size, std::string* error) = 0;
};

// Creates the temporary file beside path at once, so that a file that cannot be
// written is known before the work that fills it. Nothing, with kind and error
// set, when path exists and replace is false, or the temporary file cannot be made.
std::unique_ptr<OutputFile> CreateOutputFile(const std::string& path, bool replace,
                                             OutputFileError* kind, std::string* error);

}  // namespace skylift
