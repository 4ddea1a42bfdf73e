#include "ProfileActivation.h"

#include <vector>

namespace hv {

namespace {
std::vector<ProfileActivatedHandler>& handlers()
{
    static std::vector<ProfileActivatedHandler> list;
    return list;
}
} // namespace

void AddProfileActivatedHandler(ProfileActivatedHandler handler)
{
    if (handler)
        handlers().push_back(std::move(handler));
}

void NotifyProfileActivated()
{
    // A handler may wait and let another handler be added meanwhile: run a copy.
    const std::vector<ProfileActivatedHandler> current = handlers();
    for (const ProfileActivatedHandler& h : current)
        h();
}

void ClearProfileActivatedHandlers() { handlers().clear(); }

} // namespace hv
