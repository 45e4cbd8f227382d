#include "views/plain_text.h"

#include <QTextDocument>

QString PlainToolTip(const QString& text) {
    // The tooltip decides with the same test whether to render markup.
    if (!Qt::mightBeRichText(text))
        return text;
    // Pre: no wrapping and every space kept, as a plain tooltip shows its text.
    return Qt::convertFromPlainText(text, Qt::WhiteSpacePre);
}
