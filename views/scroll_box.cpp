#include "views/scroll_box.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPalette>
#include <QResizeEvent>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>

#include "views/grid_keys.h"

namespace {

// A scroll bar that leaves the wheel alone, so the grid moves one line per wheel message and
// only through the hook.
class TNoWheelScrollBar : public QScrollBar {
public:
    using QScrollBar::QScrollBar;

protected:
    void wheelEvent(QWheelEvent* event) override { event->ignore(); }
};

}  // namespace

TScrollBox::TScrollBox(QWidget* parent) : QAbstractScrollArea(parent) {
    setObjectName(QStringLiteral("ScrollBox1"));
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setLineWidth(1);
    setVerticalScrollBar(new TNoWheelScrollBar(Qt::Vertical));
    setHorizontalScrollBar(new TNoWheelScrollBar(Qt::Horizontal));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    white.setColor(QPalette::Base, Qt::white);
    viewport()->setPalette(white);
    viewport()->setAutoFillBackground(true);
    viewport()->setObjectName(QStringLiteral("ScrollBox1Content"));

    verticalScrollBar()->setSingleStep(kLineStep);
    horizontalScrollBar()->setSingleStep(kLineStep);
    updateRanges();
}

void TScrollBox::layOutViewport() {
    if (testAttribute(Qt::WA_PendingResizeEvent)) {
        QResizeEvent resize(size(), QSize());
        QCoreApplication::sendEvent(this, &resize);
        setAttribute(Qt::WA_PendingResizeEvent, false);
    }
}

void TScrollBox::setExtent(QSize extent) {
    layOutViewport();
    m_extent = extent.expandedTo(QSize(0, 0));
    updateRanges();
    emit viewChanged();
}

QPoint TScrollBox::offset() const {
    return {horizontalScrollBar()->value(), verticalScrollBar()->value()};
}

void TScrollBox::updateRanges() {
    const QSize view = viewport()->size();
    verticalScrollBar()->setPageStep(view.height());
    verticalScrollBar()->setRange(0, std::max(0, m_extent.height() - view.height()));
    horizontalScrollBar()->setPageStep(view.width());
    horizontalScrollBar()->setRange(0, std::max(0, m_extent.width() - view.width()));
    verticalScrollBar()->setSingleStep(kLineStep);
    horizontalScrollBar()->setSingleStep(kLineStep);
}

void TScrollBox::scrollContentsBy(int dx, int dy) {
    // The children move with the pixels; whoever placed them then binds what came into view.
    viewport()->scroll(dx, dy);
    emit viewChanged();
}

void TScrollBox::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    updateRanges();
    emit viewChanged();
}

void TScrollBox::wheelEvent(QWheelEvent* event) {
    event->ignore();
}

// The grid's keys are those of ScrollByKey alone (the scroll area's own would also take the
// arrows with Alt held); anything else goes on to the window.
void TScrollBox::keyPressEvent(QKeyEvent* event) {
    if (!ScrollByKey(*this, *event))
        QWidget::keyPressEvent(event);  // NOLINT(bugprone-parent-virtual-call): past the area
}
