// A symbolic link of the host system, for tests of a path that leads
// elsewhere once a link on it is retargeted.  Wine makes no Windows links
// (CreateSymbolicLinkW makes nothing, a junction's reparse point is refused),
// but a path through a link of the host leads where the link points.
#pragma once

#include <string>

namespace fixtures {

class HostLink {
public:
    // `link`: a Windows path where no entry is yet.
    explicit HostLink(std::string link);
    // Removes the link, never what it points at.
    ~HostLink();
    HostLink(const HostLink&) = delete;
    HostLink& operator=(const HostLink&) = delete;

    // Points the link at the folder `target` (made or retargeted) and waits
    // until it leads there; false where this cannot be done (not under Wine).
    bool PointAt(const std::string& target);

private:
    std::string link_;
};

}  // namespace fixtures
