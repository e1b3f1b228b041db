#include "FolderTree.h"

#include <QFile>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

// Every step works relative to an open folder and opens nothing through a link (O_NOFOLLOW), so
// a folder swapped for a link after it was looked at cannot lead outside.

class OpenFolder {
public:
    explicit OpenFolder(int descriptor) : descriptor(descriptor) {}
    ~OpenFolder()
    {
        if (descriptor >= 0)
            ::close(descriptor);
    }
    OpenFolder(const OpenFolder&) = delete;
    OpenFolder& operator=(const OpenFolder&) = delete;

    bool isOpen() const { return descriptor >= 0; }
    int get() const { return descriptor; }

private:
    int descriptor;
};

struct CloseListing {
    void operator()(DIR* listing) const { ::closedir(listing); }
};

std::vector<std::string> namesIn(int folder)
{
    const int copy = ::dup(folder); // the listing owns and closes the descriptor it is given
    if (copy < 0)
        return {};
    std::unique_ptr<DIR, CloseListing> listing(::fdopendir(copy));
    if (!listing) {
        ::close(copy);
        return {};
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(listing.get())) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    return names;
}

void removeEntry(int parent, const std::string& name);

void removeFolder(int parent, const std::string& name)
{
    const OpenFolder folder(
        ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.isOpen())
        return;
    // Listed first and removed after, so the listing never runs over a folder that changes.
    for (const std::string& inside : namesIn(folder.get()))
        removeEntry(folder.get(), inside);
    ::unlinkat(parent, name.c_str(), AT_REMOVEDIR);
}

void removeEntry(int parent, const std::string& name)
{
    struct stat status = {};
    if (::fstatat(parent, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return;
    if (S_ISDIR(status.st_mode))
        removeFolder(parent, name);
    else
        ::unlinkat(parent, name.c_str(), 0);
}

} // namespace

void removeFolderTree(const QString& folder, const QString& name)
{
    const OpenFolder top(
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!top.isOpen())
        return;
    const std::string entry = QFile::encodeName(name).toStdString();
    struct stat status = {};
    if (::fstatat(top.get(), entry.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return;
    if (S_ISLNK(status.st_mode))
        ::unlinkat(top.get(), entry.c_str(), 0);
    else if (S_ISDIR(status.st_mode))
        removeFolder(top.get(), entry);
}

} // namespace platform
