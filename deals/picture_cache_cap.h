#pragma once
// How much the picture cache may hold. Browsers cap theirs by the free space of the disk as well
// as by a fixed size; so does this program.

#include <cstdint>
#include <optional>
#include <string>

inline constexpr std::uint64_t kDefaultPictureCacheCapBytes = 256ull * 1024 * 1024;
// The environment variable that sets the cap, in MiB (0 keeps only the pictures near the view).
inline constexpr const char* kPictureCacheCapVariable = "ZORVIA_CACHE_MAX_MIB";

// The setting's MiB when it is a whole decimal number up to 1,048,576 (1 TiB); otherwise the
// default, lowered to a tenth of the free space when that is known.
std::uint64_t PictureCacheCapBytes(const char* setting, std::optional<std::uint64_t> freeBytes);

// The space an unprivileged user may still fill on the file system of folder, or of its nearest
// existing parent while it does not exist yet; nullopt when that cannot be told.
std::optional<std::uint64_t> FreeSpaceFor(const std::string& folder);

// The cap for the cache in folder, read once at start: PictureCacheCapBytes of the environment
// variable and of the folder's free space now.
std::uint64_t PictureCacheCap(const std::string& folder);
