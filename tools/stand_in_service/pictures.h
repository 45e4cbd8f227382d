#pragma once
// Product pictures of the stand-in service, drawn rather than stored: a studio-like backdrop,
// the product's silhouette in its colour, and a small sale badge.

#include <QByteArray>
#include <QImage>
#include <QString>
#include <cstddef>
#include <string>

#include "catalogue.h"

QImage DrawProductPicture(PictureKind kind, unsigned colour, int size, const QString& badge);

// Baseline JPEG, three colour components.
QByteArray EncodeJpeg(const QImage& picture, int quality = 88);

// The JPEG grown to `bytes` bytes (or left as it is when it is as long already) with comment
// segments after its start marker, which decoders skip.
std::string PaddedJpeg(const std::string& jpeg, std::size_t bytes);
