#pragma once
// The consent window for the licence agreement.
#include <QDialog>

class QLabel;
class QPushButton;
class QTextEdit;

class frmEula : public QDialog {
    Q_OBJECT
public:
    explicit frmEula(QWidget* parent = nullptr);
    // The client area, 5520 x 3555 twips.
    static QSize ClientSize();

    QLabel* lblNote() const { return m_lblNote; }
    QTextEdit* RichTextBox1() const { return m_RichTextBox1; }
    QPushButton* cmdAccept() const { return m_cmdAccept; }
    QPushButton* cmdDecline() const { return m_cmdDecline; }

    // Accept stores "Accepted" under "Startup"/"Eula" and closes the window;
    // Decline only closes it.
    void cmdAccept_Click();
    void cmdDecline_Click();

    // The text shown when "eula.txt" cannot be read.
    static QString MissingAgreementText();

private:
    void Form_Load();

    QLabel* m_lblNote = nullptr;
    QTextEdit* m_RichTextBox1 = nullptr;
    QPushButton* m_cmdAccept = nullptr;
    QPushButton* m_cmdDecline = nullptr;
};
