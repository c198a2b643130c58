/*
 * Lists the Flatpak installations this machine may have and the applications inside each.
 * `installations()` gives the user's installation, when its folder can be derived, followed by the
 * system's, and only on a Linux layout. `applications()` scans the installation's app folder. It
 * hands each entry to `PLFlatpakApp::read` together with the one repo config it read. It then
 * orders the results case-insensitively by display name.
 */
#include "KXPelorin/CoreServices/Uninstaller/Flatpak/PLFlatpakInstallation.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "KXPelorin/CoreServices/Uninstaller/Flatpak/PLKeyFile.h"
#include "Platform/Layout.h"

namespace fs = std::filesystem;

namespace {

std::string lowered(std::string text) {
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

PLFlatpakInstallation::PLFlatpakInstallation(fs::path base, PLFlatpakApp::Installation kind)
    : base_(std::move(base)), kind_(kind) {}

std::vector<PLFlatpakInstallation> PLFlatpakInstallation::installations() {
    using platform::Layout;
    std::vector<PLFlatpakInstallation> list;
    // Any other layout kind yields an empty list, so callers see no installations at all.
    if (Layout::kind() != platform::LayoutKind::linux) return list;
    // The user installation is skipped when `derive` gives an empty path; the system one is always
    // added.
    if (auto user = Layout::derive(Layout::xdgDataHome(), "flatpak"); !user.empty())
        list.emplace_back(user, PLFlatpakApp::Installation::user);
    list.emplace_back(Layout::underRoot("/var/lib/flatpak"), PLFlatpakApp::Installation::system);
    return list;
}

std::vector<std::shared_ptr<PLFlatpakApp>> PLFlatpakInstallation::applications() const {
    std::vector<std::shared_ptr<PLFlatpakApp>> apps;
    // Read once and shared by every application; an unreadable config gives an empty key file.
    const PLKeyFile config = PLKeyFile::read(base_ / "repo/config");
    std::error_code ec;
    // An error ends the scan but keeps the applications already read.
    for (fs::directory_iterator it(base_ / "app", ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code type;
        // A failed type query counts as not a directory; symlinked entries are skipped.
        if (!it->is_directory(type) || it->is_symlink(type)) continue;
        if (auto app = PLFlatpakApp::read(base_, kind_, it->path().filename().string(), config))
            apps.push_back(std::move(app));
    }
    // For example, "beta" sorts before "Zed" because the keys are compared lowered, byte by byte;
    // equal names fall back to the identifier.
    std::stable_sort(apps.begin(), apps.end(), [](const auto& a, const auto& b) {
        const auto la = lowered(a->displayName()), lb = lowered(b->displayName());
        return la != lb ? la < lb : a->identifier() < b->identifier();
    });
    return apps;
}
