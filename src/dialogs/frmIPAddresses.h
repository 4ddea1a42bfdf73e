#pragma once
// The address picker: the machine's host name and IPv4 addresses; the user
// selects one or types another, and Select stores it as the active profile's
// CurrentIPAddress and saves the local profiles. Closing the window any other
// way stores nothing. Opened with a note (hv::AddressPickerNote), the window
// shows it in a line of its own under Select.
#include <QDialog>

class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

class frmIPAddresses : public QDialog {
    Q_OBJECT
public:
    explicit frmIPAddresses(QWidget* parent = nullptr);

    QLineEdit* Text1() const { return m_Text1; }
    QListWidget* List1() const { return m_List1; }
    QLineEdit* Text2() const { return m_Text2; }
    QPushButton* cmdSelect() const { return m_cmdSelect; }

    // The addresses the list offers: IPv4 addresses of the interfaces that are
    // up, loopback excluded, in interface order.
    static QStringList MachineAddresses();

private:
    void Form_Load();
    // A typed address wins over the selected row; blanks around it do not
    // count. Nothing, or a text that is no IP address, is refused with a
    // short note and the window stays open.
    void cmdSelect_Click();

    QGroupBox* m_Frame1;
    QLineEdit* m_Text1;
    QGroupBox* m_Frame2;
    QListWidget* m_List1;
    QLabel* m_lblMessage;
    QLineEdit* m_Text2;
    QPushButton* m_cmdSelect;
};

// Installs the window as the picker that log-on and the settings menu open
// (modal, over the active window).
namespace hv {
void InstallAddressPicker();
} // namespace hv
