/*
 * Draws wrapped text by hand inside a plain one-pixel box. ForEachLine lays the text out, and both
 * lineCount and paintEvent use it at the text area's width. Lines sit on a fixed grid of
 * m_lineHeight with a baseline offset of m_baseline, whatever the font's own line spacing. Only
 * whole lines that fit the area's height are drawn.
 */
#include "views/memo.h"

#include <QPainter>
#include <QTextLayout>
#include <QTextOption>
#include <functional>

namespace {

// Lays out every paragraph of text at the given width, one QTextLine per shown line, and calls
// visit(line, lineIndex) for each; stops when visit returns false.
void ForEachLine(const QString& text, const QFont& font, int width,
                 const std::function<bool(const QTextLine&, int)>& visit) {
    QTextOption option;
    // A word wider than the width breaks mid-word instead of running past the edge.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    int index = 0;
    for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
        QTextLayout layout(paragraph, font);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine())
            line.setLineWidth(width);
        layout.endLayout();
        // The index runs on across paragraphs, so it numbers shown lines in the whole text and not
        // within one paragraph.
        for (int i = 0; i < layout.lineCount(); ++i)
            if (!visit(layout.lineAt(i), index++))
                return;
    }
}

}  // namespace

TMemo::TMemo(QWidget* parent) : QFrame(parent) {
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setLineWidth(1);
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
    setFocusPolicy(Qt::NoFocus);
    setContextMenuPolicy(Qt::NoContextMenu);
    // These come from the widget's font until setLineMetrics replaces them.
    m_lineHeight = fontMetrics().lineSpacing();
    m_baseline = fontMetrics().ascent();
}

void TMemo::setText(const QString& text) {
    // Drawn by hand, so screen readers learn the text from the name.
    setAccessibleName(text);
    if (text == m_text)
        return;
    m_text = text;
    update();
}

void TMemo::setLineMetrics(int lineHeight, int baseline) {
    m_lineHeight = lineHeight;
    m_baseline = baseline;
    update();
}

void TMemo::setTextMargins(int side, int top) {
    m_sideMargin = side;
    m_topMargin = top;
    update();
}

QRect TMemo::textArea() const {
    // Only the top and sides are inset; the bottom edge is the contents edge.
    return contentsRect().adjusted(m_sideMargin, m_topMargin, -m_sideMargin, 0);
}

int TMemo::lineCount() const {
    int count = 0;
    ForEachLine(m_text, font(), textArea().width(), [&count](const QTextLine&, int) {
        ++count;
        return true;
    });
    return count;
}

int TMemo::visibleLineCount() const {
    // A line height of zero or less shows no lines and avoids a division by zero. For example, an
    // area 50 high with lines of 16 shows at most 3 lines.
    return m_lineHeight > 0 ? std::min(lineCount(), textArea().height() / m_lineHeight) : 0;
}

void TMemo::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);  // the frame; the background is filled beneath it
    const QRect area = textArea();
    if (m_lineHeight <= 0)
        return;
    // Whole lines only, so a partly fitting last line is not drawn.
    const int shown = area.height() / m_lineHeight;
    QPainter painter(this);
    painter.setClipRect(contentsRect());
    painter.setPen(palette().color(QPalette::Text));
    ForEachLine(m_text, font(), area.width(), [&](const QTextLine& line, int index) {
        if (index >= shown)
            return false;
        const qreal baseline = area.top() + index * m_lineHeight + m_baseline;
        // line.draw adds the line's own position, with its baseline at y plus ascent, so
        // subtracting both puts the baseline on the grid. For example, top 4, index 2, height 16
        // and baseline 12 give 48.
        line.draw(&painter, QPointF(area.left(), baseline - line.ascent() - line.y()));
        return true;
    });
}
