// The support window: how to reach technical support.
#pragma once

#include <QWidget>

class QPlainTextEdit;
class QPushButton;

class TTechForm : public QWidget {
    Q_OBJECT
public:
    // mainWindow becomes the parent; the text is shown read-only.
    TTechForm(QWidget *mainWindow, const QString &text);

    QPlainTextEdit *TechMemo() const { return techMemo_; }
    QPushButton *CloseButton() const { return closeButton_; }

    // Static, so the text can be built before any form exists.
    static QString SupportText(const QString &companyName, const QString &callHow);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QPlainTextEdit *techMemo_;
    QPushButton *closeButton_;
    // Set on the first show; later shows keep the user's position.
    bool placed_ = false;
};
