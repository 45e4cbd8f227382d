/*
 * Builds the key a decoded picture is kept under, and decodes a cache file, removing one that will
 * not decode from the folder and ledger before rethrowing.
 */
#include "pictures/picture_pipeline_shared.h"

#include <QFile>

#include <filesystem>
#include <system_error>

#include "pictures/jpeg_image.h"

namespace picture_pipeline {

std::string KeyOf(const std::string& path, QSize box) {
    // A path "c/ab.jpg" and a 200x150 box give "c/ab.jpg#200x150", so one file decoded for two
    // boxes is kept twice.
    return path + "#" + std::to_string(box.width()) + "x" + std::to_string(box.height());
}

QImage DecodeCacheFile(PictureCacheLedger& ledger, const std::string& name, const std::string& path,
                       QSize box) {
    try {
        return TJPEGImage::DecodeFile(QFile::decodeName(QByteArray::fromStdString(path)), box);
    } catch (const JpegError&) {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
        // After the removal, whose own error is ignored, so the ledger stops counting the file.
        ledger.forget(name);
        throw;
    }
}

}  // namespace picture_pipeline
