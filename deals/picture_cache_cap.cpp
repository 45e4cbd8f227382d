/*
 * Sets the picture cache cap. A MiB setting from the environment wins; otherwise the 256 MiB
 * default applies, lowered to a tenth of the free space that statvfs reports for the folder or its
 * nearest existing ancestor.
 */
#include "deals/picture_cache_cap.h"

#include <sys/statvfs.h>

#include <cstdlib>

namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr std::uint64_t kLargestSettingMiB = 1024 * 1024;

std::optional<std::uint64_t> SettingMiB(const char* setting) {
    if (setting == nullptr || *setting == '\0')
        return std::nullopt;
    std::uint64_t mib = 0;
    for (const char* digit = setting; *digit; ++digit) {
        if (*digit < '0' || *digit > '9')
            return std::nullopt;
        mib = mib * 10 + static_cast<std::uint64_t>(*digit - '0');
        // The check after each digit refuses a long digit string before it can overflow; "1048577"
        // fails on its last digit.
        if (mib > kLargestSettingMiB)
            return std::nullopt;
    }
    return mib;
}

}  // namespace

std::uint64_t PictureCacheCapBytes(const char* setting, std::optional<std::uint64_t> freeBytes) {
    if (const std::optional<std::uint64_t> mib = SettingMiB(setting))
        return *mib * kMiB;
    // With 1 GiB free, a tenth is about 102 MiB, which is below the default and becomes the cap; a
    // setting of "0" already returned 0 above.
    if (freeBytes && *freeBytes / 10 < kDefaultPictureCacheCapBytes)
        return *freeBytes / 10;
    return kDefaultPictureCacheCapBytes;
}

std::optional<std::uint64_t> FreeSpaceFor(const std::string& folder) {
    std::string path = folder.empty() ? std::string(".") : folder;
    for (;;) {
        struct statvfs info {};
        if (::statvfs(path.c_str(), &info) == 0)
            return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
        // Climbs to the parent: "/a/b" becomes "/a", then "/". It gives up on a relative path with
        // no slash left, or when "/" itself fails.
        const std::size_t slash = path.find_last_of('/');
        if (slash == std::string::npos)
            return std::nullopt;
        if (slash == 0) {
            if (path == "/")
                return std::nullopt;
            path = "/";
        } else {
            path.resize(slash);
        }
    }
}

std::uint64_t PictureCacheCap(const std::string& folder) {
    return PictureCacheCapBytes(std::getenv(kPictureCacheCapVariable), FreeSpaceFor(folder));
}
