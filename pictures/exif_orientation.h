#pragma once
// The orientation a camera or phone records for its picture in the EXIF block of a JPEG's APP1
// marker, read strictly: only the first directory of the block (IFD0) is looked at, every offset
// is checked against the block's end, and nothing that is not exactly as the format says is
// believed.

#include <cstddef>

// The EXIF orientation (1 to 8) that an APP1 marker's contents give, starting at the "Exif\0\0"
// header. 1 (stored upright) for a block that is not EXIF, that has no orientation, or that is
// malformed in any way: a picture is never refused for its metadata.
int ExifOrientation(const unsigned char* app1, std::size_t size);
