/*
 * Builds the splash window at a fixed size, with one picture box covering it that shows the splash
 * picture made for ClientSize, plus five empty, zero-sized labels that let mouse events pass
 * through.
 */
#include "frmSplash.h"

#include "PictureBox.h"
#include "Pictures.h"
#include "Twips.h"

#include <QLabel>

frmSplash::frmSplash(QWidget* parent) : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("frmSplash"));
    setWindowTitle(QStringLiteral("Halvoren"));
    setFixedSize(ClientSize());

    auto* picture = new hv::PictureBox(this);
    picture->setObjectName(QStringLiteral("Picture"));
    // rect() already has the fixed size set above, so the picture box covers the whole window only
    // because setFixedSize comes first.
    picture->setGeometry(rect());
    picture->SetPicture(hv::Pictures::Splash(ClientSize()));

    // Five labels without text, kept for their names.
    for (int i = 1; i <= 5; ++i) {
        auto* label = new QLabel(this);
        label->setObjectName(QStringLiteral("Label%1").arg(i));
        label->setTextFormat(Qt::PlainText);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        label->setGeometry(0, 0, 0, 0);
    }
}

QSize frmSplash::ClientSize() { return QSize(hv::Px(7425), hv::Px(8475)); }
