// The help window: how to use the program, and the Start button that begins
// the guided tour.
#pragma once

#include "contrast.h"

#include <QWidget>

class QLabel;
class QPushButton;
class QTextEdit;

class THelpForm : public QWidget {
    Q_OBJECT
public:
    // mainWindow owns the window; tourHost holds the board image whose tour
    // Start begins.
    THelpForm(QWidget *mainWindow, QWidget *tourHost, const QString &richText);

    QTextEdit *HelpRich() const { return helpRich_; }
    QLabel *HelpLabel() const { return helpLabel_; }
    QPushButton *StartButton() const { return startButton_; }

    // Draws the help text in the colours of the contrast setting.
    void SetContrast(TContrast contrast);

    // Scales the client area to a screen of the given size, then fits the
    // window to its text (FitToText).
    void ScaleToScreen(QSize screen);
    // Makes the text box wide enough for lines of a readable length and tall
    // enough for the whole text, within the screen (lines longer rather than
    // a scrolled box, up to 760 pixels).
    void FitToText(QSize screen);
    void StartButtonClick();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void SizeAroundParts();
    int TextHeightAt(int boxWidth) const;

    QTextEdit *helpRich_;
    QLabel *helpLabel_;
    QPushButton *startButton_;
    QWidget *tourHost_;
    QString richText_;
    bool placed_ = false;
};
