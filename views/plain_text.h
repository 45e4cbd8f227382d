#pragma once
// Texts from the deal feed shown where Qt would otherwise guess at rich text.

#include <QString>

// A tooltip that shows text exactly as written. Qt takes a tooltip that looks like markup
// ("<b>", "<img src=...>") for rich text and renders it, loading what it names; such a text is
// escaped, so a title is only ever shown, never interpreted. Other texts stay as they are.
QString PlainToolTip(const QString& text);
