#pragma once
#include <QString>

namespace hv {

// Error numbers of our own, where a procedure fails without a platform error
// number to report. They keep the familiar run-time numbering.
namespace err {
constexpr int InvalidProcedureCall = 5;
constexpr int SubscriptOutOfRange = 9;
constexpr int TypeMismatch = 13;
constexpr int BadFileNameOrNumber = 52;
constexpr int FileNotFound = 53;
constexpr int BadFileMode = 54;
constexpr int DeviceIOError = 57;
constexpr int PermissionDenied = 70;
constexpr int PathFileAccessError = 75;
constexpr int ObjectVariableNotSet = 91;
constexpr int InvalidUseOfNull = 94;
constexpr int ObjectDoesNotSupportMethod = 438;
constexpr int ElementNotFound = 35601;    // a key an image list does not hold
constexpr int SocketError = 40006;        // wrong protocol or connection state
constexpr int InvalidOperationAtCurrentState = 40020; // connect or listen on an element in use
constexpr int DatabaseError = -2147467259; // the statement runner's failure
} // namespace err

// The description that goes with err::ObjectVariableNotSet, wherever a
// procedure finds a needed object missing.
QString ObjectVariableNotSetText();

// A failure that a procedure traps and reports in its error box: the number
// and description the box shows.
struct ProcedureError {
    int number;
    QString description;
};

// The failure of a procedure that finds a needed object missing.
ProcedureError NotSetError();
[[noreturn]] void ThrowNotSet();

// The standard error text:
// "There was an error in <source> - <procedure>: <number> <description> <errorSource>"
QString ErrorBoxText(const QString& source, const QString& procedure, int number, const QString& description,
                     const QString& errorSource = QStringLiteral("Halvoren"));

// Shows the standard error text in a critical box.
void ShowErrorBox(const QString& source, const QString& procedure, int number, const QString& description,
                  const QString& errorSource = QStringLiteral("Halvoren"));
void ShowErrorBox(const QString& source, const QString& procedure, const ProcedureError& error);

} // namespace hv
