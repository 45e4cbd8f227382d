/*
 * Builds steps that warm the font cache and decode packaged pictures, and runs them in order until
 * the caller's wait ends.
 */
#include "views/load_ahead.h"

#include <QFontMetrics>

#include "pictures/packaged_pictures.h"

LoadStep OpenFontStep(const QFont& font, const QString& sample) {
    return [font, sample] { (void)QFontMetrics(font).horizontalAdvance(sample); };
}

LoadStep DecodePictureStep(const QString& name) {
    return [name] { (void)PackagedImage(name); };
}

std::size_t RunWhileWaiting(const LoadSteps& steps, const std::function<bool()>& waiting) {
    std::size_t ran = 0;
    for (const LoadStep& step : steps) {
        // Checked before every step, so no step starts after the wait is over.
        if (!waiting())
            break;
        step();
        ++ran;
    }
    return ran;
}
