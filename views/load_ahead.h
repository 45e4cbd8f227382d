#pragma once
// Work a window does when it is made, listed so that a start with a wait to fill can do it
// earlier. Each step is small and leaves its result where the window will look for it (the
// toolkit's font cache, the decoded packaged pictures); the caller stops between steps as soon as
// its wait is over, and the window then does what was left as it always does.

#include <QFont>
#include <QString>
#include <functional>
#include <vector>

using LoadStep = std::function<void()>;
using LoadSteps = std::vector<LoadStep>;

// Opens the font's faces for the sample's characters, as laying out that text would.
LoadStep OpenFontStep(const QFont& font, const QString& sample);
// Decodes the packaged picture (see pictures/packaged_pictures.h).
LoadStep DecodePictureStep(const QString& name);

// Runs the steps in order while waiting() says so; returns how many ran.
std::size_t RunWhileWaiting(const LoadSteps& steps, const std::function<bool()>& waiting);
