#pragma once
// A small indicator lamp of the status panel: lights for a moment whenever
// Blink is called (data sent or received), greyed while disabled.

#include <QColor>
#include <QTimer>
#include <QWidget>

namespace ledboard {

class PortActivityLamp : public QWidget {
    Q_OBJECT
public:
    PortActivityLamp(QColor litColor, QWidget* parent = nullptr);

    bool Lit() const { return FLit; }
    QSize sizeHint() const override { return {13, 13}; }

public slots:
    void Blink();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor FLitColor;
    bool FLit = false;
    QTimer FOffTimer;
};

} // namespace ledboard
