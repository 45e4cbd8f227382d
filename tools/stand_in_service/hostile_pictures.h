#pragma once
// Pictures built to exhaust a JPEG decoder, for the stand-in's hostile modes.

#include <cstddef>
#include <string>

// The picture in `jpeg` encoded again as a progressive file whose scans split the coefficients
// by spectral selection alone, its last scan then repeated until the file is about `bytes`
// long. Every repeat is a consistent scan a decoder must make a full pass for. Empty when
// `jpeg` cannot be read.
std::string PictureOfRepeatedScans(const std::string& jpeg, std::size_t bytes);
