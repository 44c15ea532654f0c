// A link to a folder for the tests of code that must not follow one
// (Windows only).
#pragma once

#include <filesystem>

namespace tw_test {

// `link` made a link to the existing folder `target`, seen through the
// system as a directory with the reparse-point attribute: a symbolic link
// where this account may make one, else a junction. Under wine, which makes
// neither, a symbolic link of the Unix file system, which wine shows so by
// its name. The link (never the target) is removed again on destruction,
// before the folder that holds it goes: a folder removal would otherwise
// follow it.
class FolderLink {
public:
    FolderLink(const std::filesystem::path& link, const std::filesystem::path& target);
    ~FolderLink();
    FolderLink(const FolderLink&) = delete;
    FolderLink& operator=(const FolderLink&) = delete;
    // The link exists as such.
    explicit operator bool() const { return made_; }

private:
    std::filesystem::path link_;
    bool made_ = false;
    bool unix_ = false;
};

}  // namespace tw_test
