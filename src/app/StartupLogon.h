#pragma once
// The start-up's steps on the main server, decided from their statements'
// outcomes: a server that answered it is full, and a profile it does not hold.
#include "UserProfile.h"

#include <QString>
#include <functional>

namespace hv {

// Runs a start-up step that uses the main server. A main server that answered
// that it has no connection slot left is told in plain words, in one box,
// instead of the statements' own boxes (true then); otherwise those are shown.
bool SayIfServerFull(const std::function<void()>& step);

// What became of the active profile's log-on: logged on; the server answered
// every statement and holds no row for the profile; the server is full (told
// in its own box); or it failed otherwise (the server away or refusing; the
// statements' boxes are shown).
enum class LogonResult { LoggedOn, NotOnServer, ServerFull, Failed };
LogonResult LogOnAtStartup(const UserProfilePtr& profile);

// The box for a profile the main server does not hold.
QString ProfileNotOnServerText(const QString& userName);

} // namespace hv
