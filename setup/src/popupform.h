// The small always-on-top window that explains one highlight group: the
// group's panel of controls above its explanation text, the buttons
// "Previous", "Next" and "Done", and an empty status bar. The highlight that
// creates it owns it and connects to its signals; the popup never calls back.
#pragma once

#include "toolwindow.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

class QPlainTextEdit;
class QPushButton;
class QStatusBar;
class TRadioPanel;

class TPopupForm : public QWidget {
    Q_OBJECT
public:
    // The outer size a popup opens with at the least, frame included.
    static constexpr QSize kMinimumOuterSize{194, 122};
    // Height of the panel-less popup's text box.
    static constexpr int kDefaultMemoHeight = 58;
    // The frame the sizing rules count: outer sizes are the client size plus this.
    static constexpr QSize kNominalFrame = kNominalToolFrame;

    // The owner is the creating highlight; the tag is its kind as a number.
    TPopupForm(QWidget *owner, const QString &caption, int tag);

    int Tag() const { return tag_; }
    bool CloseOnLeave() const { return closeOnLeave_; }
    void SetCloseOnLeave(bool on) { closeOnLeave_ = on; }
    QStatusBar *PopupStatus() const { return popupStatus_; }
    QPushButton *PreviousButton() const { return previousButton_; }
    QPushButton *NextButton() const { return nextButton_; }
    QPushButton *DoneButton() const { return doneButton_; }
    QPlainTextEdit *StatusMemo() const { return statusMemo_; }
    TRadioPanel *Panel() const;

    QSize FrameExtent() const;
    QSize OuterSize() const { return size() + FrameExtent(); }
    void SetOuterSize(QSize outer) { resize(outer - FrameExtent()); }

    // Moves the panel in, sizes the window around it and returns the panel's
    // former (design) position.
    QPoint TakePanel(TRadioPanel *panel);
    void SizeWithoutPanel();
    // Widens the popup to its content (see ContentWidth).
    void WidenToContent();
    // The popup may grow but never becomes smaller than it opens.
    void FixMinimumSize();
    // The client width that shows every part whole: the three buttons with
    // the style's spacing between them, and the caption in the title bar.
    int ContentWidth() const;
    // The width of each button: 58, or what the widest caption needs.
    int ButtonWidth() const;
    // The style's spacing between two push buttons side by side.
    int ButtonSpacing() const;
    // An estimate of the title bar's width for the caption: its text in the
    // title bar font, a close box and the margins.
    int TitleWidth() const;
    void AddParts();
    void KeepOnScreen();
    void TakeFocus();
    // Pointer-leave rule: closes a popup with CloseOnLeave set once the
    // pointer (at the given screen position) is outside its rectangle.
    void PointerLeft(QPoint screenPos);

signals:
    void previousClicked();
    void nextClicked();
    void doneClicked();
    // The popup became (true) or stopped being (false) the active window.
    void activeChanged(bool active);
    // The popup was closed (and hidden): by its close box, by its owner, or
    // by the pointer leaving it with CloseOnLeave set.
    void closed();

protected:
    void changeEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    QPushButton *AddButton(const QString &caption, int left, void (TPopupForm::*clicked)());
    static QStringList ButtonCaptions();

    QStatusBar *popupStatus_ = nullptr;
    bool closeOnLeave_ = false;
    int tag_ = 0;
    QPointer<TRadioPanel> panel_;
    int memoHeight_ = kDefaultMemoHeight;
    QPushButton *previousButton_ = nullptr;
    QPushButton *nextButton_ = nullptr;
    QPushButton *doneButton_ = nullptr;
    QPlainTextEdit *statusMemo_ = nullptr;
};
