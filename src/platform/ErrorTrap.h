#pragma once
// The error trap of a procedure, beside the error box it reports with.
#include "ErrorBox.h"

#include <QAnyStringView>
#include <exception>
#include <type_traits>

namespace hv {

// Runs body() and, when it throws, shows the standard error box naming source
// and procedure: a ProcedureError with its number and description, any other
// std::exception as err::InvalidProcedureCall with its text. Returns what
// body() returned, or after an error the empty value of that type (false, 0,
// none, an empty text). The names become texts only for the box, so the trap
// costs nothing while nothing fails.
template <typename Body>
std::invoke_result_t<Body&> RunTrapped(QAnyStringView source, QAnyStringView procedure, Body&& body)
{
    try {
        return body();
    } catch (const ProcedureError& error) {
        ShowErrorBox(source.toString(), procedure.toString(), error);
    } catch (const std::exception& error) {
        ShowErrorBox(source.toString(), procedure.toString(), err::InvalidProcedureCall,
                     QString::fromLocal8Bit(error.what()));
    }
    if constexpr (!std::is_void_v<std::invoke_result_t<Body&>>)
        return std::invoke_result_t<Body&>{};
}

} // namespace hv
