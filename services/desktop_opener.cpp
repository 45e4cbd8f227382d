#include "services/desktop_opener.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include "services/web_address.h"

namespace {
std::function<void(const std::string&)>& urlOpener() {
    static std::function<void(const std::string&)> opener;
    return opener;
}
}  // namespace

void OpenUrlInBrowser(const std::string& url) {
    // Whatever a caller passes, the desktop is never asked to open a file, run a desktop entry
    // or take an option: only web pages leave the program.
    if (!IsWebPageAddress(url))
        return;
    if (urlOpener()) {
        urlOpener()(url);
        return;
    }
    // Detached: the browser may outlive the program, and a missing xdg-open must stay silent.
    QProcess::startDetached(QStringLiteral("xdg-open"), QStringList{QString::fromStdString(url)});
}

void SetUrlOpenerForTesting(std::function<void(const std::string&)> opener) {
    urlOpener() = std::move(opener);
}
