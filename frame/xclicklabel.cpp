#include "frame/xclicklabel.h"

#include <QMouseEvent>

XClickLabel::XClickLabel(QWidget *parent)
    : QLabel(parent) {}

void XClickLabel::mousePressEvent(QMouseEvent *event) {
    // QLabel's own handling is left out on purpose: other buttons do nothing.
    if (event->button() == Qt::LeftButton)
        emit sign_clicked();
}
