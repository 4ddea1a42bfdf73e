#pragma once
// The splash window: no border, no caption bar, its picture filling it.
#include <QWidget>

class frmSplash : public QWidget {
    Q_OBJECT
public:
    explicit frmSplash(QWidget* parent = nullptr);
    // The client area, 7425 x 8475 twips.
    static QSize ClientSize();
};
