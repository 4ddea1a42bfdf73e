/*
 * Builds the standard error text and shows it in a critical box through MessageService. It also
 * supplies the not-set failure: the description text, the error value made from it, and a throw of
 * that value for RunTrapped to catch.
 */
#include "ErrorBox.h"

#include "MessageService.h"

namespace hv {

QString ObjectVariableNotSetText() { return QStringLiteral("Object variable or With block variable not set"); }

ProcedureError NotSetError() { return {err::ObjectVariableNotSet, ObjectVariableNotSetText()}; }

void ThrowNotSet() { throw NotSetError(); }

QString ErrorBoxText(const QString& source, const QString& procedure, int number, const QString& description,
                     const QString& errorSource)
{
    // For example "modX", "Proc", 5, "Bad" and "Halvoren" give "There was an error in modX - Proc:
    // 5 Bad Halvoren".
    return QStringLiteral("There was an error in ") + source + QStringLiteral(" - ") + procedure + QStringLiteral(": ")
        + QString::number(number) + QLatin1Char(' ') + description + QLatin1Char(' ') + errorSource;
}

void ShowErrorBox(const QString& source, const QString& procedure, int number, const QString& description,
                  const QString& errorSource)
{
    MessageService::critical(ErrorBoxText(source, procedure, number, description, errorSource));
}

void ShowErrorBox(const QString& source, const QString& procedure, const ProcedureError& error)
{
    // The error source is the declared default.
    ShowErrorBox(source, procedure, error.number, error.description);
}

} // namespace hv
