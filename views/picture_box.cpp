/*
 * Shows either a still image or the current frame of a movie, never both. Setting one clears the
 * other. A movie repaints the widget on each frameChanged. With auto-size on, the widget takes the
 * picture's logical size. A click is emitted only when a left press is followed by a left release
 * inside the widget.
 */
#include "views/picture_box.h"

#include "views/activatable.h"

#include <QMouseEvent>
#include <QMovie>
#include <QPainter>

TImage::TImage(QWidget* parent) : QWidget(parent) {}

void TImage::setAutoSize(bool on) {
    m_autoSize = on;
    if (on && !m_picture.isNull())
        resize(m_picture.deviceIndependentSize().toSize());
}

void TImage::setPicture(const QImage& picture) {
    // Cut so that the old movie's frames stop repainting this widget.
    if (m_movie)
        disconnect(m_movie, nullptr, this, nullptr);
    m_movie = nullptr;
    m_picture = picture;
    if (m_autoSize && !picture.isNull())
        resize(picture.deviceIndependentSize().toSize());
    update();
}

void TImage::clear() {
    setPicture(QImage());
}

void TImage::setMovie(QMovie* movie, qreal devicePixelRatio) {
    if (m_movie)
        disconnect(m_movie, nullptr, this, nullptr);
    m_picture = QImage();
    m_movie = movie;
    m_movieRatio = devicePixelRatio;
    if (movie) {
        connect(movie, &QMovie::frameChanged, this, qOverload<>(&QWidget::update));
        if (m_autoSize) {
            QSize size = movie->frameRect().size();
            // Falls back to the current image when the frame rectangle is empty. If both are
            // empty, the size is left unchanged.
            if (size.isEmpty())
                size = movie->currentImage().size();
            if (!size.isEmpty())
                resize((QSizeF(size) / m_movieRatio).toSize());
        }
    }
    update();
}

void TImage::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (m_movie) {
        QImage frame = m_movie->currentImage();
        // Drawn at its logical size, so a high-density frame is not shown twice as large.
        frame.setDevicePixelRatio(m_movieRatio);
        painter.drawImage(QPoint(0, 0), frame);
    } else if (!m_picture.isNull()) {
        painter.drawImage(QPoint(0, 0), m_picture);
    }
    if (const Activatable* activatable = Activatable::Of(this);
        activatable && activatable->showsFocusFrame())
        DrawFocusFrame(painter, *this);
}

void TImage::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        m_pressed = true;
    QWidget::mousePressEvent(event);
}

void TImage::mouseReleaseEvent(QMouseEvent* event) {
    const bool wasPressed = m_pressed;
    // Cleared before the test, so any release ends the press and a later release alone does not
    // click.
    m_pressed = false;
    if (event->button() == Qt::LeftButton && wasPressed &&
        rect().contains(event->position().toPoint()))
        emit clicked();
    QWidget::mouseReleaseEvent(event);
}
