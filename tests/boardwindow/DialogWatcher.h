#pragma once
// Answers the message boxes a test provokes, modal or not: records their
// title, text and default button, then clicks the chosen button.

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <functional>

struct SeenDialog {
    QString Title;
    QString Text;
    QString DefaultButton;
    QStringList Buttons;
    const QWidget* Parent = nullptr;
    bool StaysOnTop = false;
};

class DialogWatcher {
public:
    // `pick` chooses the button to click among the dialog's buttons; the
    // first one when not given.
    explicit DialogWatcher(std::function<QAbstractButton*(QMessageBox*)> pick = {})
        : FPick(std::move(pick)) {
        FTimer.setInterval(20);
        QObject::connect(&FTimer, &QTimer::timeout, [this] { Poll(); });
        FTimer.start();
    }

    const QList<SeenDialog>& Seen() const { return FSeen; }

private:
    void Poll() {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            Answer(box);
        for (QWidget* window : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(window))
                Answer(box);
    }

    void Answer(QMessageBox* box) {
        if (!box->isVisible())
            return;
        SeenDialog seen;
        seen.Title = box->windowTitle();
        seen.Text = box->text();
        if (QPushButton* def = box->defaultButton())
            seen.DefaultButton = def->text();
        for (QAbstractButton* b : box->buttons())
            seen.Buttons << b->text();
        seen.Parent = box->parentWidget();
        seen.StaysOnTop = box->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
        FSeen << seen;
        QAbstractButton* button = FPick ? FPick(box) : nullptr;
        if (!button && !box->buttons().isEmpty())
            button = box->buttons().first();
        if (button)
            button->click();
        else
            box->reject();
    }

    std::function<QAbstractButton*(QMessageBox*)> FPick;
    QTimer FTimer;
    QList<SeenDialog> FSeen;
};
