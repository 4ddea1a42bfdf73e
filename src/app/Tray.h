#pragma once
// The program's icon in the desktop's notification area (the tray): hiding
// the main window to it and bringing the window back, the menu with Quit, and
// flashing the icon while the window is away. Where the desktop has no tray
// the hide button minimises the window instead, so it can always be found
// again.
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <functional>

class QMenu;
class QSystemTrayIcon;
class QWidget;

namespace hv {
class PictureBox;

class Tray : public QObject {
    Q_OBJECT
public:
    // Tray callback codes: the mouse messages that the icon reports.
    static constexpr int LeftButtonUp = 514;
    static constexpr int RightButtonDown = 516;
    static constexpr int RightButtonUp = 517;

    // `normal` and `alternate` hold the two icons (Picture1, Picture2); `menu`
    // is the tray's pop-up menu (mMenu).
    Tray(QWidget* window, hv::PictureBox* normal, hv::PictureBox* alternate, QMenu* menu, QObject* parent = nullptr);
    ~Tray() override;

    // Puts the icon with its normal tip into the tray / takes it out again.
    void Add();
    void Remove();

    // The hide button (Image1): the window leaves the screen and the task
    // bar for the tray; without a tray in use it is minimised instead.
    void Image1_Click();
    // The tray icon's mouse messages: a left button release restores the
    // window, the right button pops up the menu; others do nothing.
    void Picture1_MouseMove(int message);
    // Shows the window where it was hidden and puts back the normal icon and tip.
    void Restore();

    // Five one-second steps alternating the icons, with an alert tip, ending
    // on the alternate icon; for a chat text and for the opponent's move.
    void FlashTrayIcon();
    void FlashMoveIcon();

    // Whether the hide button hides to the tray (the icon is in a tray that exists).
    bool InUse() const;
    // The icon while it is in the tray; none before Add and after Remove.
    QSystemTrayIcon* Icon() const { return m_icon; }
    bool AlternateIconShown() const { return m_alternate; }

    // "Halvoren Build " and the version.
    static QString NormalTip();
    static QString MessageTip() { return QStringLiteral("Incoming Message"); }
    static QString MoveTip() { return QStringLiteral("Your opponent has made their move."); }

    // Tests: whether a tray exists (default: the desktop's answer).
    static void SetAvailabilityCheck(std::function<bool()> check);

private:
    void setIcon(bool alternate, const QString& tip);
    void flash(const QString& tip);

    QPointer<QWidget> m_window;
    QPointer<hv::PictureBox> m_normal;
    QPointer<hv::PictureBox> m_alternatePicture;
    QPointer<QMenu> m_menu;
    QSystemTrayIcon* m_icon = nullptr;
    bool m_added = false;
    bool m_alternate = false;
    // Where the window stood when it was hidden; none before the first hide.
    bool m_placementSaved = false;
    QPoint m_savedPosition;
};

} // namespace hv
