/*
 * Builds a fixed-size window from twip coordinates, widened when the caption needs it. It then
 * fills the window from the machine: the host name goes in the top box and the IPv4 addresses in
 * the list. Select takes the typed text, or else the selected row, and checks that it parses as an
 * IP address. It writes the address to gMyProfile's CurrentIPAddress and saves it through
 * gUserProfiles before accepting. hv::InstallAddressPicker registers a callback that shows the
 * window modally.
 */
#include "frmIPAddresses.h"

#include "ErrorBox.h"
#include "Fonts.h"
#include "IPEcho.h"
#include "MessageService.h"
#include "UserProfile.h"
#include "UserProfiles.h"

#include <QApplication>
#include <QGroupBox>
#include <QHostAddress>
#include <QHostInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QNetworkInterface>
#include <QPushButton>

namespace {

// The window is laid out in twips, 15 to a pixel.
QRect twips(int left, int top, int width, int height)
{
    // Rounds to the nearest pixel: 7 twips give (7+7)/15 = 0 and 8 give 15/15 = 1. Each of the
    // four values is rounded on its own, so a right edge is not always px(left + width).
    auto px = [](int t) { return (t + 7) / 15; };
    return QRect(px(left), px(top), px(width), px(height));
}

} // namespace

frmIPAddresses::frmIPAddresses(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("frmIPAddresses"));
    setWindowTitle(QStringLiteral("Select IP Addresses"));
    // The caption is wider than the drawn window: the window widens so that
    // the title bar shows it whole, its boxes and lists with it, and the
    // rest stays centred.
    const QSize drawn = twips(0, 0, 2775, 4995).size();
    // For example, if the caption bar needs 240 px and the drawn width is (2775+7)/15 = 185 px,
    // then extra is 55. When the caption fits, extra is 0 and nothing moves.
    const int extra = std::max(0, hv::Fonts::CaptionBarWidth(windowTitle()) - drawn.width());
    setFixedSize(drawn.width() + extra, drawn.height());
    // Only the right edge moves. The edit box and list are children of their group boxes, so they
    // are widened relative to the box as well.
    auto wider = [extra](const QRect& r) { return r.adjusted(0, 0, extra, 0); };
    // Uses integer division, so with an odd extra of 55 the control moves 27 px and the spare
    // pixel stays on the right.
    auto centred = [extra](const QRect& r) { return r.translated(extra / 2, 0); };

    m_Frame1 = new QGroupBox(QStringLiteral("Host name:"), this);
    m_Frame1->setGeometry(wider(twips(120, 0, 2535, 615)));
    m_Text1 = new QLineEdit(m_Frame1);
    m_Text1->setObjectName(QStringLiteral("Text1"));
    m_Text1->setGeometry(wider(twips(120, 240, 2295, 285)));

    m_Frame2 = new QGroupBox(QStringLiteral("IP Addresses:"), this);
    m_Frame2->setGeometry(wider(twips(120, 720, 2535, 2415)));
    m_List1 = new QListWidget(m_Frame2);
    m_List1->setObjectName(QStringLiteral("List1"));
    m_List1->setGeometry(wider(twips(120, 240, 2295, 2010)));

    m_lblMessage = new QLabel(
        QStringLiteral("If your IP Address is not in this list, please enter it, otherwise select from above."), this);
    m_lblMessage->setObjectName(QStringLiteral("lblMessage"));
    m_lblMessage->setTextFormat(Qt::PlainText);
    m_lblMessage->setWordWrap(true);
    m_lblMessage->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_lblMessage->setGeometry(wider(twips(360, 3120, 2055, 855)));

    m_Text2 = new QLineEdit(this);
    m_Text2->setObjectName(QStringLiteral("Text2"));
    m_Text2->setGeometry(centred(twips(480, 4080, 1695, 405)));

    m_cmdSelect = new QPushButton(QStringLiteral("Select"), this);
    m_cmdSelect->setObjectName(QStringLiteral("cmdSelect"));
    m_cmdSelect->setGeometry(centred(twips(720, 4560, 1215, 375)));
    m_cmdSelect->setAutoDefault(false);
    connect(m_cmdSelect, &QPushButton::clicked, this, &frmIPAddresses::cmdSelect_Click);

    // Opened by the log-on: a line under the window's own texts says why.
    const QString note = hv::AddressPickerNote();
    if (!note.isEmpty()) {
        auto* lblNote = new QLabel(note, this);
        lblNote->setObjectName(QStringLiteral("lblNote"));
        lblNote->setTextFormat(Qt::PlainText);
        lblNote->setWordWrap(true);
        lblNote->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        // A zero-height band at 4995 twips, the bottom of the drawn window; only its left, top and
        // width are used.
        const QRect band = wider(twips(120, 4995, 2535, 0));
        lblNote->setGeometry(band.left(), band.top(), band.width(), lblNote->heightForWidth(band.width()));
        // The window grows to the label's last pixel row plus a 120-twip (8 px) margin. The width
        // set above is kept.
        setFixedSize(width(), lblNote->geometry().bottom() + twips(0, 0, 0, 120).height());
    }

    // Must run after the line edits and list exist, since it writes into them.
    Form_Load();
}

// Interfaces that are down or loopback are skipped, and so is any loopback address on the rest. An
// interface with several IPv4 entries yields several rows. The list is empty when none qualify.
QStringList frmIPAddresses::MachineAddresses()
{
    QStringList addresses;
    for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces()) {
        const auto flags = iface.flags();
        if (!flags.testFlag(QNetworkInterface::IsUp) || flags.testFlag(QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry& e : iface.addressEntries())
            if (e.ip().protocol() == QAbstractSocket::IPv4Protocol && !e.ip().isLoopback())
                addresses << e.ip().toString();
    }
    return addresses;
}

void frmIPAddresses::Form_Load()
{
    // Cleared first so that a second load does not append the addresses twice.
    m_List1->clear();
    // The host name is only shown; cmdSelect_Click never reads this box.
    m_Text1->setText(QHostInfo::localHostName());
    m_List1->addItems(MachineAddresses());
}

void frmIPAddresses::cmdSelect_Click()
{
    const QString typed = m_Text2->text().trimmed();
    const QListWidgetItem* selected = m_List1->currentItem();
    const QString chosen = !typed.isEmpty() ? typed : selected && selected->isSelected() ? selected->text() : QString();
    if (chosen.isEmpty()) {
        hv::MessageService::information(QStringLiteral("Please select an IP address from the list or enter one."));
        return;
    }
    QHostAddress address;
    // QHostAddress accepts IPv6 text as well as IPv4, so a typed IPv6 address passes here even
    // though the list offers only IPv4.
    if (!address.setAddress(chosen)) {
        hv::MessageService::information(QStringLiteral("\"") + chosen + QStringLiteral("\" is not an IP address."));
        return;
    }
    // Local copies of the shared pointers keep both objects alive for the rest of the handler.
    const hv::UserProfilePtr me = gMyProfile;
    const std::shared_ptr<UserProfiles> profiles = gUserProfiles;
    if (!me || !profiles) {
        hv::ShowErrorBox(QStringLiteral("frmIPAddresses"), QStringLiteral("cmdSelect_Click"), hv::NotSetError());
        return;
    }
    // Stores the address as QHostAddress prints it, which may differ from the typed text.
    me->CurrentIPAddress = address.toString();
    hv::NoteAddressPicked();
    // Runs after the profile field is set, so Update saves the new address. The dialog is accepted
    // only after that.
    profiles->Update(me);
    accept();
}

void hv::InstallAddressPicker()
{
    // The window lives on the lambda's stack and is destroyed when exec() returns. Its result is
    // not used; only the profile change made by Select remains. With no active window the dialog
    // has no parent.
    hv::SetAddressPicker([] {
        frmIPAddresses window(QApplication::activeWindow());
        window.exec();
    });
}
