// The main window: the board photograph with its highlights, the hidden
// panels the popups show, the menu, and the handlers that keep the drawn
// jumpers and the radio choices in step.
#pragma once

#include <QMainWindow>
#include <QMargins>

class QLabel;
class QMenuBar;
class QRadioButton;
class QScrollArea;
class TBoardHighlight;
class TBoardImage;
class TRadioGroup;
class TRadioPanel;
class TSetupSupporter;
class TThreeJumper;

class TMainForm : public QMainWindow {
    Q_OBJECT
public:
    explicit TMainForm(QWidget *parent = nullptr);

    // Components by their names in the window description.
    template <class T>
    T *Component(const QString &name) const
    {
        return findChild<T *>(name);
    }
    // The window's inside, white, holding the header line, the board image
    // and the hidden panels; it scrolls when the window is too small for
    // the board.
    QWidget *ClientArea() const { return clientArea_; }
    QScrollArea *ClientScroller() const { return clientScroller_; }
    QMenuBar *MainMenu1() const { return menuBar(); }
    TBoardImage *BoardImage1() const { return boardImage1_; }
    TSetupSupporter *SetSup() const { return setSup_; }
    TThreeJumper *BusPowerJumper() const { return busPowerJumper_; }
    TThreeJumper *InPullJumper() const { return inPullJumper_; }
    TThreeJumper *OutPullJumper() const { return outPullJumper_; }
    QRadioButton *BusPowerRadio() const { return busPowerRadio_; }
    QRadioButton *ExtPowerRadio() const { return extPowerRadio_; }
    TRadioGroup *PullRadios() const { return pullRadios_; }
    bool FirstIdleDone() const { return firstIdleDone_; }

    void FormCreate();
    void FirstIdle();
    void Exit2Click();
    void Howtousethisprogram1Click();
    void TechnicalSupport1Click();
    void BusPowerJumperClick();
    void BusPowerRadioClick();
    void PullRadiosClick();
    void InPullJumperClick();
    void OutPullJumperClick();

    // The window's restored (not maximized) bounds as saved in the window
    // description: its outer frame, caption and menu bar included.
    QRect RestoredBounds() const { return restoredBounds_; }
    void SetRestoredBounds(const QRect &outer);

    // Keeps the board centred as far as the visible area lets it: below the
    // header line and inside the visible area; what does not fit scrolls.
    void PlaceBoard();

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class TMainFormBuilder;
    // Selecting counts as the user's selection: an unselected radio button
    // that becomes selected runs its click handling.
    static void SelectRadio(QRadioButton *radio);
    QMargins FrameMargins() const;
    // Gives the restored window the saved outer bounds, once the window
    // system has told the frame (and again if the frame turns out different).
    void FitRestoredBounds();

    QScrollArea *clientScroller_ = nullptr;
    QWidget *clientArea_ = nullptr;
    TBoardImage *boardImage1_ = nullptr;
    TSetupSupporter *setSup_ = nullptr;
    TThreeJumper *busPowerJumper_ = nullptr;
    TThreeJumper *inPullJumper_ = nullptr;
    TThreeJumper *outPullJumper_ = nullptr;
    QRadioButton *busPowerRadio_ = nullptr;
    QRadioButton *extPowerRadio_ = nullptr;
    TRadioGroup *pullRadios_ = nullptr;
    QRect restoredBounds_;
    QMargins fittedFrame_;
    bool idleHandlerRegistered_ = false;
    bool firstIdleDone_ = false;
};
