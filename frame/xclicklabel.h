#pragma once

#include <QLabel>

// A label that reports presses of the left mouse button.
class XClickLabel : public QLabel {
    Q_OBJECT
public:
    explicit XClickLabel(QWidget *parent = nullptr);

signals:
    void sign_clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
};
