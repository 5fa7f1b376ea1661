#pragma once
// A C stream that closes when its owner goes, on every path out.

#include <cstdio>
#include <memory>

namespace skylift {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using OwnedFile = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace skylift
