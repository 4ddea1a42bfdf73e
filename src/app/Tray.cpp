/*
 * Keeps the program's icon in the system tray and moves the main window between the screen and the
 * tray. Add makes the QSystemTrayIcon on first use and routes its activations to
 * Picture1_MouseMove as left-release and right-release codes. Image1_Click saves the window's
 * position and hides it; Restore puts it back and resets the icon. Flashing swaps between the two
 * PictureBox images, and whether a tray exists can be replaced for tests through
 * SetAvailabilityCheck.
 */
#include "Tray.h"

#include "PictureBox.h"
#include "Version.h"
#include "Wait.h"

#include <QApplication>
#include <QCursor>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QWidget>

namespace hv {

namespace {
std::function<bool()>& availabilityCheck()
{
    // A function-local static, so the override lives for the whole process independent of any
    // Tray; empty means ask Qt.
    static std::function<bool()> f;
    return f;
}
bool trayExists() { return availabilityCheck() ? availabilityCheck()() : QSystemTrayIcon::isSystemTrayAvailable(); }
} // namespace

void Tray::SetAvailabilityCheck(std::function<bool()> check) { availabilityCheck() = std::move(check); }

QString Tray::NormalTip() { return QStringLiteral("Halvoren") + QStringLiteral(" Build ") + VersionText(); }

Tray::Tray(QWidget* window, hv::PictureBox* normal, hv::PictureBox* alternate, QMenu* menu, QObject* parent)
    : QObject(parent), m_window(window), m_normal(normal), m_alternatePicture(alternate), m_menu(menu)
{
}

Tray::~Tray() { Remove(); }

void Tray::setIcon(bool alternate, const QString& tip)
{
    // The flag is recorded even while no icon exists.
    m_alternate = alternate;
    if (!m_icon)
        return;
    const hv::PictureBox* picture = alternate ? m_alternatePicture.data() : m_normal.data();
    // A PictureBox that has gone gives an empty icon.
    m_icon->setIcon(picture ? QIcon(picture->Picture()) : QIcon());
    m_icon->setToolTip(tip);
}

void Tray::Add()
{
    if (!m_icon) {
        // Made only now: a program that ends before this never had a tray icon.
        m_icon = new QSystemTrayIcon(this);
        m_icon->setObjectName(QStringLiteral("TrayIcon"));
        // A click (Trigger) acts as a left button release and a context request as a right button
        // release; other activations are ignored.
        connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            switch (reason) {
            case QSystemTrayIcon::Trigger: Picture1_MouseMove(LeftButtonUp); break;
            case QSystemTrayIcon::Context: Picture1_MouseMove(RightButtonUp); break;
            default: break;
            }
        });
    }
    setIcon(false, NormalTip());
    m_icon->show();
    m_added = true;
}

void Tray::Remove()
{
    if (m_icon) {
        m_icon->hide();
        // The icon is deleted, not just hidden, so Icon() returns null and the next Add makes a
        // fresh one.
        delete m_icon;
        m_icon = nullptr;
    }
    m_added = false;
}

bool Tray::InUse() const { return m_added && trayExists(); }

void Tray::Image1_Click()
{
    if (!m_window)
        return;
    if (!InUse()) {
        // Nothing would bring a hidden window back: it goes to the task bar instead.
        m_window->showMinimized();
        return;
    }
    // The position is saved only when the window really goes to the tray, for Restore to move it
    // back.
    m_savedPosition = m_window->pos();
    m_placementSaved = true;
    m_window->hide();
}

void Tray::Picture1_MouseMove(int message)
{
    switch (message) {
    case RightButtonDown:
    case RightButtonUp:
        if (m_menu)
            m_menu->popup(QCursor::pos());
        break;
    case LeftButtonUp: Restore(); break;
    default: break;
    }
}

void Tray::Restore()
{
    if (m_window) {
        // Before the first hide there is no placement to go back to.
        if (m_placementSaved)
            m_window->move(m_savedPosition);
        // A minimised window needs showNormal; a hidden one needs only show.
        if (m_window->isMinimized())
            m_window->showNormal();
        else
            m_window->show();
        m_window->raise();
        m_window->activateWindow();
    }
    setIcon(false, NormalTip());
}

void Tray::flash(const QString& tip)
{
    // The Tray may be destroyed during a one-second Wait; the guard ends the loop before a deleted
    // object is touched.
    QPointer<Tray> self(this);
    // Alternate, normal, alternate, normal, alternate: a second each.
    for (int step = 0; step < 5; ++step) {
        // Even steps show the alternate icon: steps 0, 2 and 4 do, so the flash ends on it.
        setIcon(step % 2 == 0, tip);
        hv::Wait(hv::WaitKind::Tray, 1);
        if (!self)
            return;
    }
}

void Tray::FlashTrayIcon() { flash(MessageTip()); }

void Tray::FlashMoveIcon() { flash(MoveTip()); }

} // namespace hv
